// The standard I/O pipes on POSIX descriptors 0 and 1.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/stdio_probe.h"

StdioPipes::StdioPipes() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    std::fflush(stdout);
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(out[1]);
    to_door_ = in[1];
    from_door_ = out[0];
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

std::string StdioPipes::read(int quiet_ms) {
    std::string out;
    char buf[65536];
    for (;;) {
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
