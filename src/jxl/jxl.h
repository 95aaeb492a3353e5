// SPDX-License-Identifier: GPL-2.0-or-later
// The JPEG XL encoder: the door's RGB frames, scaled as the sixel path scales
// them, become lossless JPEG XL codestreams that a terminal with libjxl draws in
// the core's own 8-bit colours.
#pragma once

#include "sixel/sixel.h"  // ByteBuffer, byte_buffer_free

// Encodes the RGB picture (width x height, packed R,G,B rows), scaled nearest-neighbour to
// out_width x out_height exactly as sixel_encode_scaled scales, as a complete lossless
// JPEG XL codestream (a bare codestream, starting FF 0A) into *out. 1 on success; 0 when
// memory runs out or the picture is unusable (a size of 0 or over 1024 either way,
// pixels missing), *out then empty. *out is set empty first (what it held is
// forgotten, not freed). Free with byte_buffer_free.
int jxl_encode_scaled(const unsigned char* rgb, int width, int height, int out_width,
                      int out_height, ByteBuffer* out);

// Test hook: gives back the encoder's working arrays (the next picture allocates
// them again).
void jxl_free_work();
