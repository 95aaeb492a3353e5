// SPDX-License-Identifier: GPL-2.0-or-later
// What the play-loop tests' fake core records about one game.
#pragma once

#include <cstdint>

inline constexpr int PLAY_FAKE_MAX_FRAMES = 20000;

struct PlayFakeCoreRecord {
    int frames;                            // retro_run calls
    int resets;
    int state_loads;
    uint32_t ram_at_first_frame;           // battery RAM as the first frame found it
    uint32_t state_at_first_frame;         // the frame counter (the state) as the first frame found it
    int still_picture;                     // set by the test: every frame the same while no button is held
    int busy_picture;                      // set by a test: pixels of many colours, a picture of many bytes
    int ram_frozen_after;                  // set by a test: from this frame on the battery RAM stays as it is
    uint16_t masks[PLAY_FAKE_MAX_FRAMES];  // the buttons the core read in each frame
    uint16_t masks2[PLAY_FAKE_MAX_FRAMES];  // the same, from the second joypad (port 1)
};

extern "C" PlayFakeCoreRecord* play_fake_core_record();
