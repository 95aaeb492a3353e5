// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM catalogue: the roms/*.nes files and the roms/*.zip files holding one,
// listed once at start-up in name order, their display titles, and the search
// behind the menu's search line.
#pragma once

#include <cstddef>

// The catalogue lists at most this many games; the rest are left out with a run-log line.
inline constexpr int ROM_MAX = 10000;

// Lists the games again. A zip whose game cannot be played is left out, and the
// run log says why. When memory runs out the catalogue is empty.
void rom_scan();
// 1 for a file name ending in ".zip", in any case.
int rom_is_zip(const char* file);
int rom_count();
const char* rom_name(int index);
void rom_display_name(const char* file, char* out, size_t size);
int rom_find(const char* text);
