// Starting the real programs (the door, the launcher) from tests, the way a BBS
// starts a door: in a working directory, with one descriptor inherited.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct Child {
    pid_t pid = -1;
    int out_fd = -1;  // the child's stdout and stderr, when asked for
    int in_fd = -1;   // the child's stdin, when asked for
};

// Starts argv[0] with the arguments after it in cwd. keep_fd stays open in the
// child under its own number (every other descriptor above 2 is closed). With
// capture_output, out_fd reads the child's stdout and stderr; with feed_input,
// in_fd writes to its stdin, which is /dev/null otherwise.
Child child_start(const std::vector<std::string>& argv, const std::string& cwd, int keep_fd = -1,
                  bool capture_output = false, bool feed_input = false);
// Waits for the child: its exit code, 128 + the signal that ended it, or -1 when it
// was still running after limit_ms (it is then killed). A guard against a hung
// test, not a measurement.
int child_wait(Child* child, int limit_ms = 30000);
// Reads out_fd until the child's output ends.
std::string child_output(Child* child);
