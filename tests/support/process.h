// SPDX-License-Identifier: GPL-2.0-or-later
// Starting the real programs (the door, the launcher) from tests, the way a BBS
// starts a door: in a working directory, with one socket inherited.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A started program. The values are the system's own: a process id and file
// descriptors on POSIX, a process handle and pipe handles on Windows; -1 is none.
struct Child {
    intptr_t process = -1;
    intptr_t out = -1;  // reads the child's stdout and stderr, when asked for
    intptr_t in = -1;   // writes to the child's stdin, when asked for
};

// The path of a program the build made, such as "tolvane" (tolvane.exe on Windows).
std::string child_program(const std::string& name);
// Starts argv[0] with the arguments after it in cwd. keep_socket (a socket as the
// loopback fixtures give it) is inherited by the child under its own number; no
// other socket, descriptor or handle is. With capture_output, out reads the
// child's stdout and stderr; with feed_input, in writes to its stdin, which is the
// null device otherwise. process stays -1 when no child could be made (a POSIX
// child that cannot run the program exits with 127). capture_output may also be
// CHILD_STDOUT or CHILD_STDERR: out then reads that one alone, and the other goes
// to the null device.
enum : int { CHILD_STDOUT = 2, CHILD_STDERR = 3 };
Child child_start(const std::vector<std::string>& argv, const std::string& cwd, int keep_socket = -1,
                  int capture_output = 0, bool feed_input = false);
// Waits for the child: its exit code (on POSIX 128 + the signal that ended it), or
// -1 when it was still running after limit_ms (it is then killed). A guard
// against a hung test, not a measurement.
int child_wait(Child* child, int limit_ms = 30000);
// Reads out until the child's output ends.
std::string child_output(Child* child);
