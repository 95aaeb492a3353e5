// The caller's side of a loopback connection on Winsock.
#include <winsock2.h>

#include "support/peer_socket.h"

namespace {

SOCKET as_socket(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

}  // namespace

int peer_receive(int fd, std::string* into, int limit_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(as_socket(fd), &readable);
    timeval wait{limit_ms / 1000, (limit_ms % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return -1;
    char buf[4096];
    int n = recv(as_socket(fd), buf, sizeof buf, 0);
    if (n <= 0) return 0;
    into->append(buf, static_cast<size_t>(n));
    return n;
}

void loopback_reset_peer(Loopback* pair) {
    if (pair->peer_fd < 0) return;
    linger off{1, 0};
    setsockopt(as_socket(pair->peer_fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
    closesocket(as_socket(pair->peer_fd));
    pair->peer_fd = -1;
}

void loopback_close_door(Loopback* pair) {
    if (pair->door_fd >= 0) closesocket(as_socket(pair->door_fd));
    pair->door_fd = -1;
}
