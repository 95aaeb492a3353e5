// SPDX-License-Identifier: GPL-2.0-or-later
// The key decoder. Received bytes wait in a small queue; one decoding step turns
// the front of the queue into a key code: a plain byte, Esc, or a cursor or paging
// sequence. A lone Esc is told apart from the start of a sequence by waiting 80 ms
// for more bytes. The read operations add waiting on the caller's socket, in
// slices of at most 20 ms so that the Esc limit and their budgets are kept.
// Terminal answers (status, cursor, attribute, window and CTerm state reports)
// and SyncTERM's key press and release reports are taken out as soon as their
// last byte is queued, wherever they sit among keys; an unfinished one waits at
// the front like any unfinished sequence, so keys never overtake it. A report
// broken off by a control byte, or too long for the queue, is dropped alone: the
// keys around it still come out, since a caller plays through them.
#include "door/keys.h"

#include <cstdint>
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"

namespace {

constexpr unsigned char KEY_CSI = '[';
constexpr uint32_t KEY_ESC_WAIT_MS = 80;
constexpr uint32_t KEY_FRAME_BUDGET_MS = 25;
constexpr uint32_t KEY_MENU_BUDGET_MS = 300;
constexpr uint32_t KEY_WAIT_SLICE_MS = 20;
constexpr uint32_t KEY_DRAIN_QUIET_MS = 150;

unsigned char key_queue[KEY_QUEUE_SIZE];
int key_length = 0;
// A separate flag, so that a timer started at tick 0 still counts as running.
bool esc_timer_running = false;
uint32_t esc_timer_start = 0;

KeyAnswer answers[KEY_ANSWER_QUEUE_SIZE];
int answer_first = 0;
int answer_count = 0;

KeyEdge edges[KEY_EDGE_QUEUE_SIZE];
int edge_first = 0;
int edge_count = 0;
// A report too long for the queue was given up: the digits and semicolons of its
// rest, and its final K or k, are dropped as they come.
bool report_tail = false;

void key_take(int n) {
    std::memmove(key_queue, key_queue + n, static_cast<size_t>(key_length - n));
    key_length -= n;
}

// Takes the bytes from index from up to (not including) index to out of the queue.
void key_cut(int from, int to) {
    std::memmove(key_queue + from, key_queue + to, static_cast<size_t>(key_length - to));
    key_length -= to - from;
}

void esc_timer_stop() { esc_timer_running = false; }

bool is_parameter_byte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }

bool is_intermediate_byte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }

bool is_control_byte(unsigned char b) { return b < 0x20 || b >= 0x7F; }

bool is_report_byte(unsigned char b) { return (b >= '0' && b <= '9') || b == ';'; }

// "ESC [ = Pk ; ... K" or "... k": SyncTERM's report of keys going down or up.
bool is_key_report(const unsigned char* params, int length, unsigned char intermediate, unsigned char final) {
    return length > 0 && params[0] == '=' && intermediate == 0 && (final == 'K' || final == 'k');
}

void edge_keep(int code, int down) {
    if (edge_count == KEY_EDGE_QUEUE_SIZE) {
        edge_first = (edge_first + 1) % KEY_EDGE_QUEUE_SIZE;
        --edge_count;
    }
    edges[(edge_first + edge_count) % KEY_EDGE_QUEUE_SIZE] = KeyEdge{code, down};
    ++edge_count;
}

// The codes of a report's parameters ("=45;103"), each a number below
// KEY_EDGE_CODE_LIMIT and at most KEY_EDGE_CODES_MAX of them: their count, or 0
// when the report is malformed (an empty code, another byte, too big, too many).
int report_codes(const unsigned char* params, int length, int* codes) {
    int n = 0;
    int i = 1;  // after the '='
    for (;;) {
        if (n == KEY_EDGE_CODES_MAX || i == length || params[i] < '0' || params[i] > '9') return 0;
        int value = 0;
        for (; i < length && params[i] >= '0' && params[i] <= '9'; ++i) {
            value = value * 10 + (params[i] - '0');
            if (value >= KEY_EDGE_CODE_LIMIT) return 0;
        }
        codes[n++] = value;
        if (i == length) return n;
        if (params[i++] != ';') return 0;
    }
}

// A whole report's edges, or none of a malformed one. A key edge is the caller at
// the keyboard as much as a key is.
void report_keep(const unsigned char* params, int length, unsigned char final) {
    int codes[KEY_EDGE_CODES_MAX];
    const int n = report_codes(params, length, codes);
    for (int k = 0; k < n; ++k) edge_keep(codes[k], final == 'K');
    if (n > 0) door_end_key();
}

// The kind of answer "ESC [ params intermediate final" is (intermediate 0 when
// there is none), or 0 when it is none (a key, or a sequence this door never asked for).
int answer_kind(const unsigned char* params, int length, unsigned char intermediate, unsigned char final) {
    const unsigned char prefix = length > 0 ? params[0] : 0;
    if (prefix == '=' && final == 'n') {
        if (intermediate == 0) return ANSWER_SYNCTERM_QUERY;
        if (intermediate == '-') return ANSWER_CTERM_APC;
        return 0;
    }
    if (intermediate != 0) return 0;
    if (final == 'c') {
        if (prefix == '?') return ANSWER_ATTRIBUTES;
        if (prefix == '=') return ANSWER_CTERM;
        if (prefix == '<') return ANSWER_SYNCTERM;
        return 0;
    }
    if (prefix == '?' || prefix == '=' || prefix == '<' || prefix == '>') return 0;
    if (final == 'n' && length > 0) return ANSWER_STATUS;
    if (final == 't' && length > 0) return ANSWER_WINDOW;
    // A modified F3 looks the same as a report of row 1; the door uses no F3.
    if (final == 'R' && std::memchr(params, ';', static_cast<size_t>(length))) return ANSWER_CURSOR;
    return 0;
}

void answer_keep(int kind, const unsigned char* params, int length) {
    if (answer_count == KEY_ANSWER_QUEUE_SIZE) {
        answer_first = (answer_first + 1) % KEY_ANSWER_QUEUE_SIZE;
        --answer_count;
    }
    KeyAnswer& a = answers[(answer_first + answer_count) % KEY_ANSWER_QUEUE_SIZE];
    ++answer_count;
    a.kind = kind;
    const int kept = length < static_cast<int>(sizeof a.params) ? length : static_cast<int>(sizeof a.params) - 1;
    std::memcpy(a.params, params, static_cast<size_t>(kept));
    a.params[kept] = '\0';
    a.at_ms = plat_ticks_ms();
}

// Takes every complete answer out of the queue. Scanning stops at an unfinished
// sequence: everything after it is its parameters so far.
void answers_take_out() {
    int i = 0;
    while (i + 1 < key_length) {
        if (key_queue[i] != KEY_ESC || key_queue[i + 1] != KEY_CSI) {
            ++i;
            continue;
        }
        int end = i + 2;
        while (end < key_length && is_parameter_byte(key_queue[end])) ++end;
        const int length = end - i - 2;
        unsigned char intermediate = 0;
        int intermediates = 0;
        while (end < key_length && is_intermediate_byte(key_queue[end])) {
            intermediate = key_queue[end++];
            ++intermediates;
        }
        if (end == key_length) return;
        const unsigned char* params = key_queue + i + 2;
        // CTerm's answers and reports never hold a control byte: one broken off by
        // it is dropped, and the control byte (a key, or the next Esc) stays.
        if (length > 0 && params[0] == '=' && is_control_byte(key_queue[end])) {
            key_cut(i, end);
            if (i == 0) esc_timer_stop();
            continue;
        }
        const unsigned char last = key_queue[end];
        // One intermediate byte is the most an answer has.
        const int kind = intermediates > 1 ? 0 : answer_kind(params, length, intermediate, last);
        const bool report = is_key_report(params, length, intermediate, last);
        if (kind == 0 && !report) {
            i = end;
            continue;
        }
        if (report) report_keep(params, length, last);
        else answer_keep(kind, params, length);
        key_cut(i, end + 1);
        // The Esc the lone-Esc timer was running for was this answer's own.
        if (i == 0) esc_timer_stop();
    }
}

// An Esc, or Esc [, with nothing after it yet: a key only once 80 ms have passed.
int key_lone_esc() {
    uint32_t now = plat_ticks_ms();
    if (!esc_timer_running) {
        esc_timer_running = true;
        esc_timer_start = now;
    }
    if (now - esc_timer_start < KEY_ESC_WAIT_MS) return 0;
    key_take(1);
    esc_timer_stop();
    return KEY_ESC;
}

// Drops a sequence this decoder does not know, up to its final byte (64 to 126).
int key_skip_sequence() {
    for (int i = 2; i < key_length; ++i) {
        if (key_queue[i] >= 64 && key_queue[i] <= 126) {
            key_take(i + 1);
            return 0;
        }
    }
    // Unfinished. When it fills the whole queue its final byte can never get in,
    // and nothing behind it ever would: give it up so that later keys work again.
    if (key_length == KEY_QUEUE_SIZE) {
        // A key report of hundreds of codes: its rest must not come out as keys.
        report_tail = key_queue[2] == '=';
        for (int i = 3; i < key_length && report_tail; ++i) report_tail = is_report_byte(key_queue[i]);
        key_take(key_length);
    }
    return 0;
}

int key_decode_front() {
    if (key_length == 0) return 0;
    if (key_queue[0] != KEY_ESC) {
        int byte = key_queue[0];
        key_take(1);
        esc_timer_stop();
        return byte;
    }
    if (key_length == 1) return key_lone_esc();
    if (key_queue[1] != KEY_CSI) {
        key_take(1);
        esc_timer_stop();
        return KEY_ESC;
    }
    if (key_length == 2) return key_lone_esc();
    esc_timer_stop();
    int code = 0;
    switch (key_queue[2]) {
    case 'A': code = KEY_UP; break;
    case 'B': code = KEY_DOWN; break;
    case 'C': code = KEY_RIGHT; break;
    case 'D': code = KEY_LEFT; break;
    case 'F':
    case 'K': code = KEY_END; break;  // SyncTERM sends Esc [ K for End
    case 'H': code = KEY_HOME; break;
    case 'U': code = KEY_PGDN; break;
    case 'V': code = KEY_PGUP; break;
    case '5':
    case '6':
        if (key_length == 3) return 0;  // wait for the tilde
        if (key_queue[3] != '~') return key_skip_sequence();
        code = key_queue[2] == '5' ? KEY_PGUP : KEY_PGDN;
        key_take(4);
        return code;
    default: return key_skip_sequence();
    }
    key_take(3);
    return code;
}

// Every key the caller presses, wherever it is read, starts the idle clock again.
int key_decode() {
    const int key = key_decode_front();
    if (key > 0) door_end_key();
    return key;
}

int key_read(uint32_t budget_ms) {
    uint32_t start = plat_ticks_ms();
    for (;;) {
        int key = key_decode();
        if (key != 0) return key;
        if (!door_connected()) return -1;
        uint32_t elapsed = plat_ticks_ms() - start;
        if (elapsed >= budget_ms) return key_decode();
        uint32_t wait = budget_ms - elapsed;
        if (wait > KEY_WAIT_SLICE_MS) wait = KEY_WAIT_SLICE_MS;
        unsigned char bytes[64];
        int n = door_recv(bytes, sizeof bytes, static_cast<int>(wait));
        if (n < 0) return -1;
        if (n == 0) {
            if (plat_ticks_ms() - start >= budget_ms) return key_decode();
            continue;
        }
        key_queue_append(bytes, n);
    }
}

}  // namespace

void key_queue_append(const unsigned char* bytes, int n) {
    while (report_tail && n > 0) {
        if (!is_report_byte(bytes[0])) {
            report_tail = false;
            if (bytes[0] != 'K' && bytes[0] != 'k') break;
        }
        ++bytes;
        --n;
    }
    int room = KEY_QUEUE_SIZE - key_length;
    if (n > room) n = room;
    if (n <= 0) return;
    std::memcpy(key_queue + key_length, bytes, static_cast<size_t>(n));
    key_length += n;
    answers_take_out();
}

int key_answer_take(KeyAnswer* out) {
    if (answer_count == 0) return 0;
    *out = answers[answer_first];
    answer_first = (answer_first + 1) % KEY_ANSWER_QUEUE_SIZE;
    --answer_count;
    return 1;
}

int key_edge_take(KeyEdge* out) {
    if (edge_count == 0) return 0;
    *out = edges[edge_first];
    edge_first = (edge_first + 1) % KEY_EDGE_QUEUE_SIZE;
    --edge_count;
    return 1;
}

int key_pump() {
    for (;;) {
        if (!door_connected()) return -1;
        const int room = KEY_QUEUE_SIZE - key_length;
        if (room <= 0) return 0;
        unsigned char bytes[64];
        const int n = door_recv(bytes, room < static_cast<int>(sizeof bytes) ? room : static_cast<int>(sizeof bytes), 0);
        if (n < 0) return -1;
        if (n == 0) return 0;
        key_queue_append(bytes, n);
    }
}

int key_poll() { return key_decode(); }

int key_read_now() {
    const int pumped = key_pump();
    // Nothing new may still give a key: a lone Esc that has waited long enough.
    const int key = key_decode();
    if (key != 0) return key;
    return pumped < 0 ? -1 : 0;
}

int key_read_frame() { return key_read(KEY_FRAME_BUDGET_MS); }

int key_read_menu() { return key_read(KEY_MENU_BUDGET_MS); }

void key_drain() {
    // Counted in frame-read budgets rather than measured, so that a closed link,
    // whose reads return at once, ends the drain at once too.
    uint32_t quiet_ms = 0;
    while (quiet_ms < KEY_DRAIN_QUIET_MS)
        quiet_ms = key_read_frame() > 0 ? 0 : quiet_ms + KEY_FRAME_BUDGET_MS;
}

int key_queue_length() { return key_length; }

int key_queue_byte(int index) { return index >= 0 && index < key_length ? key_queue[index] : -1; }

void key_reset() {
    key_length = 0;
    answer_first = 0;
    answer_count = 0;
    edge_first = 0;
    edge_count = 0;
    report_tail = false;
    esc_timer_stop();
}
