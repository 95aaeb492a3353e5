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
// The caller's minutes left as line 9 of the drop file gave them at door_open; 0
// when it gives none, or a value that is not a number from 1 to a day's minutes.
int door_minutes_left();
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
