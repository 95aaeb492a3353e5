// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM catalogue: the roms/*.nes files, listed once at start-up in the order
// the directory search gives them, the titles the screens show for them, and the
// search behind the menu's search line.
#include "library/roms.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int ROM_MAX = 512;
constexpr int ROM_NAME_SIZE = 260;
constexpr size_t ROM_TITLE_SIZE = 300;

char rom_names[ROM_MAX][ROM_NAME_SIZE];
int rom_total = 0;

bool same_letter(unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }

bool ends_in_nes(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* tail = name + n - 4;
    for (int i = 0; i < 4; ++i)
        if (!same_letter(static_cast<unsigned char>(tail[i]), static_cast<unsigned char>(".nes"[i])))
            return false;
    return true;
}

// Whether text occurs in title at position at, ignoring the case of A to Z.
bool matches_at(const char* title, size_t at, const char* text) {
    for (size_t i = 0; text[i]; ++i)
        if (!title[at + i] || !same_letter(static_cast<unsigned char>(title[at + i]),
                                           static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool contains(const char* title, const char* text) {
    for (size_t at = 0; title[at]; ++at)
        if (matches_at(title, at, text)) return true;
    return false;
}

}  // namespace

void rom_scan() {
    rom_total = 0;
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "roms%c*.nes", PLAT_SEP);
    PlatFindEntry entry{};
    PlatFind* find = plat_find_first(pattern, &entry);
    if (!find) return;
    do {
        if (entry.is_directory || rom_total >= ROM_MAX) continue;
        // Windows also matches a long name such as game.nesx through its 8.3 short name.
        if (!ends_in_nes(entry.name)) continue;
        std::snprintf(rom_names[rom_total++], ROM_NAME_SIZE, "%s", entry.name);
    } while (plat_find_next(find, &entry));
    plat_find_close(find);
}

int rom_count() { return rom_total; }

const char* rom_name(int index) { return index >= 0 && index < rom_total ? rom_names[index] : ""; }

void rom_display_name(const char* file, char* out, size_t size) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", file);
    size_t n = std::strlen(out);
    if (n > 4 && ends_in_nes(out)) out[n - 4] = '\0';
    for (char* p = out; *p; ++p)
        if (*p == '_') *p = ' ';
}

int rom_find(const char* text) {
    if (!text || !*text || rom_total == 0) return -1;
    char title[ROM_TITLE_SIZE];
    for (int i = 0; i < rom_total; ++i) {
        rom_display_name(rom_names[i], title, sizeof title);
        if (matches_at(title, 0, text)) return i;
    }
    for (int i = 0; i < rom_total; ++i) {
        rom_display_name(rom_names[i], title, sizeof title);
        if (contains(title, text)) return i;
    }
    return -1;
}
