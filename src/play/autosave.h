// SPDX-License-Identifier: GPL-2.0-or-later
// Battery RAM saved while a game runs, so that a door killed outright loses at
// most a few seconds of the caller's progress. Only RAM that changed since the
// last save is written; the state is never autosaved (it is large, and the
// caller chooses when with Ctrl+S).
#pragma once

#include <cstddef>
#include <cstdint>

struct Core;

struct SramAutosave {
    unsigned char* saved;  // the battery RAM as last saved or loaded; nullptr while off
    size_t size;
    int64_t period;  // counter ticks between looks
    int64_t last;    // counter reading of the last look
};

enum SramAutosaveResult : int {
    SRAM_AUTOSAVE_NOT_DUE = 0,
    SRAM_AUTOSAVE_UNCHANGED,  // due, but the RAM is as last saved: nothing written
    SRAM_AUTOSAVE_SAVED,
    SRAM_AUTOSAVE_FAILED,     // due and changed, but the save failed; tried again next time
};

// Starts watching core's battery RAM at counter reading now, every seconds
// seconds (counter ticks frequency a second). The RAM as it is now counts as
// saved. Stays off when seconds is 0 or the game has no battery RAM (returns 1),
// or when its copy cannot be allocated (returns 0).
int sram_autosave_begin(SramAutosave* autosave, Core* core, int seconds, int64_t now, int64_t frequency);
// At counter reading now: when a period has passed since the last look, saves the
// battery RAM to path (core_save_sram) if it changed since the last save.
int sram_autosave_run(SramAutosave* autosave, Core* core, const char* path, int64_t now);
// Frees the copy; autosaving is off afterwards.
void sram_autosave_end(SramAutosave* autosave);
