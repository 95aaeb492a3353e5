// Direct actions on one end of a loopback pair that bypass the door link: what
// waits unread, a raw send, ending or resetting a connection, draining without
// waiting, receiving with a time limit, and a second handle for the same
// connection. One implementation per
// system (socket_probe_posix.cpp, socket_probe_win32.cpp).
#pragma once

#include <string>

// Bytes waiting unread on fd (at most 64 are looked at), without taking them or
// waiting for them; 0 when none wait, -1 when fd is no usable socket.
int socket_unread(int fd);
// One plain send on fd: the bytes sent, or -1. Never raises SIGPIPE.
int socket_send_raw(int fd, const char* data, int length);
// Ends fd's sending side: its peer's next receive sees the end of the stream.
void socket_stop_sending(int fd);
// Closes fd so that its peer sees a reset rather than an orderly end.
void socket_reset(int fd);
// Closes a socket taken from loopback_open or socket_second_handle.
void socket_close(int fd);
// Takes everything that waits on fd without waiting for more.
void socket_drain(int fd);
// Waits up to limit_ms for bytes on fd and appends what one receive brings:
// their count, 0 when the stream has ended (or failed), -1 when nothing came in
// time.
int socket_receive(int fd, std::string* into, int limit_ms);
// Waits in real time until fd can take more bytes; false when timeout_ms passed.
bool socket_wait_writable(int fd, int timeout_ms);
// The setting that bounds what fd keeps unsent (TCP_NOTSENT_LOWAT on POSIX, the
// send buffer size on Windows), as the system reports it; -2 when it cannot.
long long socket_unsent_setting(int fd);
// Whether fd sends small writes at once (TCP_NODELAY): 1 on, 0 off, -2 when the
// system will not say; and setting it, as a BBS may have before handing fd over.
int socket_no_delay(int fd);
void socket_set_no_delay(int fd, bool on);
// Sets fd's receive buffer (SO_RCVBUF), so that a caller who stops reading backs
// the link up soon.
void socket_set_receive_buffer(int fd, int bytes);
// A second handle number for fd's connection, as a BBS may hand over a copy of
// the socket it accepted; close it with socket_close.
int socket_second_handle(int fd);

// For its scope, handle 0 is no socket: on POSIX standard input is moved aside
// for /dev/null, whatever the test runner left there; on Windows no socket ever
// has handle 0.
class NoSocketAtHandleZero {
public:
    NoSocketAtHandleZero();
    ~NoSocketAtHandleZero();
    NoSocketAtHandleZero(const NoSocketAtHandleZero&) = delete;
    NoSocketAtHandleZero& operator=(const NoSocketAtHandleZero&) = delete;

private:
    int saved_ = -1;
};

// Opens an existing file and gives its handle number (a descriptor on POSIX, a
// file HANDLE on Windows): a handle that is no socket. Close with file_handle_close.
int file_handle_open(const std::string& path);
void file_handle_close(int handle);
