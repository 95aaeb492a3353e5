// SPDX-License-Identifier: GPL-2.0-or-later
// The door's entry point: settings, logs and the caller's link at start-up, the
// caller's screens, and the way back to the BBS with its exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "door/door.h"
#include "door/terminal.h"
#include "library/howto.h"
#include "library/menu.h"
#include "library/no_sixel.h"
#include "library/roms.h"
#include "platform/platform.h"
#include "play/play.h"
#include "play/save_names.h"
#include "shell/config.h"
#include "shell/farewell.h"
#include "shell/log.h"
#include "shell/version.h"

namespace {

enum { EXIT_NORMAL = 0, EXIT_NO_ARGUMENT = 2, EXIT_NO_LINK = 3 };

// For a sysop at a prompt: everything needed to set the door up, short of the guide.
const char SHELL_HELP[] =
    "Usage: tolvane [--stdio | --socket N] DROP_FILE\n"
    "       tolvane --version | --help\n"
    "\n"
    "Plays NES games for one caller, as a DOOR32 door of a BBS.\n"
    "\n"
    "  DROP_FILE    the DOOR32.SYS the BBS wrote for the caller, or its folder\n"
    "  --stdio      the caller is on standard input and output, whatever line 2 says\n"
    "  --socket N   the caller is on socket (handle) N, whatever line 2 says\n"
    "  --version    prints the release and ends\n"
    "  -h, --help   prints this and ends\n"
    "\n"
    "Start it in its own folder: the settings are read from tolvane.ini there, the\n"
    "games from roms/, the callers' saves go to saves/, and the run log tolvane.log\n"
    "and the exit trace tolvane-exit.log are written there too.\n"
    "Exit codes: 0 after a run, 2 for a wrong command line, 3 when the drop file or\n"
    "the connection it names cannot be used (tolvane.log says which).\n";

// The command line: [--stdio | --socket N] DROP_FILE, for BBSes that hand the
// connection over on the command line rather than on line 2 of the drop file.
// 0 when an option is wrong or a second drop file is named; *drop_file stays
// nullptr when none is named.
int shell_read_arguments(int argc, char** argv, DoorOptions* link, const char** drop_file) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stdio") == 0) {
            link->link = DOOR_LINK_STDIO;
        } else if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
            char* end = nullptr;
            unsigned long long handle = std::strtoull(argv[++i], &end, 10);
            if (end == argv[i] || *end) return 0;
            link->link = DOOR_LINK_SOCKET;
            link->socket = static_cast<uint32_t>(handle);
        } else if (*drop_file) {
            return 0;
        } else {
            *drop_file = argv[i];
        }
    }
    return 1;
}

// Reads the settings, opens the run log and the caller's link, and lists the
// games once. EXIT_NORMAL when the caller is there to be served, otherwise the
// exit code to return at once.
int shell_start(int argc, char** argv) {
    // First of all, so that a BBS ending the door at any time finds it ready.
    plat_stop_signals_install();
    char ini[32];
    std::snprintf(ini, sizeof ini, ".%ctolvane.ini", PLAT_SEP);
    config_set(config_read(ini));
    core_options_file(ini);
    log_open();
    log_printf("Tolvane v%s configurable start", version_series());
    DoorOptions link;
    link.telnet = config().telnet;
    door_set_log([](const char* line) { log_printf("%s", line); });
    const char* drop_file = nullptr;
    if (!shell_read_arguments(argc, argv, &link, &drop_file)) {
        std::fputs("tolvane: wrong command line (tolvane --help says how to run it)\n", stderr);
        return EXIT_NO_ARGUMENT;
    }
    if (!drop_file) {
        std::fputs("tolvane: give the path of a DOOR32.SYS drop file (tolvane --help says more)\n", stderr);
        return EXIT_NO_ARGUMENT;
    }
    if (!door_open_with(drop_file, link)) {
        log_printf("door_open failed");
        return EXIT_NO_LINK;
    }
    door_end_start(config().time_limit ? door_minutes_left() : 0, config().idle_minutes);
    rom_scan();
    return EXIT_NORMAL;
}

// What the caller's terminal told and what the door makes of it, for the sysop.
void shell_log_terminal() {
    char line[256];
    term_describe(term_info(), line, sizeof line);
    log_printf("%s", line);
    play_choice_text(line, sizeof line);
    log_printf("%s", line);
}

// Says goodbye and hands the connection back to the BBS. The exit trace brackets
// each step so that a hang or crash on the way out shows where it happened.
void shell_shutdown() {
    shell_farewell(door_end_reason());
    exit_trace("door: door_close begin");
    door_close();
    exit_trace("door: door_close end");
    log_close();
    exit_trace("door: process return");
    plat_stop_signals_done();
}

}  // namespace

int main(int argc, char** argv) {
    // A sysop asking which release this is, or how to run it, gets the answer and
    // nothing else: no settings read, no log written.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", version_text());
            return EXIT_NORMAL;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(SHELL_HELP, stdout);
            return EXIT_NORMAL;
        }
    }
    int code = shell_start(argc, argv);
    if (code != EXIT_NORMAL) return code;
    term_probe();
    shell_log_terminal();
    // Right after the terminal's answers nothing typed can be on its way: the first
    // menu needs no drain, and shows at once.
    int drain = 0;
    if (!term_info().sixel) {
        if (!no_sixel_run()) {
            shell_shutdown();
            return EXIT_NORMAL;
        }
        drain = 1;
    }
    // The menu comes back with the last game chosen selected; a new visit starts
    // at the first entry.
    int last_chosen = -1;
    // Every screen leaves when the door must end; then no other is shown.
    while (!door_end_reason()) {
        OpenGame joined;
        int chosen = menu_run(drain, &joined, last_chosen);
        drain = 1;
        if (chosen == MENU_JOIN) {
            play_join(joined, joined.player2[0] == '\0');
            // The game's end has just drained the keys: the menu shows at once.
            drain = 0;
            continue;
        }
        if (chosen < 0) break;
        last_chosen = chosen;
        // Enter (or 2, opening the game to a second caller) on the how-to-play
        // screen leads into the game; going back shows the menu.
        const int how = howto_run(rom_name(chosen), play_has_saved_state(rom_name(chosen), door_user_name()));
        if (how != HOWTO_BACK) play(rom_name(chosen), how == HOWTO_TWO_PLAYERS, how == HOWTO_CONTINUE);
    }
    shell_shutdown();
    return EXIT_NORMAL;
}
