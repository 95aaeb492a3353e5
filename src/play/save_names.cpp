// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM path, save paths and screen title of one game. Save names pass through
// play_sanitise, so neither a caller's name nor a ROM's title can reach outside
// the caller's own save folder.
#include "play/save_names.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "library/roms.h"
#include "platform/platform.h"

namespace {

bool play_name_byte_ok(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Formats into a fixed buffer, cutting at its size less one; the text always ends.
void format_into(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void format_into(char* out, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(out, size, fmt, args);
    va_end(args);
}

}  // namespace

void play_sanitise(char* text) {
    for (char* p = text; *p; ++p)
        if (!play_name_byte_ok(static_cast<unsigned char>(*p))) *p = '_';
}

void play_names_build(const char* file_name, const char* user_name, GameNames* out) {
    format_into(out->rom_path, sizeof out->rom_path, "roms%c%s", PLAT_SEP, file_name);
    rom_display_name(file_name, out->save_name, sizeof out->save_name);
    play_sanitise(out->save_name);
    // The name is cut to the 79 characters the drop file allows.
    format_into(out->caller, sizeof out->caller, "%.79s", user_name);
    if (!out->caller[0]) format_into(out->caller, sizeof out->caller, "Player");
    play_sanitise(out->caller);
    format_into(out->caller_dir, sizeof out->caller_dir, "saves%c%s", PLAT_SEP, out->caller);
    // A long title is cut so that both save paths keep their endings: cut paths
    // could end alike, and the state would then overwrite the battery RAM.
    const size_t room = sizeof out->state_path - 1 - std::strlen(out->caller_dir) - 1 - std::strlen(".state");
    if (std::strlen(out->save_name) > room) out->save_name[room] = '\0';
    format_into(out->state_path, sizeof out->state_path, "%s%c%s.state", out->caller_dir, PLAT_SEP,
                out->save_name);
    format_into(out->sram_path, sizeof out->sram_path, "%s%c%s.srm", out->caller_dir, PLAT_SEP,
                out->save_name);
    rom_display_name(file_name, out->title, sizeof out->title);
}

int play_has_saved_state(const char* file_name, const char* user_name) {
    GameNames names;
    play_names_build(file_name, user_name, &names);
    if (plat_is_directory(names.state_path)) return 0;
    FILE* f = std::fopen(names.state_path, "rb");
    if (!f) return 0;
    const int any = std::fgetc(f) != EOF;
    std::fclose(f);
    return any;
}
