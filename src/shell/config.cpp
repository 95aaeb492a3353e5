// Reading tolvane.ini. Only the settings below are read; the file is never written.
#include "shell/config.h"

#include <cstring>

#include "platform/platform.h"

namespace {

Config config_current;

int config_int(const char* section, const char* key, int def, int max, const char* path) {
    int value = plat_profile_int(section, key, def, path);
    return value >= 1 && value <= max ? value : def;
}

}  // namespace

Config config_read(const char* path) {
    Config c;
    c.dpad_hold_frames = config_int("input", "dpad_hold_frames", c.dpad_hold_frames, 120, path);
    c.button_hold_frames = config_int("input", "button_hold_frames", c.button_hold_frames, 120, path);
    c.start_hold_frames = config_int("input", "start_hold_frames", c.start_hold_frames, 120, path);
    c.select_hold_frames = config_int("input", "select_hold_frames", c.select_hold_frames, 120, path);
    c.render_fps = config_int("video", "render_fps", c.render_fps, 60, path);
    char module[sizeof c.module];
    if (plat_profile_string("core", "module", c.module, module, sizeof module, path) > 0)
        std::memcpy(c.module, module, sizeof module);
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
