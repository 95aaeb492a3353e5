// SPDX-License-Identifier: GPL-2.0-or-later
// What several benchmarks share: the real core running our test ROM, both found in
// the build folder.
#pragma once

#include <vector>

#include "core/core.h"

// nestopia on the test ROM from the build folder (TOLVANE_BUILD, else the folder
// this program is in); nullptr with the reason in core_last_error().
Core* bench_open_test_rom();
// The same core on the moving scene (Tolvane_Scroll.nes), every frame different.
Core* bench_open_scroll_rom();
// The same core on the sprites over a still scene (Tolvane_Sprites.nes).
Core* bench_open_sprites_rom();

// Frames of a core in a row, packed RGB.
struct BenchFrames {
    int width = 0, height = 0;
    std::vector<std::vector<unsigned char>> rgb;
};
// count frames in a row of core (after the ten the ROMs take to show), which it
// then closes; empty when core is nullptr.
BenchFrames bench_record_frames(Core* core, int count);
