// The socket probes on POSIX descriptors.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/socket_probe.h"

int socket_unread(int fd) {
    char buf[64];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<int>(n);
}

int socket_send_raw(int fd, const char* data, int length) {
    return static_cast<int>(send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL));
}

void socket_stop_sending(int fd) { shutdown(fd, SHUT_WR); }

void socket_reset(int fd) {
    linger off{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    close(fd);
}

void socket_close(int fd) { close(fd); }

void socket_drain(int fd) {
    static char buf[1 << 20];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

int socket_receive(int fd, std::string* into, int limit_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return -1;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    into->append(buf, static_cast<size_t>(n));
    return static_cast<int>(n);
}

bool socket_wait_writable(int fd, int timeout_ms) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

int socket_second_handle(int fd) {
    int copy = dup(fd);
    if (copy < 0) std::abort();
    return copy;
}

NoSocketAtHandleZero::NoSocketAtHandleZero() {
    saved_ = dup(0);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    close(null_fd);
}

NoSocketAtHandleZero::~NoSocketAtHandleZero() {
    dup2(saved_, 0);
    close(saved_);
}

int file_handle_open(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    return fd;
}

void file_handle_close(int handle) { close(handle); }

long long socket_unsent_setting(int fd) {
    unsigned value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, &length) != 0) return -2;
    return value;
}

int socket_no_delay(int fd) {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return -2;
    return value != 0;
}

void socket_set_no_delay(int fd, bool on) {
    int value = on;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) std::abort();
}

void socket_set_receive_buffer(int fd, int bytes) { setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }
