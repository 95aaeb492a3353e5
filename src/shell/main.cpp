// The door's entry point: settings, logs, the caller's link, and the loop over the
// screens until the caller leaves for the BBS again.
#include <cstdio>

#include "door/door.h"
#include "library/menu.h"
#include "library/roms.h"
#include "platform/platform.h"
#include "shell/config.h"
#include "shell/log.h"

int main(int argc, char** argv) {
    char ini[32];
    std::snprintf(ini, sizeof ini, ".%ctolvane.ini", PLAT_SEP);
    config_set(config_read(ini));
    log_printf("Tolvane v0.10 configurable start");
    if (argc < 2) return 2;
    if (!door_open(argv[1])) {
        log_printf("door_open failed");
        return 3;
    }
    rom_scan();
    for (;;) {
        int chosen = menu_run();
        if (chosen < 0) break;
        // rom_name(chosen) goes to the how-to-play screen, and from there into the game.
    }

    door_printf("\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n");
    exit_trace("door: door_close begin");
    door_close();
    exit_trace("door: door_close end");
    log_close();
    exit_trace("door: process return");
    return 0;
}
