// SPDX-License-Identifier: GPL-2.0-or-later
// The pad hold model. The caller's terminal sends a key once per press (and again
// only as it repeats), while the console reads its joypad every frame; so each
// press holds its button down for a number of emulated frames taken from the
// settings, and the play loop counts the holds down once per frame it runs.
// SyncTERM can also report each key going down and up: then the button follows
// the key itself, and the usual byte sent with the press (and the repeats while
// it is held) must not start a hold of its own that outlasts the release.
// The table's keys are numbered in its order, controls first to last, for the
// bit masks of keys down.
#include "play/pad.h"

#include "core/libretro.h"
#include "door/keys.h"

namespace {

// Each button's counter; bit n of the mask is libretro joypad button n.
struct PadButton {
    int PadHold::*counter;
    unsigned id;
};
constexpr PadButton pad_buttons[] = {
    {&PadHold::hold_up, RETRO_DEVICE_ID_JOYPAD_UP},
    {&PadHold::hold_down, RETRO_DEVICE_ID_JOYPAD_DOWN},
    {&PadHold::hold_left, RETRO_DEVICE_ID_JOYPAD_LEFT},
    {&PadHold::hold_right, RETRO_DEVICE_ID_JOYPAD_RIGHT},
    {&PadHold::hold_a, RETRO_DEVICE_ID_JOYPAD_A},
    {&PadHold::hold_b, RETRO_DEVICE_ID_JOYPAD_B},
    {&PadHold::hold_start, RETRO_DEVICE_ID_JOYPAD_START},
    {&PadHold::hold_select, RETRO_DEVICE_ID_JOYPAD_SELECT},
};

// evdev codes: the arrows, W A S D, X, Space, Z, Enter and the keypad's Enter, Tab.
constexpr PadKey dpad_keys[] = {
    {KEY_UP, RETRO_DEVICE_ID_JOYPAD_UP, 103},       {'W', RETRO_DEVICE_ID_JOYPAD_UP, 17},
    {'w', RETRO_DEVICE_ID_JOYPAD_UP, 17},           {KEY_DOWN, RETRO_DEVICE_ID_JOYPAD_DOWN, 108},
    {'S', RETRO_DEVICE_ID_JOYPAD_DOWN, 31},         {'s', RETRO_DEVICE_ID_JOYPAD_DOWN, 31},
    {KEY_LEFT, RETRO_DEVICE_ID_JOYPAD_LEFT, 105},   {'A', RETRO_DEVICE_ID_JOYPAD_LEFT, 30},
    {'a', RETRO_DEVICE_ID_JOYPAD_LEFT, 30},         {KEY_RIGHT, RETRO_DEVICE_ID_JOYPAD_RIGHT, 106},
    {'D', RETRO_DEVICE_ID_JOYPAD_RIGHT, 32},        {'d', RETRO_DEVICE_ID_JOYPAD_RIGHT, 32},
};
constexpr PadKey a_keys[] = {
    {'X', RETRO_DEVICE_ID_JOYPAD_A, 45}, {'x', RETRO_DEVICE_ID_JOYPAD_A, 45}, {' ', RETRO_DEVICE_ID_JOYPAD_A, 57}};
constexpr PadKey b_keys[] = {{'Z', RETRO_DEVICE_ID_JOYPAD_B, 44}, {'z', RETRO_DEVICE_ID_JOYPAD_B, 44}};
// Both Enter keys send the same byte; only their reports tell them apart.
constexpr PadKey start_keys[] = {{KEY_ENTER, RETRO_DEVICE_ID_JOYPAD_START, 28},
                                 {KEY_ENTER, RETRO_DEVICE_ID_JOYPAD_START, 96}};
constexpr PadKey select_keys[] = {{KEY_TAB, RETRO_DEVICE_ID_JOYPAD_SELECT, 15}};

// Indexed by PadControlId. The letter A is Left; the A button is X or Space.
constexpr PadControl pad_controls[PAD_CONTROL_COUNT] = {
    {dpad_keys, &Config::dpad_hold_frames, "ARROWS/WASD", "D-PAD", {"Arrows", "or WASD"}, "move"},
    {a_keys, &Config::button_hold_frames, "X/SPACE", "A", {"X / Space", nullptr}, "A button"},
    {b_keys, &Config::button_hold_frames, "Z", "B", {"Z", nullptr}, "B button"},
    {start_keys, &Config::start_hold_frames, "ENTER", "START", {"Enter", nullptr}, "Start"},
    {select_keys, &Config::select_hold_frames, "TAB", "SELECT", {"Tab", nullptr}, "Select"},
};

// After a release report, the bytes of that button's keys hold nothing for this
// many frames: a repeat the terminal sent just before the release may be read
// just after it.
constexpr uint8_t PAD_QUIET_FRAMES = 3;

constexpr size_t pad_key_count() {
    size_t n = 0;
    for (const PadControl& control : pad_controls) n += control.keys.size();
    return n;
}
static_assert(pad_key_count() <= 32, "the masks of keys down have a bit per pad key");

int* pad_counter(PadHold* pad, unsigned button) {
    for (const PadButton& b : pad_buttons)
        if (b.id == button) return &(pad->*b.counter);
    return nullptr;
}

// Calls each(key, n) for every key of the table, n its number.
template <typename Each>
void pad_each_key(Each each) {
    int n = 0;
    for (const PadControl& control : pad_controls)
        for (const PadKey& k : control.keys) each(k, n++);
}

// The buttons the keys of the mask keys hold, as a joypad mask.
uint16_t pad_buttons_of(uint32_t keys) {
    uint16_t mask = 0;
    pad_each_key([&](const PadKey& k, int n) {
        if (keys & (1u << n)) mask = static_cast<uint16_t>(mask | (1u << k.button));
    });
    return mask;
}

}  // namespace

const PadControl& pad_control(int id) { return pad_controls[id]; }

void pad_clear(PadHold* pad) { *pad = PadHold{}; }

void pad_press(PadHold* pad, int key) {
    const uint16_t reported = pad_buttons_of(pad->reported | pad->fresh);
    for (const PadControl& control : pad_controls) {
        for (const PadKey& k : control.keys) {
            if (k.key != key) continue;
            if ((reported & (1u << k.button)) || pad->quiet[k.button] > 0) return;
            // A repeat reloads the counter rather than adding to it, so a key the
            // terminal repeats keeps its button down without piling up frames.
            if (int* counter = pad_counter(pad, k.button)) *counter = config().*control.hold_frames;
            return;
        }
    }
}

void pad_report(PadHold* pad, int code, int down) {
    if (code <= 0) return;
    const uint16_t before = pad_buttons_of(pad->reported);
    pad_each_key([&](const PadKey& k, int n) {
        if (k.code != code) return;
        if (down) {
            pad->reported |= 1u << n;
            pad->fresh |= 1u << n;
            if (int* counter = pad_counter(pad, k.button)) *counter = 0;
        } else {
            pad->reported &= ~(1u << n);
        }
    });
    // A button let go by its last key: its bytes still on their way hold nothing.
    const uint16_t let_go = static_cast<uint16_t>(before & ~pad_buttons_of(pad->reported));
    for (unsigned id = 0; id < PAD_BUTTON_IDS; ++id)
        if (let_go & (1u << id)) pad->quiet[id] = PAD_QUIET_FRAMES;
}

void pad_count_down(PadHold* pad) {
    for (const PadButton& b : pad_buttons)
        if (pad->*b.counter > 0) --(pad->*b.counter);
    pad->fresh = 0;
    for (uint8_t& q : pad->quiet)
        if (q > 0) --q;
}

uint16_t pad_mask(const PadHold& pad) {
    uint16_t mask = pad_buttons_of(pad.reported | pad.fresh);
    for (const PadButton& b : pad_buttons)
        if (pad.*b.counter != 0) mask = static_cast<uint16_t>(mask | (1u << b.id));
    return mask;
}
