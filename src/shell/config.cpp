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
    plat_profile_string("link", "telnet", "auto", telnet, sizeof telnet, path);
    for (char& ch : telnet)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (std::strcmp(telnet, "on") == 0) c.telnet = DOOR_TELNET_ON;
    if (std::strcmp(telnet, "off") == 0) c.telnet = DOOR_TELNET_OFF;
    return c;
}

const Config& config() { return config_current; }

void config_set(const Config& settings) { config_current = settings; }
