// SPDX-License-Identifier: GPL-2.0-or-later
// The door program started on a real pseudo-terminal, as a BBS that runs doors on
// standard I/O starts it: stdin and stdout are the terminal's slave side, the
// test holds the master side as the caller's end, and the drop file says -1.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/process.h"
#include "support/test_support.h"

class PtyDoor {
public:
    // Starts the door in dir with a DOOR32.SYS whose line 2 is line_two. With
    // controlling set the terminal is the door's controlling terminal, so that a
    // hang-up also raises SIGHUP in it; without, the door sees only its input end.
    PtyDoor(const TempDir& dir, const std::string& line_two = "-1", const std::string& extra_argument = "",
            bool controlling = true) {
        dir.write("node/DOOR32.SYS", "0\r\n" + line_two + "\r\n38400\r\nTest BBS\r\n1\r\nAda L\r\nAda\r\n10\r\n60\r\n");
        // The terminal starts as a terminal does: cooked, echoing, signal keys on.
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        tcgetattr(slave_, &before_);
        std::string door = child_program("tolvane");
        std::string drop = dir.file("node");
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            if (controlling) ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            close_range(3, ~0u, 0);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            if (extra_argument.empty())
                execl(door.c_str(), door.c_str(), drop.c_str(), static_cast<char*>(nullptr));
            else
                execl(door.c_str(), door.c_str(), extra_argument.c_str(), drop.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The test keeps a slave descriptor of its own, so that the terminal's modes
        // can still be read after the door has ended.
    }
    ~PtyDoor() {
        if (pid_ > 0 && exit_code_ == -2) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        hang_up();
        if (slave_ >= 0) close(slave_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const termios& modes_before() const { return before_; }
    termios modes_now() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }

    // Reads what the door sent until text has come (true) or limit_ms passed.
    bool wait_for(const std::string& text, int limit_ms = 10000) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (received_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > give_up || !read_some(50)) {
                if (std::chrono::steady_clock::now() > give_up) return false;
            }
        }
        return true;
    }
    void type(const std::string& bytes) {
        if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) hang_up();
    }
    // The caller's side goes away: the terminal is hung up.
    void hang_up() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    // The door's exit code, reading what it sends meanwhile; -1 when it is still
    // running after limit_ms (a guard, not a measurement).
    int wait_exit(int limit_ms = 20000) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (exit_code_ == -2) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > give_up) return -1;
            if (!read_some(20)) usleep(20000);
        }
        while (read_some(0)) {
        }
        return exit_code_;
    }
    const std::string& received() const { return received_; }

private:
    bool read_some(int wait_ms) {
        if (master_ < 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) return false;
        char buf[65536];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        received_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    int exit_code_ = -2;
    termios before_{};
    std::string received_;
};

// The terminal's modes compared field by field.
inline bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::string(reinterpret_cast<const char*>(a.c_cc), sizeof a.c_cc) ==
               std::string(reinterpret_cast<const char*>(b.c_cc), sizeof b.c_cc);
}
