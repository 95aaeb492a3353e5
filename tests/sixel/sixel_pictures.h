// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures for the sixel tests: a small RGB canvas and random pictures made of
// runs, with rows repeated as the frame scaler repeats them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sixel/sixel.h"

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, fill);
    }
    void set(int x, int y, uint32_t key) {
        unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        p[0] = static_cast<unsigned char>(key >> 16);
        p[1] = static_cast<unsigned char>(key >> 8);
        p[2] = static_cast<unsigned char>(key);
    }
    uint32_t at(int x, int y) const {
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    const unsigned char* data() const { return rgb.data(); }
};

struct RandomPictureKind {
    int colours;       // distinct colours to draw from
    int longest_run;   // runs of 1 to this many pixels
    int repeat_rows;   // percent of rows that copy the row above
};

// The pool's colours are all different: an odd multiplier is a bijection modulo 2^24.
inline uint32_t pool_colour(uint32_t i) { return (i * 0x9E3779u + 0x123456u) & 0xFFFFFFu; }

// Colours are drawn from a fixed pool; pool_offset picks where in it, so that
// consecutive pictures can share colours or bring new ones.
inline Picture random_picture(std::mt19937& rng, int width, int height, RandomPictureKind kind,
                              uint32_t pool_offset = 0) {
    Picture pic(width, height);
    std::vector<uint32_t> colours;
    for (int i = 0; i < kind.colours; ++i) colours.push_back(pool_colour(pool_offset + uint32_t(i)));
    std::uniform_int_distribution<int> pick(0, kind.colours - 1), run(1, kind.longest_run), percent(0, 99);
    for (int y = 0; y < height; ++y) {
        if (y > 0 && percent(rng) < kind.repeat_rows) {
            for (int x = 0; x < width; ++x) pic.set(x, y, pic.at(x, y - 1));
            continue;
        }
        for (int x = 0; x < width;) {
            uint32_t c = colours[size_t(pick(rng))];
            for (int n = run(rng); n > 0 && x < width; --n) pic.set(x++, y, c);
        }
    }
    return pic;
}

// Encodes with the door's encoder; an empty string when it fails.
inline std::string encode_picture(const unsigned char* rgb, int width, int height) {
    ByteBuffer out;
    if (!sixel_encode(rgb, width, height, &out)) return {};
    std::string bytes(reinterpret_cast<const char*>(out.data), out.length);
    byte_buffer_free(&out);
    return bytes;
}
inline std::string encode_picture(const Picture& pic) { return encode_picture(pic.data(), pic.width, pic.height); }
