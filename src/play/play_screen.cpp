// SPDX-License-Identifier: GPL-2.0-or-later
// The play screen's text. The picture goes to row 2, column 12 (the play loop
// sends it); the title and messages share row 1, the controls' legend runs down
// the left edge and the commands down column 71.
#include "play/play_screen.h"

#include "door/door.h"
#include "play/pad.h"

namespace {

// Each control's keys in bright white, its name below in plain white, a blank row
// between controls.
void play_screen_controls() {
    door_printf("\x1b[4;1H\x1b[1;32mCONTROLS");
    int row = 6;
    for (int id = 0; id < PAD_CONTROL_COUNT; ++id) {
        const PadControl& c = pad_control(id);
        if (c.play_keys[1]) {
            door_printf("\x1b[%d;1H\x1b[1;37m%s\x1b[%d;1H%s\x1b[%d;2H\x1b[0;37m%s", row, c.play_keys[0],
                        row + 1, c.play_keys[1], row + 2, c.play_name);
            row += 4;
        } else {
            door_printf("\x1b[%d;1H\x1b[1;37m%s\x1b[%d;2H\x1b[0;37m%s", row, c.play_keys[0], row + 1,
                        c.play_name);
            row += 3;
        }
    }
}

}  // namespace

void play_screen_draw(const char* title) {
    door_printf("\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    door_printf("\x1b[1;12H\x1b[1;32m%.55s", title);
    play_screen_controls();
    door_printf("\x1b[4;71H\x1b[1;31mTO QUIT");
    door_printf("\x1b[6;71H\x1b[1;37mCtrl+Q");
    door_printf("\x1b[7;71H\x1b[0;37mor");
    door_printf("\x1b[8;71H\x1b[1;37mEsc Esc");
    door_printf("\x1b[11;71H\x1b[1;32mSOUND");
    door_printf("\x1b[12;71H\x1b[1;37mM on/off");
    door_printf("\x1b[15;71H\x1b[1;32mSAVE");
    door_printf("\x1b[16;71H\x1b[1;37mCtrl+S");
    door_printf("\x1b[18;71HCtrl+L");
    door_printf("\x1b[20;71HCtrl+R");
}

void play_screen_message(const char* text) { door_printf("\x1b[1;1H\x1b[2K\x1b[1;33m%s\x1b[0m", text); }

void play_screen_load_failure(const char* error) {
    door_printf("\x1b[2J\x1b[H\x1b[1;31mCORE LOAD FAILED\r\n%s", error);
}
