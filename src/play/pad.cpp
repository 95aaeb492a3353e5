// SPDX-License-Identifier: GPL-2.0-or-later
// The pad hold model. The caller's terminal sends a key once per press (and again
// only as it repeats), while the console reads its joypad every frame; so each
// press holds its button down for a number of emulated frames taken from the
// settings, and the play loop counts the holds down once per frame it runs.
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

constexpr PadKey dpad_keys[] = {
    {KEY_UP, RETRO_DEVICE_ID_JOYPAD_UP},       {'W', RETRO_DEVICE_ID_JOYPAD_UP},
    {'w', RETRO_DEVICE_ID_JOYPAD_UP},          {KEY_DOWN, RETRO_DEVICE_ID_JOYPAD_DOWN},
    {'S', RETRO_DEVICE_ID_JOYPAD_DOWN},        {'s', RETRO_DEVICE_ID_JOYPAD_DOWN},
    {KEY_LEFT, RETRO_DEVICE_ID_JOYPAD_LEFT},   {'A', RETRO_DEVICE_ID_JOYPAD_LEFT},
    {'a', RETRO_DEVICE_ID_JOYPAD_LEFT},        {KEY_RIGHT, RETRO_DEVICE_ID_JOYPAD_RIGHT},
    {'D', RETRO_DEVICE_ID_JOYPAD_RIGHT},       {'d', RETRO_DEVICE_ID_JOYPAD_RIGHT},
};
constexpr PadKey a_keys[] = {
    {'X', RETRO_DEVICE_ID_JOYPAD_A}, {'x', RETRO_DEVICE_ID_JOYPAD_A}, {' ', RETRO_DEVICE_ID_JOYPAD_A}};
constexpr PadKey b_keys[] = {{'Z', RETRO_DEVICE_ID_JOYPAD_B}, {'z', RETRO_DEVICE_ID_JOYPAD_B}};
constexpr PadKey start_keys[] = {{KEY_ENTER, RETRO_DEVICE_ID_JOYPAD_START}};
constexpr PadKey select_keys[] = {{KEY_TAB, RETRO_DEVICE_ID_JOYPAD_SELECT}};

// Indexed by PadControlId. The letter A is Left; the A button is X or Space.
constexpr PadControl pad_controls[PAD_CONTROL_COUNT] = {
    {dpad_keys, &Config::dpad_hold_frames, "ARROWS/WASD", "D-PAD", {"Arrows", "or WASD"}, "move"},
    {a_keys, &Config::button_hold_frames, "X/SPACE", "A", {"X / Space", nullptr}, "A button"},
    {b_keys, &Config::button_hold_frames, "Z", "B", {"Z", nullptr}, "B button"},
    {start_keys, &Config::start_hold_frames, "ENTER", "START", {"Enter", nullptr}, "Start"},
    {select_keys, &Config::select_hold_frames, "TAB", "SELECT", {"Tab", nullptr}, "Select"},
};

int* pad_counter(PadHold* pad, unsigned button) {
    for (const PadButton& b : pad_buttons)
        if (b.id == button) return &(pad->*b.counter);
    return nullptr;
}

}  // namespace

const PadControl& pad_control(int id) { return pad_controls[id]; }

void pad_clear(PadHold* pad) { *pad = PadHold{}; }

void pad_press(PadHold* pad, int key) {
    for (const PadControl& control : pad_controls) {
        for (const PadKey& k : control.keys) {
            if (k.key != key) continue;
            // A repeat reloads the counter rather than adding to it, so a key the
            // terminal repeats keeps its button down without piling up frames.
            if (int* counter = pad_counter(pad, k.button)) *counter = config().*control.hold_frames;
            return;
        }
    }
}

void pad_count_down(PadHold* pad) {
    for (const PadButton& b : pad_buttons)
        if (pad->*b.counter > 0) --(pad->*b.counter);
}

uint16_t pad_mask(const PadHold& pad) {
    uint16_t mask = 0;
    for (const PadButton& b : pad_buttons)
        if (pad.*b.counter != 0) mask = static_cast<uint16_t>(mask | (1u << b.id));
    return mask;
}
