// The door's entry point: settings, logs and the caller's link at start-up, the
// caller's screens, and the way back to the BBS with its exit code.
#include <cstdio>

#include "core/core.h"
#include "door/door.h"
#include "library/howto.h"
#include "library/menu.h"
#include "library/roms.h"
#include "platform/platform.h"
#include "play/play.h"
#include "shell/config.h"
#include "shell/log.h"

namespace {

enum { EXIT_NORMAL = 0, EXIT_NO_ARGUMENT = 2, EXIT_NO_LINK = 3 };

// Reads the settings, opens the run log and the caller's link, and lists the
// games once. EXIT_NORMAL when the caller is there to be served, otherwise the
// exit code to return at once.
int shell_start(int argc, char** argv) {
    char ini[32];
    std::snprintf(ini, sizeof ini, ".%ctolvane.ini", PLAT_SEP);
    config_set(config_read(ini));
    core_options_file(ini);
    log_open();
    log_printf("Tolvane v0.10 configurable start");
    if (argc < 2) return EXIT_NO_ARGUMENT;
    if (!door_open(argv[1])) {
        log_printf("door_open failed");
        return EXIT_NO_LINK;
    }
    rom_scan();
    return EXIT_NORMAL;
}

// Says goodbye and hands the connection back to the BBS. The exit trace brackets
// each step so that a hang or crash on the way out shows where it happened.
void shell_shutdown() {
    door_printf("\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n");
    exit_trace("door: door_close begin");
    door_close();
    exit_trace("door: door_close end");
    log_close();
    exit_trace("door: process return");
}

}  // namespace

int main(int argc, char** argv) {
    int code = shell_start(argc, argv);
    if (code != EXIT_NORMAL) return code;
    for (;;) {
        int chosen = menu_run();
        if (chosen < 0) break;
        // Enter on the how-to-play screen leads into the game; going back shows the menu.
        if (howto_run(rom_name(chosen))) play(rom_name(chosen));
    }
    shell_shutdown();
    return EXIT_NORMAL;
}
