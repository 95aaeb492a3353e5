// The caller's side of a loopback connection on POSIX sockets.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/peer_socket.h"

int peer_receive(int fd, std::string* into, int limit_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return -1;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    into->append(buf, static_cast<size_t>(n));
    return static_cast<int>(n);
}

void loopback_reset_peer(Loopback* pair) {
    if (pair->peer_fd < 0) return;
    linger off{1, 0};
    setsockopt(pair->peer_fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    close(pair->peer_fd);
    pair->peer_fd = -1;
}

void loopback_close_door(Loopback* pair) {
    if (pair->door_fd >= 0) close(pair->door_fd);
    pair->door_fd = -1;
}
