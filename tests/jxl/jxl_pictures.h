// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures for the JPEG XL tests and benchmarks: a side-scrolling scene of the
// kind NES platformers show, and the codestream written with the encoder.
#pragma once

#include <cstdint>
#include <string>

#include "jxl/jxl.h"
#include "sixel/sixel_pictures.h"

// A 256x240 scene of 8 colours (sky, clouds, hills, bricks, ground, a pipe),
// drawn as it stands after `shift` pixels of scrolling to the right: column x of
// the picture is column x + shift of an endless scene.
inline Picture scrolling_scene(int shift, int width = 256, int height = 240) {
    static const uint32_t colours[8] = {0x5C94FC, 0xFCFCFC, 0x00A800, 0x005800,
                                        0xC84C0C, 0xFCBCB0, 0x000000, 0x80D010};
    Picture pic(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sx = x + shift;
            uint32_t tile = uint32_t(sx / 16) * 2654435761u ^ uint32_t(y / 16) * 40503u;
            int c = 0;  // sky
            if (y >= height - 32) {
                c = (sx % 16 == 0 || y % 16 == 0) ? 6 : 4;  // ground blocks with dark seams
            } else if (y >= height - 80 && (sx / 48) % 5 == 2) {
                c = (sx % 48 < 4 || sx % 48 > 43) ? 6 : 7;  // a pipe
            } else if (y >= height - 72) {
                int hill = 40 - (sx % 96 < 48 ? sx % 96 : 96 - sx % 96);
                if (y - (height - 72) > hill) c = (sx + y) % 7 == 0 ? 3 : 2;
            } else if (y >= 96 && y < 112 && (tile >> 7) % 3 == 0) {
                c = (sx % 8 == 0 || y % 8 == 0) ? 6 : 4;  // a row of bricks
            } else if (y >= 32 && y < 56 && (tile >> 5) % 4 == 0) {
                c = ((sx % 16) - 8) * ((sx % 16) - 8) + (y % 24 - 12) * (y % 24 - 12) < 70 ? 1 : 0;
            }
            if (c == 1 && (sx + y) % 11 == 0) c = 5;
            pic.set(x, y, colours[c]);
        }
    return pic;
}

// The codestream for the picture scaled to out_w x out_h; empty when the encoder fails.
inline std::string jxl_codestream(const unsigned char* rgb, int w, int h, int out_w, int out_h) {
    ByteBuffer out;
    if (!jxl_encode_scaled(rgb, w, h, out_w, out_h, &out)) return {};
    std::string bytes(reinterpret_cast<const char*>(out.data), out.length);
    byte_buffer_free(&out);
    return bytes;
}
