// SPDX-License-Identifier: GPL-2.0-or-later
// The caller's screen, remembered: the last picture sent, as sent (scaled), and
// where. Each picture is compared with it and only what changed goes, as parts
// drawn over what the caller already has; a picture goes whole when that is
// cheaper, when nothing is remembered, or when it goes somewhere else. Every
// place that draws a picture goes through here, so after each update the
// caller's screen is what a whole picture would have drawn.
#pragma once

#include "picture/picture.h"

// The caller's screen may no longer show the last picture (it was cleared, a
// stall dropped output, a terminal menu covered it, a send failed): the next
// picture goes whole.
void picture_forget();

// Adds the bytes that bring the caller's screen from the remembered picture to
// this one (arguments as picture_append's) after what *out holds: the changed
// parts, the whole picture, or nothing when nothing changed. 1: *out holds its
// old bytes and then the update, and this picture is remembered as shown, so the
// caller must send the bytes or call picture_forget. 0 (encoding fails or memory
// runs out): *out as picture_append leaves it, and nothing is remembered.
int picture_append_update(const PictureTarget& target, const unsigned char* rgb, int width, int height,
                          int out_width, int out_height, int row, int column, ByteBuffer* out);

// What the last update was, for the run log and the benchmark's counts.
enum : int {
    PICTURE_UPDATE_NONE = 0,  // nothing changed
    PICTURE_UPDATE_WHOLE,
    PICTURE_UPDATE_PARTS,
};
int picture_last_update();

// Test hook: gives back the remembered pictures' blocks (and forgets them).
void picture_free_screen();
