// What several benchmarks share: the real core running our test ROM, both found in
// the build folder.
#pragma once

#include "core/core.h"

// nestopia on the test ROM from the build folder (TOLVANE_BUILD, else the folder
// this program is in); nullptr with the reason in core_last_error().
Core* bench_open_test_rom();
// nestopia on another ROM of the build folder's testrom/, such as "Tolvane_Scroll.nes".
Core* bench_open_rom(const char* rom_file);
