// SPDX-License-Identifier: GPL-2.0-or-later
// The shared fixtures' Windows parts: loopback sockets through Winsock and
// temporary folders under the user's temporary directory.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"
#include "support/test_support_system.h"

namespace {

SOCKET as_socket(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

}  // namespace

Loopback loopback_open() {
    if (!plat_net_startup()) std::abort();
    Loopback pair;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        std::abort();
    SOCKET peer = socket(AF_INET, SOCK_STREAM, 0);
    // Connect without blocking and wait in select: wine's blocking connect now
    // and then never returns under qemu.
    u_long on = 1, off = 0;
    ioctlsocket(peer, FIONBIO, &on);
    if (connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) std::abort();
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(peer, &writable);
        timeval wait{10, 0};
        if (select(0, nullptr, &writable, nullptr, &wait) != 1) std::abort();
    }
    ioctlsocket(peer, FIONBIO, &off);
    SOCKET door = accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (door == INVALID_SOCKET) std::abort();
    // Small writes on either end must not wait on Nagle's algorithm for an ACK.
    BOOL one = TRUE;
    setsockopt(door, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // Socket handles are small numbers even on 64-bit Windows.
    pair.door_fd = static_cast<int>(door);
    pair.peer_fd = static_cast<int>(peer);
    return pair;
}

void loopback_close(Loopback* pair) {
    if (pair->door_fd >= 0) closesocket(as_socket(pair->door_fd));
    loopback_close_peer(pair);
    pair->door_fd = -1;
}

void loopback_close_peer(Loopback* pair) {
    if (pair->peer_fd >= 0) closesocket(as_socket(pair->peer_fd));
    pair->peer_fd = -1;
}

std::string peer_read(int fd, int quiet_ms) {
    std::string out;
    char buf[65536];
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(as_socket(fd), &readable);
        timeval wait{quiet_ms / 1000, (quiet_ms % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
        int n = recv(as_socket(fd), buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void peer_write(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int n = send(as_socket(fd), bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}

void peer_hang_up(int fd) { shutdown(as_socket(fd), SD_SEND); }

std::string temp_dir_create() {
    char base[MAX_PATH];
    DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n >= sizeof base) std::abort();
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char path[MAX_PATH + 64];
        std::snprintf(path, sizeof path, "%stolvane-test-%lu-%u-%lu", base, GetCurrentProcessId(), ++counter,
                      GetTickCount());
        if (CreateDirectoryA(path, nullptr)) return path;
    }
    std::abort();
}
