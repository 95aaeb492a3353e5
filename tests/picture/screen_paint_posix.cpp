// SPDX-License-Identifier: GPL-2.0-or-later
// The painter: a strict reader of the door's picture bytes, with the independent
// decoders for the pictures themselves.
#include "picture/screen_paint.h"

#include <cstdio>
#include <cstring>

#include "support/jxl_decode.h"
#include "support/sixel_decode.h"

namespace {

// Magenta at full strength: no NES palette and no sixel percentage gives it back.
constexpr unsigned char UNPAINTED[3] = {255, 0, 255};

void paste(PaintedScreen* s, const DecodedPicture& p, int x0, int y0) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int sx = x0 + x, sy = y0 + y;
            if (sx < 0 || sy < 0 || sx >= s->width || sy >= s->height) continue;  // off the screen
            std::memcpy(&s->rgb[(size_t(sy) * size_t(s->width) + size_t(sx)) * 3],
                        &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3], 3);
        }
}

bool read_number(const std::string& b, size_t* at, int* value) {
    if (*at >= b.size() || b[*at] < '0' || b[*at] > '9') return false;
    *value = 0;
    while (*at < b.size() && b[*at] >= '0' && b[*at] <= '9') *value = *value * 10 + (b[(*at)++] - '0');
    return true;
}

bool take(const std::string& b, size_t* at, const char* text) {
    const size_t n = std::strlen(text);
    if (b.compare(*at, n, text) != 0) return false;
    *at += n;
    return true;
}

}  // namespace

PaintedScreen screen_new(int columns, int rows, int cell_width, int cell_height) {
    PaintedScreen s;
    s.width = columns * cell_width;
    s.height = rows * cell_height;
    s.cell_width = cell_width;
    s.cell_height = cell_height;
    s.rgb.resize(size_t(s.width) * size_t(s.height) * 3);
    for (size_t i = 0; i < s.rgb.size(); i += 3) std::memcpy(&s.rgb[i], UNPAINTED, 3);
    return s;
}

std::string screen_paint(PaintedScreen* s, const std::string& b) {
    size_t at = 0;
    while (at < b.size()) {
        int row = 0, column = 0, x = 0, y = 0;
        DecodedPicture picture;
        if (take(b, &at, "\x1b[")) {
            if (!read_number(b, &at, &row) || !take(b, &at, ";") || !read_number(b, &at, &column) ||
                !take(b, &at, "H") || b.compare(at, 2, "\x1bP") != 0)
                return "a cursor move not followed by a sixel picture at byte " + std::to_string(at);
            const size_t end = b.find("\x1b\\", at);
            if (end == std::string::npos) return "a sixel picture without its end";
            if (!sixel_decode_independent(b.substr(at, end + 2 - at), &picture)) return "sixel2png failed";
            paste(s, picture, (column - 1) * s->cell_width, (row - 1) * s->cell_height);
            at = end + 2;
        } else if (take(b, &at, "\x1b_SyncTERM:C;DrawJXLBlob;DX=")) {
            if (!read_number(b, &at, &x) || !take(b, &at, ";DY=") || !read_number(b, &at, &y) || !take(b, &at, ";"))
                return "a JPEG XL blob without its place at byte " + std::to_string(at);
            const size_t end = b.find("\x1b\\", at);
            std::string codestream;
            if (end == std::string::npos || !base64_decode(b.substr(at, end - at), &codestream))
                return "a JPEG XL blob without its end or not base64";
            if (!jxl_decode_independent(codestream, &picture)) return "djxl failed";
            paste(s, picture, x, y);
            at = end + 2;
        } else {
            return "bytes that draw no picture at byte " + std::to_string(at);
        }
    }
    return "";
}

std::string screen_differs(const PaintedScreen& s, const unsigned char* want, int x0, int y0, int width,
                           int height) {
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const bool in = x >= x0 && y >= y0 && x < x0 + width && y < y0 + height;
            const unsigned char* expected =
                in ? want + (size_t(y - y0) * size_t(width) + size_t(x - x0)) * 3 : UNPAINTED;
            const unsigned char* got = &s.rgb[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
            if (std::memcmp(got, expected, 3) == 0) continue;
            char text[160];
            std::snprintf(text, sizeof text, "screen pixel %d,%d (%s pixel %d,%d) is %d,%d,%d, not %d,%d,%d", x, y,
                          in ? "picture" : "outside the picture,", x - x0, y - y0, got[0], got[1], got[2],
                          expected[0], expected[1], expected[2]);
            return text;
        }
    return "";
}

void screen_spoil(PaintedScreen* s, int x0, int y0, int width, int height) {
    for (int y = y0; y < y0 + height && y < s->height; ++y)
        for (int x = x0; x < x0 + width && x < s->width; ++x)
            std::memcpy(&s->rgb[(size_t(y) * size_t(s->width) + size_t(x)) * 3], UNPAINTED, 3);
}
