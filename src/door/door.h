// The door link: the DOOR32.SYS drop file and the caller's connection that the BBS
// hands over: a socket, a raw telnet socket or standard input and output. Every
// byte to and from the caller passes through here, and nothing outside this
// module knows which of them it is; any failure closes the link for good.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the caller's connection comes from.
enum DoorLinkChoice : int {
    DOOR_LINK_DROP_FILE = 0,  // line 2 of the drop file: a socket, or -1, 0, empty or no number for stdio
    DOOR_LINK_STDIO,          // standard input and output, whatever line 2 says
    DOOR_LINK_SOCKET,         // the handle given here, whatever line 2 says
};
// Whether the connection speaks telnet: auto is on for a socket when line 1 of
// the drop file says telnet (2).
enum DoorTelnet : int { DOOR_TELNET_AUTO = 0, DOOR_TELNET_ON, DOOR_TELNET_OFF };

struct DoorOptions {
    int link = DOOR_LINK_DROP_FILE;
    uint32_t socket = 0;  // the handle, with DOOR_LINK_SOCKET
    int telnet = DOOR_TELNET_AUTO;
};

// Reads the drop file at path (or DOOR32.SYS in the directory path names) and
// opens the link. 1 when it is open; 0 when the drop file cannot be used or the
// connection it names is not there (the link then stays closed).
int door_open(const char* path);
int door_open_with(const char* path, const DoorOptions& options);
// Closes the link and gives the connection back as the BBS handed it over (a
// terminal returns to the modes it had).
void door_close();
int door_connected();
const char* door_user_name();
// Sends every byte or fails: 0 when the link is closed or fails during the call
// (it is then closed), after 2 seconds without progress.
int door_send(const void* data, size_t length);
int door_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Bytes received (> 0), 0 when nothing came within timeout_ms, -1 when the link is
// closed or fails during the call (it is then closed).
int door_recv(void* buffer, int size, int timeout_ms);
// Back to the state at program start (link closed, name "Player"), for tests that
// open many links in one process.
void door_reset();
