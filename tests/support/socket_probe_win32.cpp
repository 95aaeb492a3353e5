// The socket probes on Winsock handles.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "support/socket_probe.h"

namespace {

SOCKET as_socket(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

bool readable_now(SOCKET s) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval none{0, 0};
    return select(0, &readable, nullptr, nullptr, &none) == 1;
}

}  // namespace

int socket_unread(int fd) {
    u_long waiting = 0;
    if (ioctlsocket(as_socket(fd), FIONREAD, &waiting) != 0) return -1;
    return waiting > 64 ? 64 : static_cast<int>(waiting);
}

int socket_send_raw(int fd, const char* data, int length) {
    int n = send(as_socket(fd), data, length, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

void socket_stop_sending(int fd) { shutdown(as_socket(fd), SD_SEND); }

void socket_reset(int fd) {
    linger off{1, 0};
    setsockopt(as_socket(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
    closesocket(as_socket(fd));
}

void socket_close(int fd) { closesocket(as_socket(fd)); }

void socket_drain(int fd) {
    static char buf[1 << 20];
    // The socket may be blocking: receive only what select says is there.
    while (readable_now(as_socket(fd)) && recv(as_socket(fd), buf, sizeof buf, 0) > 0) {
    }
}

int socket_receive(int fd, std::string* into, int limit_ms) {
    // Polls a non-blocking receive rather than waiting in select: 32-bit wine under
    // qemu now and then loses or corrupts a select's completion.
    SOCKET s = as_socket(fd);
    u_long on = 1, off = 0;
    ioctlsocket(s, FIONBIO, &on);
    char buf[4096];
    DWORD start = GetTickCount();
    int result = -1;
    for (;;) {
        int n = recv(s, buf, sizeof buf, 0);
        if (n > 0) into->append(buf, static_cast<size_t>(n));
        if (n >= 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            result = n > 0 ? n : 0;
            break;
        }
        if (GetTickCount() - start >= static_cast<DWORD>(limit_ms)) break;
        Sleep(5);
    }
    ioctlsocket(s, FIONBIO, &off);
    return result;
}

bool socket_wait_writable(int fd, int timeout_ms) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(as_socket(fd), &writable);
    timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, nullptr, &writable, nullptr, &wait) == 1;
}

int socket_second_handle(int fd) {
    WSAPROTOCOL_INFOA info;
    if (WSADuplicateSocketA(as_socket(fd), GetCurrentProcessId(), &info) != 0) std::abort();
    SOCKET copy = WSASocketA(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
    if (copy == INVALID_SOCKET) std::abort();
    return static_cast<int>(copy);
}

NoSocketAtHandleZero::NoSocketAtHandleZero() {}

NoSocketAtHandleZero::~NoSocketAtHandleZero() {}

int file_handle_open(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    // Kernel handles are small numbers even on 64-bit Windows.
    return static_cast<int>(reinterpret_cast<intptr_t>(file));
}

void file_handle_close(int handle) { CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle))); }

long long socket_unsent_setting(int fd) {
    int value = 0;
    int length = sizeof value;
    if (getsockopt(as_socket(fd), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&value), &length) != 0) return -2;
    return value;
}

int socket_no_delay(int fd) {
    int value = 0;  // Winsock may answer in fewer bytes than an int
    int length = sizeof value;
    if (getsockopt(as_socket(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length) != 0) return -2;
    return value != 0;
}

void socket_set_no_delay(int fd, bool on) {
    BOOL value = on ? TRUE : FALSE;
    if (setsockopt(as_socket(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        std::abort();
}

void socket_set_receive_buffer(int fd, int bytes) {
    setsockopt(as_socket(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}
