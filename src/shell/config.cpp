// SPDX-License-Identifier: GPL-2.0-or-later
// Reading tolvane.ini. Only the settings below are read; the file is never written.
#include "shell/config.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

Config config_current;

int config_int(const char* section, const char* key, int def, int max, const char* path) {
    int value = plat_profile_int(section, key, def, path);
    return value >= 1 && value <= max ? value : def;
}

// For settings where 0 switches something off: the value must be a plain number
// from 0 to max, or the default stands (a word must not read as 0 and switch off).
int config_count(const char* section, const char* key, int def, int max, const char* path) {
    char text[16];
    if (plat_profile_string(section, key, "", text, sizeof text, path) == 0) return def;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > max) return def;
    return static_cast<int>(value);
}

// A one-word setting in lower case; empty when missing. A longer word is cut and
// so matches none of the words looked for.
void config_word(const char* section, const char* key, char* out, size_t size, const char* path) {
    plat_profile_string(section, key, "", out, size, path);
    for (size_t i = 0; i < size && out[i]; ++i)
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
}

}  // namespace

Config config_read(const char* path) {
    Config c;
    c.dpad_hold_frames = config_int("input", "dpad_hold_frames", c.dpad_hold_frames, 120, path);
    c.button_hold_frames = config_int("input", "button_hold_frames", c.button_hold_frames, 120, path);
    c.start_hold_frames = config_int("input", "start_hold_frames", c.start_hold_frames, 120, path);
    c.select_hold_frames = config_int("input", "select_hold_frames", c.select_hold_frames, 120, path);
    c.render_fps = config_int("video", "render_fps", c.render_fps, 60, path);
    char module[sizeof c.module] = {};  // zero after the name, so that two settings compare equal
    if (plat_profile_string("core", "module", c.module, module, sizeof module, path) > 0)
        std::memcpy(c.module, module, sizeof module);
    c.sram_autosave_seconds = config_count("core", "sram_autosave_seconds", c.sram_autosave_seconds, 3600, path);
    c.time_limit = config_count("door", "time_limit", c.time_limit, 1, path);
    c.idle_minutes = config_count("door", "idle_minutes", c.idle_minutes, 1440, path);
    c.volume = config_count("sound", "volume", c.volume, 100, path);
    char telnet[8];
    config_word("link", "telnet", telnet, sizeof telnet, path);
    if (std::strcmp(telnet, "on") == 0) c.telnet = DOOR_TELNET_ON;
    if (std::strcmp(telnet, "off") == 0) c.telnet = DOOR_TELNET_OFF;
    char format[8];
    config_word("video", "format", format, sizeof format, path);
    if (std::strcmp(format, "sixel") == 0) c.format = VIDEO_FORMAT_SIXEL;
    if (std::strcmp(format, "jxl") == 0) c.format = VIDEO_FORMAT_JXL;
    char parts[8];
    config_word("video", "parts", parts, sizeof parts, path);
    if (std::strcmp(parts, "off") == 0) c.parts = 0;
    return c;
}

const Config& config() { return config_current; }

void config_set(const Config& settings) { config_current = settings; }
