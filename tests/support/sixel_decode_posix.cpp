// SPDX-License-Identifier: GPL-2.0-or-later
// sixel2png as the independent decoder, with libpng to read what it writes.
#include "support/sixel_decode.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unordered_map>

#include "support/test_support.h"

bool sixel_decode_independent(const std::string& sixel, DecodedPicture* out) {
    TempDir dir;
    {
        std::ofstream f(dir.file("in.six"), std::ios::binary);
        f.write(sixel.data(), std::streamsize(sixel.size()));
    }
    std::string cmd = "sixel2png -i '" + dir.file("in.six") + "' -o '" + dir.file("out.png") + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, dir.file("out.png").c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = int(image.width);
    out->height = int(image.height);
    out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

std::vector<unsigned char> sixel_expected_colours(const unsigned char* rgb, int width, int height) {
    size_t pixels = size_t(width) * size_t(height);
    std::vector<unsigned char> out(pixels * 3);
    std::unordered_map<uint32_t, int> seen;
    auto shown = [](unsigned v) {
        unsigned p = (v * 100 + 127) / 255;
        return static_cast<unsigned char>((p * 255 + 50) / 100);
    };
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = rgb + i * 3;
        uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (!seen.count(key) && seen.size() < 240) seen.emplace(key, 1);
        const unsigned char* src = seen.count(key) ? p : rgb;
        for (int k = 0; k < 3; ++k) out[i * 3 + k] = shown(src[k]);
    }
    return out;
}
