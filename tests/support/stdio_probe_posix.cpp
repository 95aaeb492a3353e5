// SPDX-License-Identifier: GPL-2.0-or-later
// The standard I/O pipes, or a pseudo-terminal, on POSIX descriptors 0 and 1.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/stdio_probe.h"

StdioPipes::StdioPipes(bool terminal) {
    int door_in, door_out;
    if (terminal) {
        int caller = posix_openpt(O_RDWR | O_NOCTTY);
        if (caller < 0 || grantpt(caller) != 0 || unlockpt(caller) != 0) std::abort();
        door_in = open(ptsname(caller), O_RDWR | O_NOCTTY);
        if (door_in < 0) std::abort();
        door_out = dup(door_in);
        to_door_ = caller;
        from_door_ = dup(caller);
    } else {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        door_in = in[0];
        door_out = out[1];
        to_door_ = in[1];
        from_door_ = out[0];
    }
    std::fflush(stdout);
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    dup2(door_in, 0);
    dup2(door_out, 1);
    close(door_in);
    close(door_out);
}

StdioPipes::~StdioPipes() {
    std::fflush(stdout);
    dup2(static_cast<int>(saved_in_), 0);
    dup2(static_cast<int>(saved_out_), 1);
    close(static_cast<int>(saved_in_));
    close(static_cast<int>(saved_out_));
    close_input();
    close(static_cast<int>(from_door_));
}

void StdioPipes::write(const std::string& bytes) {
    if (::write(static_cast<int>(to_door_), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
}

std::string StdioPipes::read(int quiet_ms) { return read_size(SIZE_MAX, quiet_ms); }

std::string StdioPipes::read_size(size_t size, int quiet_ms) {
    std::string out;
    char buf[65536];
    while (out.size() < size) {
        pollfd p{static_cast<int>(from_door_), POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        ssize_t n = ::read(static_cast<int>(from_door_), buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void StdioPipes::close_input() {
    if (to_door_ >= 0) close(static_cast<int>(to_door_));
    to_door_ = -1;
}

ClosedStdin::ClosedStdin() {
    saved_ = dup(0);
    close(0);
}

ClosedStdin::~ClosedStdin() {
    dup2(static_cast<int>(saved_), 0);
    close(static_cast<int>(saved_));
}
