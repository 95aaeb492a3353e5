// The pad hold model: single key presses become joypad buttons held for a number
// of emulated frames.
#pragma once

#include <cstdint>

struct PadHold {
    int hold_up, hold_down, hold_left, hold_right;
    int hold_a, hold_b, hold_start, hold_select;
    uint16_t mask;
};

void pad_clear();
void pad_press(int key);
void pad_count_down();
uint16_t pad_mask();
const PadHold& pad_state();
