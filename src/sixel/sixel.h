// SPDX-License-Identifier: GPL-2.0-or-later
// The sixel encoder: RGB pictures become DEC sixel pictures, with colour registers
// kept from one picture to the next; and the nearest-neighbour scaler in front of it.
#pragma once

#include <cstddef>
#include <cstdint>

// A growable byte string; its block is taken by the encoder and given back with
// byte_buffer_free.
struct ByteBuffer {
    unsigned char* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
};

// Frees the block and leaves the buffer empty; an empty buffer or nullptr is fine.
void byte_buffer_free(ByteBuffer* buffer);
// Adds length bytes after what the buffer holds, growing it as the encoder does.
// 0 when the block cannot grow (or for nullptr); the buffer then holds what it held.
int byte_buffer_append(ByteBuffer* buffer, const void* data, size_t length);
// Encodes width x height packed RGB pixels as one sixel picture into *out. Both
// encoders set *out empty first (what it held is forgotten, not freed). 1: *out
// holds the picture and the caller frees it with byte_buffer_free. 0 (a size they
// cannot encode, pixels missing, no memory): *out is empty, nothing to free.
int sixel_encode(const unsigned char* rgb, int width, int height, ByteBuffer* out);
// The same for the picture resized to dst_w x dst_h by sixel_scale's rule.
int sixel_encode_scaled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h,
                        ByteBuffer* out);
// The same, with the picture added after what *out already holds, so that bytes
// meant to leave with it share its block and nothing is copied. 1: *out holds its
// old bytes and then the picture. 0 (as above): *out holds only its old bytes,
// and is freed and empty when it held none. Either way the caller frees it.
int sixel_append_scaled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, ByteBuffer* out);
// A picture drawn over part of another, added after what *out holds as
// sixel_append_scaled adds one, unscaled and with no graphics new line after its
// last band: the terminal's sixel cursor stays in the picture's last band, so a
// part that ends near the bottom of the screen never scrolls it. Only pixels of
// the picture's own width x height are set. 1 or 0 as sixel_append_scaled (a
// size of 0 is refused).
int sixel_append_part(const unsigned char* rgb, int width, int height, ByteBuffer* out);

// Nearest-neighbour resize of src_w x src_h pixels into dst_w x dst_h pixels at
// dst, which the caller provides (dst_w * dst_h * 3 bytes).
void sixel_scale(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, unsigned char* dst);

// Test hooks: empty the colour-register table as at program start; give back the
// encoder's working arrays (the next picture allocates them again).
void sixel_reset_registers();
void sixel_free_work();
