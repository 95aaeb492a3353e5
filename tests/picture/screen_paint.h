// SPDX-License-Identifier: GPL-2.0-or-later
// A caller's screen in pixels, painted as the terminal paints the door's picture
// bytes: each sixel picture at its cursor cell, read with sixel2png, and each
// SyncTERM JPEG XL blob at its pixel, read with djxl. Only the pixels a decoder
// gives back are painted, so a part that drew beyond its box shows up.
#pragma once

#include <string>
#include <vector>

struct PaintedScreen {
    int width = 0, height = 0;
    int cell_width = 8, cell_height = 16;
    std::vector<unsigned char> rgb;
};

// A screen of columns x rows cells, every pixel the colour no picture of ours has
// (unpainted).
PaintedScreen screen_new(int columns, int rows, int cell_width, int cell_height);
// Paints every picture in bytes, which must be nothing but cursor moves followed
// by sixel pictures, or JPEG XL blobs. "" on success, else what went wrong.
std::string screen_paint(PaintedScreen* screen, const std::string& bytes);
// The first pixel where the screen differs from want (width x height RGB) at
// pixel x, y or, outside that, from unpainted; "" when there is none.
std::string screen_differs(const PaintedScreen& screen, const unsigned char* want, int x, int y, int width,
                           int height);
// Paints the box of the screen unpainted, as a caller's screen that lost it.
void screen_spoil(PaintedScreen* screen, int x, int y, int width, int height);
