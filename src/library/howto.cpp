// SPDX-License-Identifier: GPL-2.0-or-later
// The how-to-play screen shown between the menu and a game: the game's title, a
// picture of the controller with the keys for its buttons, the in-game
// commands, and a wait for the caller to play (Enter, or C to continue from a
// saved spot) or go back (Q, Ctrl+Q).
#include "library/howto.h"

#include <cstdint>
#include <cstring>

#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "library/pad_picture.h"
#include "library/roms.h"
#include "picture/picture.h"
#include "picture/picture_room.h"
#include "picture/picture_screen.h"
#include "platform/platform.h"
#include "play/pad.h"
#include "sixel/sixel.h"

namespace {

// The controller picture's room: from row 7 down to the row above the legend,
// across the columns the picture takes in SyncTERM's cells, for which it was made.
constexpr PictureRoom HOWTO_PAD_ROOM = {7, 20, 15, 61};
constexpr PictureSize HOWTO_PAD_MADE_FOR = {42 * 8, 9 * 16};
constexpr int HOWTO_KEYS_ROW = 16;
constexpr int HOWTO_NAMES_ROW = 17;

struct HowtoPad {
    PictureCell cell;
    PictureSize size;
};

HowtoPad howto_pad() {
    const PictureCell cell = picture_cell(term_info());
    const PictureSize size = picture_fit({PAD_PICTURE_WIDTH, PAD_PICTURE_HEIGHT}, HOWTO_PAD_MADE_FOR,
                                         picture_room_pixels(HOWTO_PAD_ROOM, cell));
    return {cell, size};
}

void howto_send_picture(const HowtoPad& pad) {
    auto* canvas = static_cast<unsigned char*>(plat_calloc(PAD_PICTURE_WIDTH * PAD_PICTURE_HEIGHT, 3));
    if (!canvas) return;
    pad_picture_draw(canvas);
    ByteBuffer picture;
    picture_forget();  // on a screen just cleared
    if (picture_append_update(picture_target_now(), canvas, PAD_PICTURE_WIDTH, PAD_PICTURE_HEIGHT, pad.size.width,
                              pad.size.height, HOWTO_PAD_ROOM.top, HOWTO_PAD_ROOM.left, &picture) &&
        !door_send(picture.data, picture.length))
        picture_forget();
    byte_buffer_free(&picture);
    plat_free(canvas);
}

// The column where text of length characters stands centred under the screen
// column that shows the middle of part in the picture as drawn.
int howto_label_column(const HowtoPad& pad, int part, int length) {
    const int64_t left = int64_t(HOWTO_PAD_ROOM.left - 1) * pad.cell.width;
    const int64_t x = left + int64_t(pad_picture_part_middle(part)) * pad.size.width / PAD_PICTURE_WIDTH;
    const int column = static_cast<int>(x / pad.cell.width) + 1 - length / 2;
    return column < 1 ? 1 : column;
}

void howto_send_legend(const HowtoPad& pad) {
    // Each control's keys above its name, under the part of the picture it names.
    struct Spot {
        int control;
        int part;
    };
    static constexpr Spot spots[] = {
        {PAD_DPAD, PAD_PART_DPAD}, {PAD_SELECT, PAD_PART_SELECT}, {PAD_START, PAD_PART_START},
        {PAD_B, PAD_PART_B},       {PAD_A, PAD_PART_A},
    };
    for (const Spot& s : spots) {
        const char* keys = pad_control(s.control).howto_keys;
        door_printf("\x1b[%d;%dH\x1b[1;33m%s", HOWTO_KEYS_ROW,
                    howto_label_column(pad, s.part, static_cast<int>(std::strlen(keys))), keys);
    }
    for (const Spot& s : spots) {
        const char* name = pad_control(s.control).howto_name;
        door_printf("\x1b[%d;%dH\x1b[0;37m%s", HOWTO_NAMES_ROW,
                    howto_label_column(pad, s.part, static_cast<int>(std::strlen(name))), name);
    }
    door_printf("\x1b[19;10H\x1b[1;31mIn the game:  Ctrl+Q or Esc Esc = back to the list     M = sound");
    door_printf("\x1b[21;9H\x1b[0;36mCtrl+S saves, Ctrl+L loads, Ctrl+R resets. Leaving saves automatically.");
    door_printf("\x1b[23;20H\x1b[1;36mENTER = 1 player   2 = 2 players   Q = back to the list");
}

}  // namespace

int howto_run(const char* file_name, int can_continue) {
    char title[300];
    rom_display_name(file_name ? file_name : "", title, sizeof title);
    door_printf("\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    door_printf("\x1b[2;16H\x1b[1;32mHOW TO PLAY:  %.52s", title);
    door_printf("\x1b[4;20H\x1b[1;33m1 or 2 players");
    const HowtoPad pad = howto_pad();
    howto_send_picture(pad);
    howto_send_legend(pad);
    if (can_continue) door_printf("\x1b[22;25H\x1b[1;36mC = continue where you left off");
    for (;;) {
        if (door_end_reason()) return 0;
        door_end_warn();
        int key = key_read_menu();
        if (key == KEY_ENTER) return HOWTO_ONE_PLAYER;
        if (key == '2') return HOWTO_TWO_PLAYERS;
        if (can_continue && (key == 'C' || key == 'c')) return HOWTO_CONTINUE;
        if (key == KEY_CTRL_Q || key == 'Q' || key == 'q' || key < 0) return 0;
    }
}
