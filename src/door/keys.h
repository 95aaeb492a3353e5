// SPDX-License-Identifier: GPL-2.0-or-later
// The key decoder: bytes from the caller become key codes, with the cursor and
// paging sequences decoded and a lone Esc told apart by an 80 ms wait. Answers the
// terminal sends to the door's queries, and the key press and release reports
// SyncTERM sends while they are on, are taken out of the same bytes and kept
// apart, so that they never reach a screen as keys.
#pragma once

#include <cstdint>

// Key codes: 1 to 255 are received bytes; 0 is no key, -1 a closed link.
enum : int {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_CTRL_L = 12,
    KEY_ENTER = 13,
    KEY_CTRL_Q = 17,
    KEY_CTRL_R = 18,
    KEY_CTRL_S = 19,
    KEY_CTRL_U = 21,
    KEY_ESC = 27,
    KEY_DELETE = 127,  // sent for Backspace by many terminals
    KEY_UP = 1001,
    KEY_DOWN = 1002,
    KEY_RIGHT = 1003,
    KEY_LEFT = 1004,
    KEY_PGUP = 1005,
    KEY_PGDN = 1006,
    KEY_HOME = 1007,
    KEY_END = 1008,
};

inline constexpr int KEY_QUEUE_SIZE = 256;

// Queues what fits of n received bytes (the rest, the last ones, are dropped) and
// takes out every answer they complete.
void key_queue_append(const unsigned char* bytes, int n);
// One decoding step on what is queued; never reads the link. A key, or 0.
int key_poll();
// Reads what the link holds now without waiting, as key_pump does (answers taken
// out), then decodes one key: the key, 0 when none is complete, -1 when the link
// is closed and the queue gives no key.
int key_read_now();
// Wait for the next key: the key, 0 when none came in time, -1 when the link is
// closed and the queue gives no key.
int key_read_frame();  // waits at most about 25 ms
int key_read_menu();   // waits at most about 300 ms
// Throws away keys until about 150 ms pass without one (at once on a closed link).
void key_drain();

// Answers the terminal sends to the door's queries, told apart by their form.
enum KeyAnswerKind : int {
    ANSWER_STATUS = 1,  // ESC [ <n> n: device status report ("ESC [ 0 n" is "terminal OK")
    ANSWER_CURSOR,      // ESC [ <row> ; <column> R: cursor position report
    ANSWER_ATTRIBUTES,  // ESC [ ? ... c: primary device attributes
    ANSWER_CTERM,       // ESC [ = ... c: CTerm's (SyncTERM's) device attributes
    ANSWER_SYNCTERM,    // ESC [ < ... c: SyncTERM's capabilities
    ANSWER_SYNCTERM_QUERY,  // ESC [ = ... n: SyncTERM's answer to an APC query ("ESC [ = 7 ; ... n": a sound
                            // format) or its state report ("ESC [ = 3 ; h ; w n": its cell size)
    ANSWER_CTERM_APC,   // ESC [ = ... - n: CTerm's answer to an APC query ("ESC [ = 1 ; 1 - n": JPEG XL drawn)
    ANSWER_WINDOW,      // ESC [ <n> ; ... t: a window report ("ESC [ 6 ; h ; w t" the cell size in pixels,
                        // "ESC [ 4 ; h ; w t" the text area's)
};

struct KeyAnswer {
    int kind;
    char params[64];  // the parameter bytes after "ESC [", prefix included, without any intermediate; cut to 63
    uint32_t at_ms;   // plat_ticks_ms() when the answer was taken out of the caller's bytes
};

inline constexpr int KEY_ANSWER_QUEUE_SIZE = 16;

// Takes the oldest waiting answer into *out: 1, or 0 when none waits (*out untouched).
// When more answers arrive than the queue holds, the oldest are dropped.
int key_answer_take(KeyAnswer* out);
// Reads what the link holds now, without waiting and only as much as the key queue
// has room for; every complete answer is taken out, keys stay queued for key_poll.
// -1 when the link is closed, otherwise 0.
int key_pump();

// A physical key going down or up, as SyncTERM reports it ("ESC [ = Pk ; ... K" for
// presses, "... k" for releases; Pk is the key's evdev code).
struct KeyEdge {
    int code;  // 0 to KEY_EDGE_CODE_LIMIT - 1
    int down;  // 1 pressed, 0 released
};

inline constexpr int KEY_EDGE_QUEUE_SIZE = 64;
inline constexpr int KEY_EDGE_CODE_LIMIT = 1024;  // evdev codes stay below this
inline constexpr int KEY_EDGE_CODES_MAX = 16;     // a report naming more is garbage, dropped whole

// Takes the oldest waiting edge into *out: 1, or 0 when none waits (*out untouched).
// Edges of one report come in the order it names them; when more arrive than the
// queue holds, the oldest are dropped.
int key_edge_take(KeyEdge* out);

// For tests: what the queue holds, and a fresh start (empty queues, Esc timer stopped).
int key_queue_length();
int key_queue_byte(int index);
void key_reset();
