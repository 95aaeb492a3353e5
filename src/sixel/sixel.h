// The sixel encoder: RGB pictures become DEC sixel pictures, with colour registers
// kept from one picture to the next; and the nearest-neighbour scaler in front of it.
#pragma once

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
// Encodes width x height packed RGB pixels as one sixel picture into *out. Both
// encoders set *out empty first (what it held is forgotten, not freed). 1: *out
// holds the picture and the caller frees it with byte_buffer_free. 0 (a size they
// cannot encode, pixels missing, no memory): *out is empty, nothing to free.
int sixel_encode(const unsigned char* rgb, int width, int height, ByteBuffer* out);
// The same for the picture resized to dst_w x dst_h by sixel_scale's rule.
int sixel_encode_scaled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h,
                        ByteBuffer* out);

// Nearest-neighbour resize of src_w x src_h pixels into dst_w x dst_h pixels at
// dst, which the caller provides (dst_w * dst_h * 3 bytes).
void sixel_scale(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, unsigned char* dst);

// Test hooks: empty the colour-register table as at program start; give back the
// encoder's working arrays (the next picture allocates them again).
void sixel_reset_registers();
void sixel_free_work();
