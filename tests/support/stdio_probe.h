// SPDX-License-Identifier: GPL-2.0-or-later
// The door's standard input and output replaced, for a scope, by pipes the test
// holds: the test types into one and reads what the door wrote from the other.
// One implementation per system (stdio_probe_posix.cpp, stdio_probe_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class StdioPipes {
public:
    // terminal: one pseudo-terminal for both instead of two pipes (POSIX only).
    explicit StdioPipes(bool terminal = false);
    ~StdioPipes();
    StdioPipes(const StdioPipes&) = delete;
    StdioPipes& operator=(const StdioPipes&) = delete;
    // What the caller types: bytes for the door's standard input.
    void write(const std::string& bytes);
    // What the door wrote to its standard output, until nothing more comes for quiet_ms.
    std::string read(int quiet_ms = 50);
    // What the door wrote, until size bytes have come or nothing came for quiet_ms.
    std::string read_size(size_t size, int quiet_ms = 5000);
    // The caller's side of the input ends: the door reads the end of input.
    void close_input();

private:
    intptr_t saved_in_ = -1, saved_out_ = -1;  // the real standard input and output
    intptr_t to_door_ = -1, from_door_ = -1;   // the test's ends of the pipes
};

// For its scope, standard input is closed.
class ClosedStdin {
public:
    ClosedStdin();
    ~ClosedStdin();
    ClosedStdin(const ClosedStdin&) = delete;
    ClosedStdin& operator=(const ClosedStdin&) = delete;

private:
    intptr_t saved_ = -1;
};
