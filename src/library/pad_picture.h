// SPDX-License-Identifier: GPL-2.0-or-later
// The NES controller picture of the how-to-play screen.
#pragma once

inline constexpr int PAD_PICTURE_WIDTH = 336;
inline constexpr int PAD_PICTURE_HEIGHT = 136;

// Paints the controller into a zero-filled 336 x 136 RGB canvas.
void pad_picture_draw(unsigned char* canvas);
