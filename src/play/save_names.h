// SPDX-License-Identifier: GPL-2.0-or-later
// The names one game works with: the ROM's path, the caller's save folder and save
// files, and the title shown on the play screen.
#pragma once

struct GameNames {
    char rom_path[260];
    char save_name[260];
    char caller[260];
    char caller_dir[260];
    char state_path[260];
    char sram_path[260];
    char title[300];
};

// Replaces, in place, every byte that is not an ASCII letter, digit, '-' or '_'
// by '_', so a name is safe as a file name on every system.
void play_sanitise(char* text);
// Builds every name for the ROM file_name (a name inside roms) and the caller
// user_name ("Player" when empty).
void play_names_build(const char* file_name, const char* user_name, GameNames* out);
// 1 when the caller user_name has a saved spot (a state file that is not empty)
// in the game file_name.
int play_has_saved_state(const char* file_name, const char* user_name);
