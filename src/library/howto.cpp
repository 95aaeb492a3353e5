// SPDX-License-Identifier: GPL-2.0-or-later
// The how-to-play screen shown between the menu and a game: the game's title, a
// picture of the controller with the keys for its buttons, the in-game
// commands, and a wait for the caller to play (Enter, or C to continue from a
// saved spot) or go back (Q, Ctrl+Q).
#include "library/howto.h"

#include "door/door.h"
#include "door/keys.h"
#include "library/pad_picture.h"
#include "library/roms.h"
#include "picture/picture.h"
#include "platform/platform.h"
#include "play/pad.h"
#include "sixel/sixel.h"

namespace {

void howto_send_picture() {
    auto* canvas = static_cast<unsigned char*>(plat_calloc(PAD_PICTURE_WIDTH * PAD_PICTURE_HEIGHT, 3));
    if (!canvas) return;
    pad_picture_draw(canvas);
    ByteBuffer picture;
    if (picture_append(picture_target_now(), canvas, PAD_PICTURE_WIDTH, PAD_PICTURE_HEIGHT, PAD_PICTURE_WIDTH,
                       PAD_PICTURE_HEIGHT, 7, 20, &picture))
        door_send(picture.data, picture.length);
    byte_buffer_free(&picture);
    plat_free(canvas);
}

void howto_send_legend() {
    // Each control's keys above its name, spread under the controller picture.
    struct Spot {
        int control;
        int keys_column;
        int name_column;
    };
    static constexpr Spot spots[] = {
        {PAD_DPAD, 16, 20}, {PAD_SELECT, 36, 34}, {PAD_START, 47, 46}, {PAD_B, 61, 61}, {PAD_A, 68, 71},
    };
    for (const Spot& s : spots)
        door_printf("\x1b[16;%dH\x1b[1;33m%s", s.keys_column, pad_control(s.control).howto_keys);
    for (const Spot& s : spots)
        door_printf("\x1b[17;%dH\x1b[0;37m%s", s.name_column, pad_control(s.control).howto_name);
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
    howto_send_picture();
    howto_send_legend();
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
