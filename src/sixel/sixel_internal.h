// What the sixel encoder and the frame scaler share inside the module.
#pragma once

#include <cstdint>

#include "sixel/sixel.h"

// Byte offsets within a source row of the source pixels that destination columns
// 0 to count - 1 sample, for a row of src_w pixels shown dst_w wide.
void sixel_scale_columns(uint32_t* cols, int first, int count, int src_w, int dst_w);
// Copies the sampled pixels of one source row. With slack, one byte past the
// source row may be read and one byte past the destination row written.
void sixel_scale_row(const unsigned char* in, const uint32_t* cols, int count, unsigned char* out, bool slack);
// Encode the picture after what *out holds, as sixel_append_scaled does:
// sixel_add as it is, sixel_add_sampled as if scaled to dst_w x dst_h, sampling
// each row as the encoder needs it.
int sixel_add(const unsigned char* rgb, int width, int height, ByteBuffer* out);
int sixel_add_sampled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, ByteBuffer* out);
