// SPDX-License-Identifier: GPL-2.0-or-later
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
// the drop file says telnet (2), or from the caller's first bytes when they are a
// telnet command (IAC and WILL, WONT, DO, DONT or SB), whatever line 1 says.
enum DoorTelnet : int { DOOR_TELNET_AUTO = 0, DOOR_TELNET_ON, DOOR_TELNET_OFF };

struct DoorOptions {
    int link = DOOR_LINK_DROP_FILE;
    uint32_t socket = 0;  // the handle, with DOOR_LINK_SOCKET
    int telnet = DOOR_TELNET_AUTO;
};

// Reads the drop file at path (or DOOR32.SYS / door32.sys in the folder path) and
// opens the link. 1 when it is open; 0 when the drop file cannot be used or the
// connection it names is not there (the link then stays closed; the caller's name
// may already have been read). door_open_with chooses the connection and telnet.
int door_open(const char* path);
int door_open_with(const char* path, const DoorOptions& options);
// Closes the link and gives the connection back as the BBS handed it over (a
// terminal returns to the modes it had, a socket the options the door changed);
// held output is dropped.
void door_close();
// 1 while the link is up, 0 once it is closed or has failed.
int door_connected();
// The caller's name from the drop file, "Player" when it gave none; owned here.
const char* door_user_name();
// Sends every byte, waiting while the connection is full. 0 on a closed link or when
// a send fails or makes no progress for 2 seconds; the link is then closed for good.
// While waiting is off (see door_set_waiting) it never waits: what the connection
// cannot take now is held and 1 is returned.
int door_send(const void* data, size_t length);
// Formats (cut at 8191 bytes) and sends as door_send does, with its result.
int door_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Receives up to size bytes, waiting at most timeout_ms for the first: their
// count, 0 when none came, -1 on a closed link or a failed connection (then closed).
int door_recv(void* buffer, int size, int timeout_ms);
// The caller's minutes left as line 9 of the drop file gave them at door_open; 0
// when it gives none, or a value that is not a number from 1 to a day's minutes.
int door_minutes_left();

// Where the link's events go, each one line for the run log: how the caller came
// ("Link: socket 7, node 3, 60 minutes left", "Link: telnet on socket 7, ...",
// "Link: standard I/O (--stdio), no time limit (line 9: 99999)") from a
// door_open that succeeds, then a warning about the connection chosen where one is
// due, and telnet found in a caller's first bytes. nullptr (as at the start)
// sends them nowhere.
using DoorLogHook = void (*)(const char* line);
void door_set_log(DoorLogHook log);
// Why the link failed ("the caller hung up", "the caller took no output for 2 s"),
// for the run log; nullptr while it is up and when door_close closed it.
const char* door_lost_reason();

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
// Back to the state at program start (link closed, name "Player", no time or idle
// limit, no reason to end), for tests that open many links in one process.
void door_reset();

// Why the door must leave now. Screens and the play loop check it every pass and leave
// the way Ctrl+Q does (a game saves battery RAM and state first).
enum DoorEnd : int { DOOR_END_NONE = 0, DOOR_END_SIGNAL, DOOR_END_TIME, DOOR_END_IDLE };
// DOOR_END_NONE while the door may go on. Once it gives a reason, it keeps giving
// that one: an ending signal (plat_stop_signal), the caller's time run out, or no
// key for the idle limit.
int door_end_reason();
// Starts the caller's clocks: minutes_left (0: no limit) counts down from now, and
// idle_minutes (0: no limit) from now and again from every key.
void door_end_start(int minutes_left, int idle_minutes);
// A key came from the caller: the idle clock starts again.
void door_end_key();
// The warning due now, each given once ("5 minutes left", "1 minute left", "Still
// there? Press any key" 30 s before the idle limit), or nullptr. The text stays
// valid until the next call.
const char* door_end_warning();
// Sends a due warning where it does not disturb a screen: on row 1, in the play
// screen's message style. Screens call it every pass; 1 when one was sent.
int door_end_warn();
