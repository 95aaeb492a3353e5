// SPDX-License-Identifier: GPL-2.0-or-later
// The two plain-text logs in the working directory: the run log tolvane.log, held
// open for the run, and the exit trace tolvane-exit.log, opened for every line so
// that it survives a crash.
#pragma once

// Opens the run log for appending; a failure is not reported, and the next line
// written tries again.
void log_open();
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_close();
void exit_trace(const char* text);
