// SPDX-License-Identifier: GPL-2.0-or-later
// Periodic battery RAM saves: a copy of the RAM as last saved tells whether a
// save is needed, so an unchanged cartridge costs one comparison of a few KiB
// per period and no disk write.
#include "play/autosave.h"

#include <cstring>

#include "core/core.h"
#include "platform/platform.h"

int sram_autosave_begin(SramAutosave* autosave, Core* core, int seconds, int64_t now, int64_t frequency) {
    *autosave = SramAutosave{};
    size_t size = 0;
    const unsigned char* ram = core_sram(core, &size);
    if (seconds <= 0 || !ram) return 1;
    autosave->saved = static_cast<unsigned char*>(plat_malloc(size));
    if (!autosave->saved) return 0;
    std::memcpy(autosave->saved, ram, size);
    autosave->size = size;
    autosave->period = static_cast<int64_t>(seconds) * frequency;
    autosave->last = now;
    return 1;
}

int sram_autosave_run(SramAutosave* autosave, Core* core, const char* path, int64_t now) {
    if (!autosave->saved || now - autosave->last < autosave->period) return SRAM_AUTOSAVE_NOT_DUE;
    autosave->last = now;
    size_t size = 0;
    const unsigned char* ram = core_sram(core, &size);
    // A core may resize its RAM only by a reload, which a running game never does.
    if (!ram || size != autosave->size) return SRAM_AUTOSAVE_NOT_DUE;
    if (std::memcmp(ram, autosave->saved, size) == 0) return SRAM_AUTOSAVE_UNCHANGED;
    if (!core_save_sram(core, path)) return SRAM_AUTOSAVE_FAILED;
    std::memcpy(autosave->saved, ram, size);
    return SRAM_AUTOSAVE_SAVED;
}

void sram_autosave_end(SramAutosave* autosave) {
    plat_free(autosave->saved);
    *autosave = SramAutosave{};
}
