// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures for the JPEG XL tests, and the scaled picture the encoder is expected
// to encode, worked out here from the nearest-neighbour rule itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JxlPicture {
    const char* name;
    int width, height;          // the source
    int out_width, out_height;  // as encoded
    std::vector<unsigned char> rgb;
};

// Blocks of eight colours with a one-pixel checker between them, as NES games draw.
inline std::vector<unsigned char> jxl_blocks(int width, int height) {
    static const unsigned char colours[8][3] = {{0, 0, 0},      {252, 252, 252}, {188, 0, 0},  {0, 120, 248},
                                                {248, 184, 0},  {0, 168, 0},     {104, 68, 252}, {124, 124, 124}};
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = (x / 16 + y / 12) % 4 == 0 ? (x + y) % 2 * 7 : (x / 16 * 3 + y / 24) % 8;
            for (int k = 0; k < 3; ++k) rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] = colours[c][k];
        }
    return rgb;
}

// Every pixel a colour of its own, so no palette can hold them.
inline std::vector<unsigned char> jxl_gradient(int width, int height) {
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = static_cast<unsigned char>(x * 4 + 1);
            p[1] = static_cast<unsigned char>(y * 4 + 2);
            p[2] = static_cast<unsigned char>((x * 7) ^ (y * 13));
        }
    return rgb;
}

inline std::vector<JxlPicture> jxl_pictures() {
    return {
        {"OnePixel", 1, 1, 1, 1, {0x12, 0x34, 0x56}},
        {"NesFrameAsThePlayScreenShowsIt", 256, 240, 461, 360, jxl_blocks(256, 240)},
        {"ControllerPictureUnscaled", 336, 136, 336, 136, jxl_blocks(336, 136)},
        {"ShrunkToAnOddSize", 7, 5, 3, 2, jxl_gradient(7, 5)},
        {"MoreColoursThanAnyPalette", 64, 64, 64, 64, jxl_gradient(64, 64)},
        {"OneColumnStretched", 1, 9, 5, 20, jxl_gradient(1, 9)},
    };
}

// Destination pixel (x, y) copies source pixel (x * width / out_width, y * height / out_height).
inline std::vector<unsigned char> jxl_scaled(const JxlPicture& p) {
    std::vector<unsigned char> out;
    for (int64_t y = 0; y < p.out_height; ++y)
        for (int64_t x = 0; x < p.out_width; ++x) {
            const int64_t sx = x * p.width / p.out_width, sy = y * p.height / p.out_height;
            const unsigned char* s = &p.rgb[size_t((sy * p.width + sx) * 3)];
            out.insert(out.end(), s, s + 3);
        }
    return out;
}
