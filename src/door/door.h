// The door link: the DOOR32.SYS drop file and the caller's socket that the BBS
// hands over. Every byte to and from the caller passes through here; any socket
// failure closes the link for good.
#pragma once

#include <cstddef>

// Reads the drop file at path (or DOOR32.SYS / door32.sys in the folder path) and
// takes over its socket. 0: no usable drop file or socket; the link stays closed
// (the caller's name may already have been read).
int door_open(const char* path);
// Forgets the socket without closing it: it belongs to the BBS.
void door_close();
// 1 while the link is up, 0 once it is closed or has failed.
int door_connected();
// The caller's name from the drop file, "Player" when it gave none; owned here.
const char* door_user_name();
// Sends every byte, waiting while the socket is full. 0 on a closed link or when
// a send fails or makes no progress for 2 seconds; the link is then closed for good.
int door_send(const void* data, size_t length);
// Formats (cut at 8191 bytes) and sends as door_send does, with its result.
int door_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Receives up to size bytes, waiting at most timeout_ms for the first: their
// count, 0 when none came, -1 on a closed link or a failed socket (then closed).
int door_recv(void* buffer, int size, int timeout_ms);
// Back to the state at program start (link closed, name "Player"), for tests that
// open many links in one process.
void door_reset();
