// SPDX-License-Identifier: GPL-2.0-or-later
// The shared fixtures' POSIX parts: loopback sockets and temporary folders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"
#include "support/test_support_system.h"

Loopback loopback_open() {
    Loopback pair;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        std::abort();
    pair.peer_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(pair.peer_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    pair.door_fd = accept(listener, nullptr, nullptr);
    close(listener);
    // Small writes on either end must not wait on Nagle's algorithm for an ACK.
    int one = 1;
    setsockopt(pair.door_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(pair.peer_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return pair;
}

void loopback_close(Loopback* pair) {
    if (pair->door_fd >= 0) close(pair->door_fd);
    if (pair->peer_fd >= 0) close(pair->peer_fd);
    pair->door_fd = pair->peer_fd = -1;
}

std::string peer_read(int fd, int quiet_ms) {
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void peer_write(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}


void loopback_close_peer(Loopback* pair) {
    if (pair->peer_fd >= 0) close(pair->peer_fd);
    pair->peer_fd = -1;
}

void peer_hang_up(int fd) { shutdown(fd, SHUT_WR); }

std::string temp_dir_create() {
    char tmpl[] = "/tmp/tolvane-test-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return tmpl;
}
