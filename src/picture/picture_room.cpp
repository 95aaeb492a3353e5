// SPDX-License-Identifier: GPL-2.0-or-later
// Picture sizes from rooms of cells. The scale is kept as a fraction of whole
// numbers, so that a room exactly the size a picture was made for gives that
// picture to the pixel, and sizes round down the same way on every system.
#include "picture/picture_room.h"

#include <cstdint>

#include "picture/picture.h"

namespace {

// SyncTERM's usual cell (its 80 x 25 screen is 640 x 400 pixels).
constexpr PictureCell PICTURE_DEFAULT_CELL = {8, 16};

// The game picture as it was made: 461 x 360 in the room of SyncTERM's 80 x 24
// screen with its status bar, 59 columns by 23 rows of 8 x 16 cells.
constexpr PictureSize PICTURE_GAME = {461, 360};
constexpr PictureSize PICTURE_GAME_ROOM = {472, 368};
constexpr int PICTURE_GAME_TOP = 2;
constexpr int PICTURE_GAME_LEFT = 12;
constexpr int PICTURE_GAME_RIGHT = 70;  // the commands down the right edge start at column 71

int picture_at_least(int64_t value, int least) { return value < least ? least : static_cast<int>(value); }

}  // namespace

PictureCell picture_cell(const TermInfo& terminal) {
    if (terminal.cell_width <= 0 || terminal.cell_height <= 0) return PICTURE_DEFAULT_CELL;
    return {terminal.cell_width, terminal.cell_height};
}

PictureSize picture_room_pixels(const PictureRoom& room, PictureCell cell) {
    return {picture_at_least(int64_t(room.right - room.left + 1) * cell.width, 0),
            picture_at_least(int64_t(room.bottom - room.top + 1) * cell.height, 0)};
}

PictureSize picture_fit(PictureSize base, PictureSize base_room, PictureSize room) {
    // The scale is num / den, the smallest of the four limits.
    int64_t num = room.width, den = base_room.width;
    auto limit = [&num, &den](int64_t n, int64_t d) {
        if (n * den < num * d) {
            num = n;
            den = d;
        }
    };
    limit(room.height, base_room.height);
    limit(PICTURE_MAX_SIDE, base.width);
    limit(PICTURE_MAX_SIDE, base.height);
    if (num < 0) num = 0;
    return {picture_at_least(base.width * num / den, 1), picture_at_least(base.height * num / den, 1)};
}

PictureRoom picture_game_room(int rows, int columns, int leave_last_row) {
    const int right = columns < PICTURE_GAME_RIGHT ? columns : PICTURE_GAME_RIGHT;
    return {PICTURE_GAME_TOP, PICTURE_GAME_LEFT, leave_last_row ? rows - 1 : rows, right};
}

PictureSize picture_game_size(int rows, int columns, PictureCell cell, int leave_last_row) {
    const PictureSize room = picture_room_pixels(picture_game_room(rows, columns, leave_last_row), cell);
    return picture_fit(PICTURE_GAME, PICTURE_GAME_ROOM, room);
}

int picture_may_touch_last_row(int format, const TermInfo& terminal) {
    return format == PICTURE_JXL || terminal.syncterm;
}

PictureSize picture_game_size_now(int format) {
    const TermInfo& t = term_info();
    return picture_game_size(t.rows, t.columns, picture_cell(t), !picture_may_touch_last_row(format, t));
}
