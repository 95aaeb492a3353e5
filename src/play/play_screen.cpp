// SPDX-License-Identifier: GPL-2.0-or-later
// The play screen's text. The picture goes to row 2, column 12 (the play loop
// sends it); the title and messages share row 1, the controls' legend runs down
// the left edge and the commands down column 71.
#include "play/play_screen.h"

#include <cstdio>

#include "door/door.h"
#include "platform/platform.h"
#include "play/pad.h"

namespace {

// The title the top line goes back to, and the message over it while one shows.
char screen_title[300];
int message_shown = 0;
int message_stays = 0;
uint32_t message_at_ms = 0;

void show_message(const char* text, int stays) {
    door_printf("\x1b[1;1H\x1b[2K\x1b[1;33m%s\x1b[0m", text);
    message_shown = 1;
    message_stays = stays;
    message_at_ms = plat_ticks_ms();
}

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
    std::snprintf(screen_title, sizeof screen_title, "%s", title);
    message_shown = 0;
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
    // Each command's word under its keys, as the controls on the left have theirs.
    door_printf("\x1b[17;72H\x1b[0;37msave\x1b[19;72Hload\x1b[21;72Hreset");
}

void play_screen_message(const char* text) { show_message(text, 0); }

void play_screen_message_stays(const char* text) { show_message(text, 1); }

void play_screen_tick() {
    if (!message_shown || message_stays || plat_ticks_ms() - message_at_ms < PLAY_SCREEN_MESSAGE_MS) return;
    message_shown = 0;
    door_printf("\x1b[1;1H\x1b[2K\x1b[1;12H\x1b[1;32m%.55s\x1b[0m", screen_title);
}

void play_screen_load_failure(const char* error) {
    door_printf("\x1b[2J\x1b[H\x1b[1;31mCORE LOAD FAILED\r\n%s", error);
}
