// SPDX-License-Identifier: GPL-2.0-or-later
// The NES controller picture of the how-to-play screen, painted from eleven
// filled rounded rectangles with integer distance tests; no image data is stored.
#include "library/pad_picture.h"

#include <cstdint>

namespace {

struct Shape {
    int top, bottom, left, right;  // inclusive rows and columns
    int radius;                    // of the quarter-circle corners
    uint8_t r, g, b;
};

// Painted in this order; a later shape covers an earlier one.
constexpr Shape PAD_SHAPES[] = {
    {6, 129, 4, 331, 34, 80, 88, 116},      // body
    {10, 125, 8, 327, 30, 38, 42, 58},      // face
    {55, 81, 32, 112, 4, 14, 14, 18},       // D-pad, horizontal arm
    {28, 108, 59, 85, 4, 14, 14, 18},       // D-pad, vertical arm
    {61, 75, 65, 79, 7, 40, 40, 48},        // D-pad centre
    {62, 74, 130, 166, 6, 105, 105, 118},   // Select pill
    {62, 74, 180, 216, 6, 105, 105, 118},   // Start pill
    {47, 89, 229, 271, 21, 130, 180, 255},  // B rim
    {50, 86, 232, 268, 18, 70, 120, 220},   // B face
    {47, 89, 277, 319, 21, 140, 250, 150},  // A rim
    {50, 86, 280, 316, 18, 80, 190, 90},    // A face
};

// The shape that stands for each part, in PadPicturePart's order: the D-pad's
// centre, the pills, the buttons' faces.
constexpr int PAD_PART_SHAPES[] = {4, 5, 6, 8, 10};

// How far v lies outside the straight middle of [first, last], whose corners are
// circles centred radius in from both ends.
int corner_distance(int v, int first, int last, int radius) {
    if (v < first + radius) return first + radius - v;
    if (v > last - radius) return v - (last - radius);
    return 0;
}

void paint(unsigned char* canvas, const Shape& s) {
    for (int y = s.top; y <= s.bottom; ++y) {
        int dy = corner_distance(y, s.top, s.bottom, s.radius);
        for (int x = s.left; x <= s.right; ++x) {
            int dx = corner_distance(x, s.left, s.right, s.radius);
            if (dx * dx + dy * dy > s.radius * s.radius) continue;
            unsigned char* p = canvas + (y * PAD_PICTURE_WIDTH + x) * 3;
            p[0] = s.r;
            p[1] = s.g;
            p[2] = s.b;
        }
    }
}

}  // namespace

void pad_picture_draw(unsigned char* canvas) {
    for (const Shape& s : PAD_SHAPES) paint(canvas, s);
}

int pad_picture_part_middle(int part) {
    const Shape& s = PAD_SHAPES[PAD_PART_SHAPES[part]];
    return (s.left + s.right) / 2;
}
