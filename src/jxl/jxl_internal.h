// SPDX-License-Identifier: GPL-2.0-or-later
// What the encoder's files share: a bit writer that fills bytes from the lowest
// bit up, as the codestream is read, and the prefix codes of its entropy coder.
#pragma once

#include <cstdint>
#include <cstring>

// Bits go into acc from the bottom; each put stores all 8 bytes of acc at pos and
// moves pos past the whole bytes, so the block needs 8 bytes of slack past the
// last byte written (jxl_bits_reserve keeps them).
struct JxlBits {
    unsigned char* data = nullptr;
    uint32_t capacity = 0;
    uint32_t pos = 0;  // whole bytes written
    uint64_t acc = 0;  // bits not yet whole bytes, 0 to 7 of them after a put
    uint32_t nbits = 0;
};

// Makes room for more_bytes bytes past what is written. 0: no memory (the block
// stays as it was).
int jxl_bits_reserve(JxlBits* bits, uint64_t more_bytes);

// Appends the low n bits of value, n <= 56, to a writer with room reserved.
inline void jxl_bits_put(JxlBits* bits, uint32_t n, uint64_t value) {
    bits->acc |= value << bits->nbits;
    bits->nbits += n;
    unsigned char* p = bits->data + bits->pos;
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(bits->acc >> (8 * i));
    uint32_t whole = bits->nbits >> 3;
    bits->pos += whole;
    bits->acc = whole ? bits->acc >> (whole * 8) : bits->acc;
    bits->nbits &= 7;
}

inline void jxl_bits_pad_to_byte(JxlBits* bits) {
    if (bits->nbits) jxl_bits_put(bits, 8 - bits->nbits, 0);
}

// A prefix code over an alphabet of at most JXL_MAX_ALPHABET symbols: code lengths
// (0: symbol unused) and the codes, bit-reversed so that they are put as they are.
constexpr int JXL_MAX_ALPHABET = 128;
struct JxlPrefixCode {
    uint8_t length[JXL_MAX_ALPHABET];
    uint16_t code[JXL_MAX_ALPHABET];
    int alphabet;  // 2 or more: the size written in the histogram header
    int only;      // the one symbol of a code that has one (or none: 0), else -1
};

// Builds the code for the symbol counts (alphabet entries, at most
// JXL_MAX_ALPHABET), lengths at most 15. A single used symbol (or none) gets
// length 0 and costs no bits.
void jxl_prefix_build(const uint32_t* counts, int alphabet, JxlPrefixCode* code);
// Writes the code's alphabet size, as the histogram header has it.
void jxl_prefix_write_size(JxlBits* bits, const JxlPrefixCode& code);
// Writes the code's description (needs up to 200 bytes reserved).
void jxl_prefix_write(JxlBits* bits, const JxlPrefixCode& code);
