// SPDX-License-Identifier: GPL-2.0-or-later
// The farewell screen and the run log's line that says why the door ended.
#include "shell/farewell.h"

#include <cstdio>

#include "door/door.h"
#include "platform/platform.h"
#include "shell/config.h"
#include "shell/log.h"

namespace {

// Writes the reason to both logs; the line for the caller, "" when none.
const char* farewell_note(int reason) {
    switch (reason) {
    case DOOR_END_SIGNAL: {
        const char* name = plat_stop_signal_name(plat_stop_signal());
        log_printf("Ended by %s", name);
        char trace[80];
        std::snprintf(trace, sizeof trace, "door: ended by %s", name);
        exit_trace(trace);
        return "";
    }
    case DOOR_END_TIME:
        log_printf("Caller's time is up");
        exit_trace("door: caller's time is up");
        return "Your time is up\r\n";
    case DOOR_END_IDLE:
        log_printf("Caller idle for %d minutes", config().idle_minutes);
        exit_trace("door: caller idle");
        return "No key for too long\r\n";
    default:
        // The caller's own way out, or a link that failed.
        if (const char* lost = door_lost_reason()) {
            log_printf("Link lost: %s", lost);
        } else {
            log_printf("Caller left with Ctrl+Q or Q");
        }
        return "";
    }
}

}  // namespace

void shell_farewell(int reason) {
    const char* why = farewell_note(reason);
    door_printf("\x1b[0m\x1b[2J\x1b[H\x1b[?25h%sReturning to BBS...\r\n", why);
}
