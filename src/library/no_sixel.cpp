// SPDX-License-Identifier: GPL-2.0-or-later
// The screen a caller meets when the terminal said it shows no sixel pictures:
// the games are nothing but sixel pictures, so the caller learns why and which
// terminals show them, and chooses to go on anyway or to return to the BBS.
#include "library/no_sixel.h"

#include "door/door.h"
#include "door/keys.h"

int no_sixel_run() {
    door_printf("\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    door_printf("\x1b[3;5H\x1b[1;31mThis terminal does not show sixel pictures, and the games are pictures.");
    door_printf("\x1b[5;5H\x1b[0;37mTerminals that show them:");
    door_printf("\x1b[7;7H\x1b[1;37mSyncTERM 1.1 or newer\x1b[0;37m (1.10 or newer plays the sound too)");
    door_printf("\x1b[8;7H\x1b[1;37mxterm\x1b[0;37m started with -ti vt340");
    door_printf("\x1b[11;5H\x1b[1;36mENTER = go on anyway      Q = return to the BBS\x1b[0m");
    for (;;) {
        // The BBS ending the door, time up or an idle caller: back to the BBS.
        if (door_end_reason()) return 0;
        door_end_warn();
        const int key = key_read_menu();
        if (key == KEY_ENTER) return 1;
        if (key == KEY_CTRL_Q || key == 'Q' || key == 'q' || key < 0) return 0;
    }
}
