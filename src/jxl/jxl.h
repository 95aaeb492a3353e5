// SPDX-License-Identifier: GPL-2.0-or-later
// The JPEG XL encoder: a game picture as a lossless JPEG XL codestream, for the
// terminals that draw JPEG XL. It scales exactly as the sixel path does, so both
// formats show the same pixels, and keeps the core's 8-bit colours unchanged.
#pragma once

#include "sixel/sixel.h"  // ByteBuffer, byte_buffer_free

// Encodes the RGB picture (width x height, packed R,G,B rows), scaled nearest-neighbour to
// out_width x out_height exactly as sixel_encode_scaled scales, as a complete lossless
// JPEG XL codestream (a bare codestream, starting FF 0A) into *out. 1 on success; 0 when
// memory runs out or the picture is unusable, *out then empty. Free with byte_buffer_free.
int jxl_encode_scaled(const unsigned char* rgb, int width, int height, int out_width,
                      int out_height, ByteBuffer* out);
