// SPDX-License-Identifier: GPL-2.0-or-later
// The caller's terminal, asked at the start. The first round goes out in one
// write: the screen size (the cursor moved to 999;999, which every terminal stops
// at its last cell, then a position report asked for), the cell size in pixels and
// the text area's (xterm's window reports; the area over the rows and columns
// stands in for a cell size not told), SyncTERM's own attributes, and last the
// device attributes that every terminal answers. Terminals answer in
// the order they were asked, so the device attributes' answer means every other
// answer that is coming has come: the wait ends there, not at its one-second limit.
// A SyncTERM new enough to answer APC queries is then asked, in a second round
// closed the same way by device attributes asked again, for its cell size
// (pictures drawn by SyncTERM's own commands are placed in pixels), whether it
// draws JPEG XL and, from a later revision, whether its libsndfile reads 8-bit
// FLAC; both rounds share the one second.
#include "door/terminal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "door/keys.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t TERM_WAIT_MS = 1000;
constexpr unsigned TERM_POLL_MS = 5;  // the menu must follow the last answer closely
constexpr int TERM_SOUND_MAJOR = 1;   // SyncTERM plays the APC audio clips from CTerm 1.327
constexpr int TERM_SOUND_MINOR = 327;
constexpr int TERM_JXL_MAJOR = 1;     // and answers the JPEG XL query from CTerm 1.329
constexpr int TERM_JXL_MINOR = 329;
constexpr int TERM_MAX_SIZE = 999;
constexpr int TERM_MIN_CELL = 4;      // pixels a side; outside these is no cell of a text screen
constexpr int TERM_MAX_CELL = 64;
constexpr int TERM_INLINE_MINOR = 329;  // LoadBlob, a clip loaded straight from its command
constexpr int TERM_QUERY_MINOR = 331;   // the libsndfile format query
// libsndfile's numbers for the FLAC container (0x17) and 8-bit signed samples (1).
constexpr int TERM_FLAC_MAJOR = 23;
constexpr int TERM_FLAC_SUBTYPE = 1;

// Cursor saved and put back around the size query, as BBS terminals know it (CSI s, CSI u).
const char TERM_SIZE_QUERY[] = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u";
// The cell size, then the text area, in pixels (CSI 16 t, CSI 14 t).
const char TERM_CELL_QUERIES[] = "\x1b[16t\x1b[14t";
const char TERM_ATTRIBUTE_QUERIES[] = "\x1b[<c\x1b[c";
// CTerm's cell-size report, then SyncTERM's JPEG XL query (APC SyncTERM:Q;JXL ST).
const char TERM_JXL_QUERIES[] = "\x1b[=3n\x1b_SyncTERM:Q;JXL\x1b\\";
const char TERM_FLAC_QUERY[] = "\x1b_SyncTERM:Q;libsndfileFormat;23;1\x1b\\";
// Device attributes again, to close the second round whether SyncTERM answers the rest or not.
const char TERM_ROUND_END[] = "\x1b[c";
// 4 lists sixel (device attributes) or pixel operations (SyncTERM's "ESC [ < 0 ; ... c");
// 8 in SyncTERM's answer lists physical key press and release reports.
constexpr int TERM_PIXELS = 4;
constexpr int TERM_KEY_REPORTS = 8;
// The first number of an "ESC [ = ... n" answer tells which query it answers.
constexpr int TERM_CELL_SIZE_REPORT = 3;  // "ESC [ = 3 ; height ; width n"
constexpr int TERM_FLAC_REPORT = 7;       // "ESC [ = 7 ; 101 ; 23 ; 1 ; 1 n" yes, "... ; 0 n" no
constexpr int TERM_JXL_REPORT = 1;        // "ESC [ = 1 ; 1 - n" yes, "ESC [ = 1 ; 0 - n" no
// The first number of an "ESC [ ... t" window report.
constexpr int TERM_AREA_REPORT = 4;  // "ESC [ 4 ; height ; width t", the text area in pixels
constexpr int TERM_CELL_REPORT = 6;  // "ESC [ 6 ; height ; width t", one cell in pixels
// The FLAC answer's numbers before the last: the query's own reply code and what it asked.
constexpr int TERM_FLAC_ANSWER[] = {TERM_FLAC_REPORT, 101, TERM_FLAC_MAJOR, TERM_FLAC_SUBTYPE};
// "CTerm" as the decimal codes of its letters, before the revision.
constexpr int TERM_CTERM_NAME[] = {67, 84, 101, 114, 109};

constexpr TermInfo TERM_ASSUMED = {0, 1, 0, 0, 0, 25, 80, 0, -1, 0, 0, 0, 0};
TermInfo term_state = TERM_ASSUMED;

// The numbers of an answer's parameters ("?63;1;4" gives 63, 1, 4); the prefix
// character is skipped, an empty parameter counts as 0. Returns how many were read.
int term_numbers(const char* params, int* out, int max) {
    const char* p = params;
    if (*p == '?' || *p == '=' || *p == '<' || *p == '>') ++p;
    int n = 0;
    while (n < max) {
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        out[n++] = value < 0 || value > 99999 ? 0 : static_cast<int>(value);
        p = end;
        if (*p != ';') break;
        ++p;
    }
    return n;
}

// 1 when value follows the first number: 4 is sixel in device attributes (after
// the terminal's class) and pixel operations in SyncTERM's answer (after its 0),
// 8 in SyncTERM's answer its key press and release reports.
int term_lists(const char* params, int value) {
    int numbers[32];
    int n = term_numbers(params, numbers, 32);
    for (int i = 1; i < n; ++i)
        if (numbers[i] == value) return 1;
    return 0;
}

void term_note_cterm(const char* params, TermInfo* info) {
    int numbers[16];
    int n = term_numbers(params, numbers, 16);
    if (n < 5 || std::memcmp(numbers, TERM_CTERM_NAME, sizeof TERM_CTERM_NAME) != 0) return;
    info->syncterm = 1;
    // The revision's dots became semicolons: 1;332 is revision 1.332, compared as numbers.
    info->cterm_major = n > 5 ? numbers[5] : 0;
    info->cterm_minor = n > 6 ? numbers[6] : 0;
}

void term_note_size(const char* params, TermInfo* info) {
    int numbers[2];
    if (term_numbers(params, numbers, 2) != 2) return;
    // A cursor still at 1;1 did not move: the terminal ignored the move, not a 1x1 screen.
    if (numbers[0] < 1 || numbers[1] < 1 || (numbers[0] == 1 && numbers[1] == 1)) return;
    info->rows = numbers[0] > TERM_MAX_SIZE ? TERM_MAX_SIZE : numbers[0];
    info->columns = numbers[1] > TERM_MAX_SIZE ? TERM_MAX_SIZE : numbers[1];
}

int term_cell_side_ok(int pixels) { return pixels >= TERM_MIN_CELL && pixels <= TERM_MAX_CELL; }

void term_set_cell(int height, int width, TermInfo* info) {
    if (!term_cell_side_ok(height) || !term_cell_side_ok(width)) return;
    info->cell_height = height;
    info->cell_width = width;
}

// "=3;height;width": SyncTERM's own cell size.
void term_note_cell(const char* params, TermInfo* info) {
    int numbers[3];
    if (term_numbers(params, numbers, 3) != 3 || numbers[0] != TERM_CELL_SIZE_REPORT) return;
    term_set_cell(numbers[1], numbers[2], info);
}

// "6;height;width" is the cell size itself; "4;height;width", the text area,
// gives one only where no cell size was told, shared out over the rows and
// columns known by then (their answer comes first, as it was asked first).
void term_note_window(const char* params, TermInfo* info) {
    int numbers[4];
    if (term_numbers(params, numbers, 4) != 3) return;
    if (numbers[0] == TERM_CELL_REPORT) term_set_cell(numbers[1], numbers[2], info);
    if (numbers[0] == TERM_AREA_REPORT && info->cell_width == 0)
        term_set_cell(numbers[1] / info->rows, numbers[2] / info->columns, info);
}

// "=7;101;23;1;1" says yes, "=7;101;23;1;0" no; anything else is no answer to our query.
void term_note_flac(const char* params, TermInfo* info) {
    int numbers[8];
    const int n = term_numbers(params, numbers, 8);
    if (n != 5 || std::memcmp(numbers, TERM_FLAC_ANSWER, sizeof TERM_FLAC_ANSWER) != 0) return;
    info->flac = numbers[4] == 1;
}

// An "ESC [ = ... n" answer: the cell size or the FLAC answer, by its first number.
void term_note_query(const char* params, TermInfo* info) {
    int first = 0;
    term_numbers(params, &first, 1);
    if (first == TERM_CELL_SIZE_REPORT) term_note_cell(params, info);
    if (first == TERM_FLAC_REPORT) term_note_flac(params, info);
}

void term_note_jxl(const char* params, TermInfo* info) {
    int numbers[2];
    if (term_numbers(params, numbers, 2) != 2 || numbers[0] != TERM_JXL_REPORT) return;
    if (numbers[1] == 0 || numbers[1] == 1) info->jxl = numbers[1];
}

int term_revision_at_least(const TermInfo& t, int major, int minor) {
    if (!t.syncterm) return 0;
    return t.cterm_major > major || (t.cterm_major == major && t.cterm_minor >= minor);
}

// Reads answers until done() says the wanted one came, the link closes or the time
// since start is up.
template <typename Done>
void term_wait(uint32_t start, Done done) {
    for (;;) {
        if (key_pump() < 0) return;
        KeyAnswer answer;
        bool finished = false;
        while (key_answer_take(&answer))
            if (done(answer)) finished = true;
        if (finished || plat_ticks_ms() - start >= TERM_WAIT_MS) return;
        plat_sleep_ms(TERM_POLL_MS);
    }
}

// The run log's line, a part at a time: each adds ", what" for what the terminal told.
struct TermLine {
    char* out;
    size_t size;
    size_t length;
};

void term_line_add(TermLine* line, const char* fmt, int a = 0, int b = 0) {
    if (line->length + 1 >= line->size) return;
    const int n = std::snprintf(line->out + line->length, line->size - line->length, fmt, a, b);
    if (n > 0) line->length += static_cast<size_t>(n);
    if (line->length >= line->size) line->length = line->size - 1;
}

}  // namespace

void term_describe(const TermInfo& t, char* out, size_t size) {
    if (size == 0) return;
    TermLine line{out, size, 0};
    out[0] = '\0';
    if (!t.answered) {
        term_line_add(&line, "Terminal: no answer (taken as screen %dx%d, sixel, sound)", t.columns, t.rows);
        return;
    }
    if (t.syncterm)
        term_line_add(&line, "Terminal: SyncTERM (CTerm %d.%d)", t.cterm_major, t.cterm_minor);
    else if (t.attributes_class)
        term_line_add(&line, "Terminal: device attributes class %d", t.attributes_class);
    else
        term_line_add(&line, "Terminal: no device attributes");
    term_line_add(&line, ", screen %dx%d", t.columns, t.rows);
    if (t.cell_width) term_line_add(&line, ", cells %dx%d px", t.cell_width, t.cell_height);
    term_line_add(&line, t.sixel ? ", sixel" : ", no sixel");
    if (t.jxl >= 0)
        term_line_add(&line, t.jxl ? ", JPEG XL yes" : ", JPEG XL no");
    else if (term_may_draw_jxl(t))
        term_line_add(&line, ", JPEG XL not answered");
    // Asked only of a revision that has the query; a terminal not asked says nothing here.
    if (term_revision_at_least(t, TERM_SOUND_MAJOR, TERM_QUERY_MINOR))
        term_line_add(&line, t.flac ? ", FLAC yes" : ", FLAC no");
    if (t.key_reports) term_line_add(&line, ", key reports");
}

int term_note_answer(int kind, const char* params, TermInfo* info) {
    info->answered = 1;
    switch (kind) {
    case ANSWER_CURSOR: term_note_size(params, info); return 0;
    case ANSWER_SYNCTERM:
        if (term_lists(params, TERM_PIXELS)) info->sixel = 1;
        if (term_lists(params, TERM_KEY_REPORTS)) info->key_reports = 1;
        return 0;
    case ANSWER_ATTRIBUTES:
        if (term_lists(params, TERM_PIXELS)) info->sixel = 1;
        term_numbers(params, &info->attributes_class, 1);
        return 1;
    case ANSWER_CTERM: term_note_cterm(params, info); return 1;
    case ANSWER_SYNCTERM_QUERY: term_note_query(params, info); return 0;
    case ANSWER_CTERM_APC: term_note_jxl(params, info); return 0;
    case ANSWER_WINDOW: term_note_window(params, info); return 0;
    default: return 0;
    }
}

int term_probe() {
    term_state = TERM_ASSUMED;
    if (!door_printf("%s%s%s", TERM_SIZE_QUERY, TERM_CELL_QUERIES, TERM_ATTRIBUTE_QUERIES)) return 0;
    // Whatever answers, sixel is known only from what it says.
    TermInfo heard = TERM_ASSUMED;
    heard.sixel = 0;
    const uint32_t start = plat_ticks_ms();
    auto note = [&heard](const KeyAnswer& a) { return term_note_answer(a.kind, a.params, &heard) == 1; };
    term_wait(start, note);
    // Asked only once the revision is known.
    if (term_may_draw_jxl(heard) && plat_ticks_ms() - start < TERM_WAIT_MS) {
        const int flac = term_revision_at_least(heard, TERM_SOUND_MAJOR, TERM_QUERY_MINOR);
        if (door_printf("%s%s%s", TERM_JXL_QUERIES, flac ? TERM_FLAC_QUERY : "", TERM_ROUND_END))
            term_wait(start, note);
    }
    if (heard.answered) term_state = heard;
    // Typed before the door showed anything: not meant for the first screen.
    while (key_poll() > 0) {
    }
    return term_state.answered;
}

int term_ask_size() {
    if (!door_printf("%s", TERM_SIZE_QUERY)) return 0;
    int got = 0;
    term_wait(plat_ticks_ms(), [&got](const KeyAnswer& a) {
        if (a.kind != ANSWER_CURSOR) return false;
        term_note_size(a.params, &term_state);
        got = 1;
        return true;
    });
    return got;
}

const TermInfo& term_info() { return term_state; }

int term_plays_sound() {
    if (!term_state.answered) return 1;
    return term_revision_at_least(term_state, TERM_SOUND_MAJOR, TERM_SOUND_MINOR);
}

int term_may_draw_jxl(const TermInfo& info) {
    return term_revision_at_least(info, TERM_JXL_MAJOR, TERM_JXL_MINOR);
}

int term_reports_keys() { return term_state.key_reports; }

int term_reads_flac() { return term_state.flac; }

int term_loads_inline() { return term_revision_at_least(term_state, TERM_SOUND_MAJOR, TERM_INLINE_MINOR); }

void term_reset() { term_state = TERM_ASSUMED; }
