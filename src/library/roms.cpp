// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM catalogue: the games in roms (.nes files, and zips holding one), listed
// once at start-up in name order, the titles the screens show for them, and the
// search behind the menu's search line. A zip is looked into when listed, so one
// that cannot be played is left out with a line in the run log; its game is only
// unpacked when it is played. Each entry keeps its title in lower case, so that a
// search key goes through ten thousand titles without making one.
#include "library/roms.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "library/rom_zip.h"
#include "platform/platform.h"
#include "shell/log.h"

namespace {

constexpr int ROM_NAME_SIZE = 260;
constexpr size_t ROM_TITLE_SIZE = 300;

struct RomEntry {
    char name[ROM_NAME_SIZE];
    char key[ROM_TITLE_SIZE];  // the title in lower case
};

RomEntry* rom_entries = nullptr;
int rom_total = 0;
int rom_capacity = 0;

bool same_letter(unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }

bool ends_in(const char* name, const char* ending) {
    size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* tail = name + n - 4;
    for (int i = 0; i < 4; ++i)
        if (!same_letter(static_cast<unsigned char>(tail[i]), static_cast<unsigned char>(ending[i])))
            return false;
    return true;
}

bool ends_in_nes(const char* name) { return ends_in(name, ".nes"); }

// Room for one more entry; 0 when memory runs out.
int rom_grow() {
    if (rom_total < rom_capacity) return 1;
    const int capacity = rom_capacity == 0 ? 64 : rom_capacity * 2 < ROM_MAX ? rom_capacity * 2 : ROM_MAX;
    void* grown = plat_realloc(rom_entries, static_cast<size_t>(capacity) * sizeof(RomEntry));
    if (!grown) return 0;
    rom_entries = static_cast<RomEntry*>(grown);
    rom_capacity = capacity;
    return 1;
}

void rom_add(const char* name) {
    RomEntry& e = rom_entries[rom_total++];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    rom_display_name(e.name, e.key, sizeof e.key);
    for (char* p = e.key; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
}

// A zip is listed when the game in it can be played; otherwise the sysop reads why.
int rom_zip_fits(const char* name) {
    char path[ROM_NAME_SIZE + 8];
    std::snprintf(path, sizeof path, "roms%c%s", PLAT_SEP, name);
    RomZipMember member;
    const int status = rom_zip_inspect(path, &member);
    if (status != ROM_ZIP_OK) log_printf("roms: %s not listed: %s", name, rom_zip_status_text(status));
    return status == ROM_ZIP_OK;
}

}  // namespace

void rom_scan() {
    rom_total = 0;
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "roms%c*", PLAT_SEP);
    PlatFindEntry entry{};
    PlatFind* find = plat_find_first(pattern, &entry);
    if (!find) return;
    int left_out = 0;
    do {
        // Windows also matches a long name such as game.nesx through its 8.3 short name.
        if (entry.is_directory || !(ends_in_nes(entry.name) || rom_is_zip(entry.name))) continue;
        if (rom_total >= ROM_MAX) {
            ++left_out;
            continue;
        }
        if (rom_is_zip(entry.name) && !rom_zip_fits(entry.name)) continue;
        if (!rom_grow()) {
            rom_total = 0;
            break;
        }
        rom_add(entry.name);
    } while (plat_find_next(find, &entry));
    plat_find_close(find);
    if (left_out) log_printf("roms: %d more games left out; the menu lists at most %d", left_out, ROM_MAX);
}

int rom_is_zip(const char* file) { return file && ends_in(file, ".zip"); }

int rom_count() { return rom_total; }

const char* rom_name(int index) { return index >= 0 && index < rom_total ? rom_entries[index].name : ""; }

void rom_display_name(const char* file, char* out, size_t size) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", file);
    size_t n = std::strlen(out);
    if (n > 4 && (ends_in_nes(out) || rom_is_zip(out))) out[n - 4] = '\0';
    for (char* p = out; *p; ++p)
        if (*p == '_') *p = ' ';
}

int rom_find(const char* text) {
    if (!text || !*text || rom_total == 0) return -1;
    char key[ROM_TITLE_SIZE];
    std::snprintf(key, sizeof key, "%s", text);
    for (char* p = key; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    const size_t n = std::strlen(key);
    for (int i = 0; i < rom_total; ++i)
        if (std::strncmp(rom_entries[i].key, key, n) == 0) return i;
    for (int i = 0; i < rom_total; ++i)
        if (std::strstr(rom_entries[i].key, key)) return i;
    return -1;
}
