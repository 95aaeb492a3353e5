// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM catalogue: the roms/*.nes files listed once at start-up, their display
// titles, and the search behind the menu's search line.
#pragma once

#include <cstddef>

void rom_scan();
int rom_count();
const char* rom_name(int index);
void rom_display_name(const char* file, char* out, size_t size);
int rom_find(const char* text);
