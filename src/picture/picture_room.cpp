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
constexpr int PICTURE_BAND = 6;         // pixel rows of one sixel band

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

PictureRoom picture_game_room(int rows, int columns, int ending) {
    const int right = columns < PICTURE_GAME_RIGHT ? columns : PICTURE_GAME_RIGHT;
    const int bottom = ending == PICTURE_ENDS_ABOVE_LAST_ROW ? rows - 1 : rows;
    return {PICTURE_GAME_TOP, PICTURE_GAME_LEFT, bottom, right};
}

PictureSize picture_game_size(int rows, int columns, PictureCell cell, int ending) {
    const PictureSize room = picture_room_pixels(picture_game_room(rows, columns, ending), cell);
    const PictureSize size = picture_fit(PICTURE_GAME, PICTURE_GAME_ROOM, room);
    if (ending != PICTURE_ENDS_BAND_ABOVE) return size;
    // Its bands of 6 rows and one band more must fit in the room: at most this high
    // (461 x 360 in 80 x 24 cells of 8 x 16 is 60 bands and one more, 366 of 368 rows).
    const int highest = (room.height / PICTURE_BAND - 1) * PICTURE_BAND;
    if ((size.height + PICTURE_BAND - 1) / PICTURE_BAND * PICTURE_BAND <= highest) return size;
    return picture_fit(PICTURE_GAME, {PICTURE_GAME_ROOM.width, PICTURE_GAME.height}, {room.width, highest});
}

PictureSize picture_game_size_now(int format) {
    const TermInfo& t = term_info();
    return picture_game_size(t.rows, t.columns, picture_cell(t), picture_ending(format, t));
}

int picture_ending(int format, const TermInfo& terminal) {
    if (format == PICTURE_JXL) return PICTURE_ENDS_ANYWHERE;
    return terminal.syncterm ? PICTURE_ENDS_BAND_ABOVE : PICTURE_ENDS_ABOVE_LAST_ROW;
}
