// The caller's side of a loopback connection on Winsock.
#include <winsock2.h>
#include <windows.h>

#include "support/peer_socket.h"

namespace {

SOCKET as_socket(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

}  // namespace

int peer_receive(int fd, std::string* into, int limit_ms) {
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
