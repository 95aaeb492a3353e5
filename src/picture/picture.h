// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures in the caller's terminal's format: the one place that decides whether a
// picture goes as sixel or as JPEG XL, and that makes the bytes that draw it at a
// place on the screen. The play loop and the how-to-play screen send what it makes.
#pragma once

#include "door/terminal.h"
#include "sixel/sixel.h"

enum : int {
    PICTURE_SIXEL = 0,  // a cursor move, then a DEC sixel picture
    PICTURE_JXL,        // one SyncTERM DrawJXLBlob APC string with a JPEG XL codestream
};

// Where pictures go and how: the format, and the pixel size of the caller's
// character cell, which places a JPEG XL picture (SyncTERM draws it at a pixel
// position; 8 x 16, SyncTERM's usual, where the terminal did not tell it) and the
// parts of a picture that go on their own (for sixel 0 x 0 where the terminal did
// not tell it: its pictures then go whole).
struct PictureTarget {
    int format;
    int cell_width;
    int cell_height;
};

// The target for a terminal, from the [video] format setting (VIDEO_FORMAT_*) and what
// the terminal told: auto sends JPEG XL only where the terminal said it draws it
// and told its cell size; jxl sends it wherever the terminal has not shown that it
// cannot (it said no, or named itself as a terminal that never draws it), taking a
// cell of 8 x 16 pixels, SyncTERM's usual, where the size was not told; sixel never.
PictureTarget picture_target(int setting, const TermInfo& terminal);
// The target for this caller: the setting in force and the terminal as probed.
PictureTarget picture_target_now();
// "sixel" or "jxl", for the run log.
const char* picture_format_name(int format);

// Adds the bytes that draw the picture (width x height packed RGB, scaled to
// out_width x out_height as sixel_encode_scaled scales) with its top-left corner at
// the top-left of the character cell at row, column (counted from 1) after what
// *out holds, so that bytes meant to leave with it share its block. 1: *out holds
// its old bytes and then the picture's. 0 (encoding fails or memory runs out):
// *out holds only its old bytes, and is freed and empty when it held none. Either
// way the caller frees it with byte_buffer_free.
int picture_append(const PictureTarget& target, const unsigned char* rgb, int width, int height, int out_width,
                   int out_height, int row, int column, ByteBuffer* out);
// Adds a JPEG XL codestream after what *out holds as the SyncTERM command that
// draws it with its top-left corner at screen pixel x, y. 1, or 0 with *out as
// picture_append leaves it on failure.
int picture_append_jxl_blob(const ByteBuffer& codestream, int x, int y, ByteBuffer* out);
