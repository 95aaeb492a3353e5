// SPDX-License-Identifier: GPL-2.0-or-later
// The run log and the exit trace. Every line ends in CR LF, as the door's logs
// always have, whatever the system.
#include "shell/log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

FILE* log_file = nullptr;

}  // namespace

void log_open() {
    if (!log_file) log_file = std::fopen("tolvane.log", "ab");
}

void log_printf(const char* fmt, ...) {
    log_open();
    if (!log_file) return;
    PlatLocalTime t{};
    plat_local_time(&t);
    std::fprintf(log_file, "%02u:%02u:%02u ", t.hour, t.minute, t.second);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(log_file, fmt, args);
    va_end(args);
    std::fputs("\r\n", log_file);
    std::fflush(log_file);
}

void log_close() {
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}

void exit_trace(const char* text) {
    FILE* f = std::fopen("tolvane-exit.log", "ab");
    if (!f) return;
    PlatLocalTime t{};
    plat_local_time(&t);
    std::fprintf(f, "%02u:%02u:%02u.%03u %s\r\n", t.hour, t.minute, t.second, t.millisecond, text);
    std::fflush(f);
    std::fclose(f);
}
