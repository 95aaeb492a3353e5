// The sixel encoder: RGB pictures become DEC sixel pictures, with colour registers
// kept from one picture to the next; and the nearest-neighbour scaler in front of it.
#pragma once

#include <cstdint>

struct ByteBuffer {
    unsigned char* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
};

void byte_buffer_free(ByteBuffer* buffer);
int sixel_encode(const unsigned char* rgb, int width, int height, ByteBuffer* out);
int sixel_encode_scaled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h,
                        ByteBuffer* out);

// Nearest-neighbour resize of src_w x src_h pixels into dst_w x dst_h pixels at dst.
void sixel_scale(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, unsigned char* dst);

// Test hooks: empty the colour-register table as at program start; give back the
// encoder's working arrays (the next picture allocates them again).
void sixel_reset_registers();
void sixel_free_work();
