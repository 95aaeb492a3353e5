// SPDX-License-Identifier: GPL-2.0-or-later
// The pad hold model: single key presses become joypad buttons held for a number
// of emulated frames; where the terminal reports keys going down and up, a button
// is held from its key's press report to its release report instead. Which key
// holds which button, for how long, its physical key's code and what the screens
// call them is one table, the pad's controls. Each joypad has a PadHold of its
// own, held by whoever drives it; every pad takes the same keys and the same hold
// settings.
#pragma once

#include <cstdint>
#include <span>

#include "shell/config.h"

inline constexpr int PAD_BUTTON_IDS = 16;  // libretro joypad button ids stay below this

// Frames each button is still held for by key presses; 0 is up. A zeroed record
// has every button up.
struct PadHold {
    int hold_up, hold_down, hold_left, hold_right;
    int hold_a, hold_b, hold_start, hold_select;
    uint32_t reported;  // bit n: the controls' nth pad key is down by its press report
    uint32_t fresh;     // bit n: pressed by a report since the last frame (held for one frame at least)
    uint8_t quiet[PAD_BUTTON_IDS];  // by button: frames left in which its keys' bytes hold nothing
};

// A key code, the libretro joypad button it holds, and the evdev code of the
// physical key that gives it (0 for none), as key reports name it.
struct PadKey {
    int key;
    unsigned button;
    int code;
};

// One control as the caller is told about it: its keys, the setting a press loads
// its button's counter with, and its names in the how-to screen's legend (under
// the controller picture) and in the play screen's (down the left edge).
struct PadControl {
    std::span<const PadKey> keys;
    int Config::*hold_frames;
    const char* howto_keys;
    const char* howto_name;
    const char* play_keys[2];  // the second line is nullptr for a one-line name
    const char* play_name;
};

// The controls, in the order of the play screen's legend.
enum PadControlId : int { PAD_DPAD, PAD_A, PAD_B, PAD_START, PAD_SELECT, PAD_CONTROL_COUNT };
// The control id names; id must lie in 0 to PAD_CONTROL_COUNT - 1.
const PadControl& pad_control(int id);

// Releases every button of pad.
void pad_clear(PadHold* pad);
// A pad key loads its button's counter in pad with its setting (replacing what it
// held); any other key changes nothing. A key whose button is down by a report, or
// was let go by one in the last few frames, changes nothing either: that byte came
// with the report (or is the terminal's repeat of it).
void pad_press(PadHold* pad, int key);
// A key report: the physical key code went down (down 1) or up (0). A pad key's
// button is held from its press to its release, for at least the next frame; the
// press takes over from a hold its usual byte started. Codes of no pad key, and
// releases of keys that are not down, change nothing.
void pad_report(PadHold* pad, int code, int down);
// One emulated frame has passed: every running counter of pad goes down by one.
void pad_count_down(PadHold* pad);
// The joypad mask of the buttons pad holds now, bit n for libretro button n.
uint16_t pad_mask(const PadHold& pad);
