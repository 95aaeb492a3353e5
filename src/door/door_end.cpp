// SPDX-License-Identifier: GPL-2.0-or-later
// Why the door must leave before the caller asks to: the BBS ending it with a
// signal, the caller's time from the drop file running out, or a caller who has
// stopped pressing keys. The clocks run on plat_ticks_ms, so tests drive them
// with the fake clock; the screens and the play loop ask every pass.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "door/door.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t MINUTE_MS = 60000;
constexpr uint32_t IDLE_WARNING_MS = 30000;  // the idle warning comes this long before the end
constexpr int TIME_MARKS[] = {5, 1};         // minutes left at which the caller is warned, falling

int end_reason = DOOR_END_NONE;
bool time_limited = false;
uint32_t time_start_ms = 0;
uint32_t time_limit_ms = 0;
uint32_t idle_limit_ms = 0;  // 0: no idle limit
uint32_t last_key_ms = 0;
int time_marks_given = 0;  // how many of TIME_MARKS were warned about
bool idle_warned = false;
char warning[64];

uint32_t since(uint32_t start_ms) { return plat_ticks_ms() - start_ms; }

// The time warning due now, or nullptr. Marks already passed at the start count
// as one warning, with the minutes as they are.
const char* time_warning() {
    if (!time_limited || time_marks_given == static_cast<int>(std::size(TIME_MARKS))) return nullptr;
    const uint32_t used = since(time_start_ms);
    const uint32_t left = used < time_limit_ms ? time_limit_ms - used : 0;
    bool due = false;
    while (time_marks_given < static_cast<int>(std::size(TIME_MARKS)) &&
           left <= static_cast<uint32_t>(TIME_MARKS[time_marks_given]) * MINUTE_MS) {
        ++time_marks_given;
        due = true;
    }
    if (!due || left == 0) return nullptr;
    const uint32_t minutes = (left + MINUTE_MS - 1) / MINUTE_MS;
    std::snprintf(warning, sizeof warning, minutes == 1 ? "%u minute left" : "%u minutes left",
                  static_cast<unsigned>(minutes));
    return warning;
}

const char* idle_warning() {
    if (idle_limit_ms == 0 || idle_warned || since(last_key_ms) + IDLE_WARNING_MS < idle_limit_ms) return nullptr;
    idle_warned = true;
    return "Still there? Press any key";
}

}  // namespace

int door_end_reason() {
    if (end_reason != DOOR_END_NONE) return end_reason;
    if (plat_stop_signal() != 0)
        end_reason = DOOR_END_SIGNAL;
    else if (time_limited && since(time_start_ms) >= time_limit_ms)
        end_reason = DOOR_END_TIME;
    else if (idle_limit_ms != 0 && since(last_key_ms) >= idle_limit_ms)
        end_reason = DOOR_END_IDLE;
    return end_reason;
}

void door_end_start(int minutes_left, int idle_minutes) {
    end_reason = DOOR_END_NONE;
    time_start_ms = last_key_ms = plat_ticks_ms();
    time_limited = minutes_left > 0;
    time_limit_ms = time_limited ? static_cast<uint32_t>(minutes_left) * MINUTE_MS : 0;
    idle_limit_ms = idle_minutes > 0 ? static_cast<uint32_t>(idle_minutes) * MINUTE_MS : 0;
    time_marks_given = 0;
    idle_warned = false;
}

void door_end_key() {
    last_key_ms = plat_ticks_ms();
    idle_warned = false;
}

const char* door_end_warning() {
    if (door_end_reason() != DOOR_END_NONE) return nullptr;
    if (const char* text = time_warning()) return text;
    return idle_warning();
}

int door_end_warn() {
    const char* text = door_end_warning();
    if (!text) return 0;
    door_printf("\x1b[1;1H\x1b[2K\x1b[1;33m%s\x1b[0m", text);
    return 1;
}
