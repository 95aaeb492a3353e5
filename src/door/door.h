// The door link: the DOOR32.SYS drop file and the caller's socket that the BBS
// hands over. Every byte to and from the caller passes through here; any socket
// failure closes the link for good.
#pragma once

#include <cstddef>

int door_open(const char* path);
void door_close();
int door_connected();
const char* door_user_name();
int door_send(const void* data, size_t length);
int door_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int door_recv(void* buffer, int size, int timeout_ms);
// Back to the state at program start (link closed, name "Player"), for tests that
// open many links in one process.
void door_reset();
