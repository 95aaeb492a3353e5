// SPDX-License-Identifier: GPL-2.0-or-later
// The door's settings, read once from tolvane.ini at start-up and fixed afterwards.
#pragma once

#include "door/door.h"

// [video] format: the picture format for each terminal.
enum : int {
    VIDEO_FORMAT_AUTO = 0,  // JPEG XL where the terminal said it draws it, sixel elsewhere
    VIDEO_FORMAT_SIXEL,     // sixel for every terminal
    VIDEO_FORMAT_JXL,       // JPEG XL for every terminal that has not shown it cannot draw it
};

struct Config {
    int dpad_hold_frames = 20;    // [input] frames a direction stays held per press
    int button_hold_frames = 20;  // [input] frames A or B stays held
    int start_hold_frames = 6;    // [input] frames Start stays held
    int select_hold_frames = 6;   // [input] frames Select stays held
    int render_fps = 20;          // [video] pictures a second during play
    int format = VIDEO_FORMAT_AUTO;  // [video] auto, sixel or jxl
    int parts = 1;                   // [video] on: a picture sends only what changed; off: always whole
    char module[260] = "fceumm_libretro.dll";  // [core] the libretro core module
    int sram_autosave_seconds = 30;  // [core] seconds between saves of changed battery RAM; 0 off
    int time_limit = 1;              // [door] 1 keeps to the caller's time from the drop file; 0 not
    int idle_minutes = 5;            // [door] minutes without a key before the caller is let go; 0 off
    int telnet = DOOR_TELNET_AUTO;   // [link] auto, on or off: telnet on the caller's socket
    int volume = 100;                // [sound] level of the game's sound, 0-100; 0 sends no sound at all

    bool operator==(const Config&) const = default;
};

// Reads the settings file at path; every missing or out-of-range value takes its
// default.
Config config_read(const char* path);
// The settings in force. Defaults until config_set is called.
const Config& config();
void config_set(const Config& settings);
