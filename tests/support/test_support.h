// SPDX-License-Identifier: GPL-2.0-or-later
// Small fixtures shared by the tests: real loopback sockets, temporary folders,
// the fake clock, and opening the door link on a socket as a BBS would.
#pragma once

#include <cstdint>
#include <string>

// A connected TCP pair on 127.0.0.1: door_fd is the door's end, peer_fd the caller's.
struct Loopback {
    int door_fd = -1;
    int peer_fd = -1;
};
Loopback loopback_open();
void loopback_close(Loopback* pair);
// Closes only the caller's end, as a caller who hangs up.
void loopback_close_peer(Loopback* pair);
// Closes the caller's sending side only: the door's next receive sees the end.
void peer_hang_up(int fd);

// Writes a DOOR32.SYS for fd and caller into dir and opens the door link on it,
// with the telnet reader off.
bool door_open_on_socket(int fd, const std::string& dir, const std::string& caller = "Tester");

// Everything the peer receives until nothing more arrives for quiet_ms (real time).
std::string peer_read(int fd, int quiet_ms = 50);
void peer_write(int fd, const std::string& bytes);

// A fresh temporary folder (under /tmp on POSIX), removed with all it holds at the end of its scope.
// With enter set, it is also the working directory for that time.
class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
    std::string old_cwd_;
};

// The platform's fake clock for the time of a scope.
class FakeClock {
public:
    explicit FakeClock(uint32_t start_ms = 1000, uint32_t auto_step_us = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void advance_ms(uint64_t ms);
    uint64_t now_ms() const;
};

// The folder the build wrote its outputs to (for the door binary, fixtures, ROMs).
std::string build_dir();
