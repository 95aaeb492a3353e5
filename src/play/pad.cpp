// The pad hold model. The caller's terminal sends a key once per press (and again
// only as it repeats), while the console reads its joypad every frame; so each
// press holds its button down for a number of emulated frames taken from the
// settings, and the play loop counts the holds down once per frame it runs.
#include "play/pad.h"

#include <initializer_list>

#include "core/libretro.h"
#include "door/keys.h"
#include "shell/config.h"

namespace {

PadHold pad_hold{};

// The counter that key loads and the setting it is loaded with; nullptr for a key
// that is not a pad key.
int* pad_counter_for(int key, int* hold_frames) {
    const Config& c = config();
    switch (key) {
    case KEY_UP: case 'W': case 'w':
        *hold_frames = c.dpad_hold_frames;
        return &pad_hold.hold_up;
    case KEY_DOWN: case 'S': case 's':
        *hold_frames = c.dpad_hold_frames;
        return &pad_hold.hold_down;
    case KEY_LEFT: case 'A': case 'a':
        *hold_frames = c.dpad_hold_frames;
        return &pad_hold.hold_left;
    case KEY_RIGHT: case 'D': case 'd':
        *hold_frames = c.dpad_hold_frames;
        return &pad_hold.hold_right;
    case 'X': case 'x': case ' ':
        *hold_frames = c.button_hold_frames;
        return &pad_hold.hold_a;
    case 'Z': case 'z':
        *hold_frames = c.button_hold_frames;
        return &pad_hold.hold_b;
    case 13:
        *hold_frames = c.start_hold_frames;
        return &pad_hold.hold_start;
    case 9:
        *hold_frames = c.select_hold_frames;
        return &pad_hold.hold_select;
    default:
        return nullptr;
    }
}

}  // namespace

void pad_clear() { pad_hold = PadHold{}; }

void pad_press(int key) {
    int hold_frames = 0;
    // A repeat reloads the counter rather than adding to it, so a key the terminal
    // repeats keeps its button down without piling up frames.
    if (int* counter = pad_counter_for(key, &hold_frames)) *counter = hold_frames;
}

void pad_count_down() {
    for (int* counter : {&pad_hold.hold_up, &pad_hold.hold_down, &pad_hold.hold_left,
                         &pad_hold.hold_right, &pad_hold.hold_a, &pad_hold.hold_b,
                         &pad_hold.hold_start, &pad_hold.hold_select})
        if (*counter > 0) --*counter;
}

uint16_t pad_mask() {
    // Bit n of the mask is libretro joypad button id n.
    struct Button {
        int PadHold::*counter;
        unsigned id;
    };
    static constexpr Button buttons[] = {
        {&PadHold::hold_up, RETRO_DEVICE_ID_JOYPAD_UP},
        {&PadHold::hold_down, RETRO_DEVICE_ID_JOYPAD_DOWN},
        {&PadHold::hold_left, RETRO_DEVICE_ID_JOYPAD_LEFT},
        {&PadHold::hold_right, RETRO_DEVICE_ID_JOYPAD_RIGHT},
        {&PadHold::hold_a, RETRO_DEVICE_ID_JOYPAD_A},
        {&PadHold::hold_b, RETRO_DEVICE_ID_JOYPAD_B},
        {&PadHold::hold_start, RETRO_DEVICE_ID_JOYPAD_START},
        {&PadHold::hold_select, RETRO_DEVICE_ID_JOYPAD_SELECT},
    };
    uint16_t mask = 0;
    for (const Button& b : buttons)
        if (pad_hold.*b.counter != 0) mask = static_cast<uint16_t>(mask | (1u << b.id));
    pad_hold.mask = mask;
    return mask;
}

const PadHold& pad_state() { return pad_hold; }
