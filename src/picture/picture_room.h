// SPDX-License-Identifier: GPL-2.0-or-later
// How big a picture is on the caller's screen. Screens are laid out in character
// cells, pictures in pixels: each picture has a room of cells, and its size is the
// size it was drawn for on SyncTERM's 8 x 16 cells, scaled to the room its cells
// make in the caller's own cell size. The play screen and the how-to-play screen
// both size their pictures here.
#pragma once

#include "door/terminal.h"

struct PictureCell {
    int width, height;  // pixels of one character cell
};

struct PictureSize {
    int width, height;  // pixels
};

// A picture's room: the cells from top, left to bottom, right (rows and columns
// counted from 1, all inclusive).
struct PictureRoom {
    int top, left, bottom, right;
};

// A picture is never larger than this a side, whatever a terminal says of itself.
inline constexpr int PICTURE_MAX_SIDE = 1024;

// The terminal's cell as the probe learnt it, or SyncTERM's usual 8 x 16 where it told none.
PictureCell picture_cell(const TermInfo& terminal);

// The pixels of room in cells of cell.
PictureSize picture_room_pixels(const PictureRoom& room, PictureCell cell);

// A picture of base pixels, made for a room of base_room pixels, in a room of room
// pixels: scaled by the smaller of the rooms' width and height ratios, rounded
// down to whole pixels, and kept within PICTURE_MAX_SIDE (never below 1 pixel).
// The same room gives base itself.
PictureSize picture_fit(PictureSize base, PictureSize base_room, PictureSize room);

// How a picture may end at the bottom of the screen without scrolling it.
enum PictureEnding : int {
    // JPEG XL: drawn by pixels, the cursor never moves.
    PICTURE_ENDS_ANYWHERE = 0,
    // Sixel on xterm, mlterm and the like: they move the cursor below a sixel
    // picture and scroll when that is past the last row.
    PICTURE_ENDS_ABOVE_LAST_ROW,
    // Sixel on SyncTERM: it scrolls when the 6-pixel band after the last one it
    // drew would reach the bottom of the screen.
    PICTURE_ENDS_BAND_ABOVE,
};

// The play screen's game picture: its room runs from row 2, column 12 to column 70
// (or the last column, if fewer) and the last row of a screen of rows x columns
// cells (the row above it for PICTURE_ENDS_ABOVE_LAST_ROW); its size is 461 x 360
// scaled to that room, as 472 x 368 (SyncTERM's 80 x 24 cells of 8 x 16) gives
// 461 x 360, made smaller still where a PICTURE_ENDS_BAND_ABOVE picture's bands
// would reach the bottom.
PictureRoom picture_game_room(int rows, int columns, int ending);
PictureSize picture_game_size(int rows, int columns, PictureCell cell, int ending);

// The game picture's size for this caller, in the format pictures go in (PICTURE_*),
// from the terminal as probed.
PictureSize picture_game_size_now(int format);

// How a picture in format (PICTURE_*) may end on this terminal (PICTURE_ENDS_*).
int picture_ending(int format, const TermInfo& terminal);
