// The door link: the DOOR32.SYS drop file and the caller's socket that the BBS
// hands over. Every byte to and from the caller passes through here; any socket
// failure closes the link for good.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the link on the socket the drop file at path (or in the folder path)
// names: 1 when open, 0 when not (the link then stays closed).
int door_open(const char* path);
// Forgets the link and puts back what the door changed on the socket; the socket
// itself stays open for the BBS.
void door_close();
int door_connected();
const char* door_user_name();
// Sends length bytes: 1 when they are all on their way, 0 when the link is closed
// or failed during the call (it is then closed for good). While the door waits
// (the start), the call returns once every byte is out and fails after 2 s without
// progress; see door_set_waiting for the game.
int door_send(const void* data, size_t length);
int door_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Reads at most size bytes, waiting at most timeout_ms: the count, 0 when nothing
// came, -1 when the link is closed or failed.
int door_recv(void* buffer, int size, int timeout_ms);

// With waiting off (during a game) door_send never waits: what the link cannot
// take now is held, in order, and goes out from door_pump. Turning waiting back on
// leaves the held bytes for the next door_send to push out first.
void door_set_waiting(int on);
// Writes what the link takes of the held output now, without waiting. A link that
// has output waiting and moves none of it for DOOR_SILENT_LINK_MS counts as gone.
// 0 when the link is closed.
int door_pump();
// Bytes on their way but not yet on the wire: held by the door plus what the
// system still holds unsent.
size_t door_unsent();
// Waits until the caller's input arrives, the held output has room to move, or
// plat_counter() reaches until: 1 when the link is ready, 0 when the time came,
// -1 when the link is closed.
int door_wait(int64_t until);

// How long a link may leave waiting output unmoved during a game before the
// caller counts as gone: long enough for a terminal's menu or a stalled network.
inline constexpr uint32_t DOOR_SILENT_LINK_MS = 180000;
// Back to the state at program start (link closed, name "Player"), for tests that
// open many links in one process.
void door_reset();
