// SPDX-License-Identifier: GPL-2.0-or-later
// Starting and waiting for the real programs under test: fork and exec on POSIX.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"

std::string child_program(const std::string& name) { return build_dir() + "/" + name; }

Child child_start(const std::vector<std::string>& argv, const std::string& cwd, int keep_fd,
                  int capture_output, bool feed_input) {
    // Everything from here to exec runs in the child too: no allocation after fork.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (capture_output && pipe(out) != 0) return {};
    if (feed_input && pipe(in) != 0) return {};
    Child child;
    pid_t pid = fork();
    if (pid < 0) return {};
    child.process = pid;
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(feed_input ? in[0] : null_fd, 0);
        if (capture_output) {
            dup2(capture_output == CHILD_STDERR ? null_fd : out[1], 1);
            dup2(capture_output == CHILD_STDOUT ? null_fd : out[1], 2);
        }
        if (keep_fd > 3) close_range(3, static_cast<unsigned>(keep_fd) - 1, 0);
        close_range(static_cast<unsigned>(keep_fd < 3 ? 3 : keep_fd + 1), ~0u, 0);
        if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    if (capture_output) {
        close(out[1]);
        child.out = out[0];
    }
    if (feed_input) {
        close(in[0]);
        child.in = in[1];
    }
    return child;
}

int child_wait(Child* child, int limit_ms) {
    pid_t pid = static_cast<pid_t>(child->process);
    if (pid <= 0) return -1;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            child->process = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child->process = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::string child_output(Child* child) {
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(static_cast<int>(child->out), buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(static_cast<int>(child->out));
    child->out = -1;
    return text;
}
