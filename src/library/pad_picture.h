// SPDX-License-Identifier: GPL-2.0-or-later
// The NES controller picture of the how-to-play screen.
#pragma once

inline constexpr int PAD_PICTURE_WIDTH = 336;
inline constexpr int PAD_PICTURE_HEIGHT = 136;

// Paints the controller into a zero-filled 336 x 136 RGB canvas.
void pad_picture_draw(unsigned char* canvas);

// The parts of the controller the how-to screen's labels name.
enum PadPicturePart : int { PAD_PART_DPAD, PAD_PART_SELECT, PAD_PART_START, PAD_PART_B, PAD_PART_A };
// The picture's column (0 to 335) at the middle of part.
int pad_picture_part_middle(int part);
