// The caller's terminal, asked at the start. Three queries go out in one write:
// the screen size (the cursor moved to 999;999, which every terminal stops at its
// last cell, then a position report asked for), SyncTERM's own attributes, and
// last the device attributes that every terminal answers. Terminals answer in
// the order they were asked, so the device attributes' answer means every other
// answer that is coming has come: the wait ends there, not at its one-second limit.
// A SyncTERM that may draw JPEG XL is then asked, within the same second, for its
// cell size (pictures drawn by SyncTERM's own commands are placed in pixels) and,
// last, whether it draws JPEG XL: that answer ends the second wait.
#include "door/terminal.h"

#include <cstdint>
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
constexpr int TERM_MAX_CELL = 64;     // pixels; larger is no cell of a text screen

// Cursor saved and put back around the size query, as BBS terminals know it (CSI s, CSI u).
const char TERM_SIZE_QUERY[] = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u";
const char TERM_ATTRIBUTE_QUERIES[] = "\x1b[<c\x1b[c";
// CTerm's cell-size report, then SyncTERM's JPEG XL query (APC SyncTERM:Q;JXL ST).
const char TERM_JXL_QUERIES[] = "\x1b[=3n\x1b_SyncTERM:Q;JXL\x1b\\";
constexpr int TERM_CELL_SIZE_REPORT = 3;  // "ESC [ = 3 ; height ; width n"
constexpr int TERM_JXL_REPORT = 1;        // "ESC [ = 1 ; 1 - n" yes, "ESC [ = 1 ; 0 - n" no
// "CTerm" as the decimal codes of its letters, before the revision.
constexpr int TERM_CTERM_NAME[] = {67, 84, 101, 114, 109};

constexpr TermInfo TERM_ASSUMED = {0, 1, 0, 0, 0, 25, 80, -1, 0, 0};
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

// 1 when a 4 follows the first number: sixel in device attributes (after the
// terminal's class) and pixel operations in SyncTERM's answer (after its 0).
int term_lists_four(const char* params) {
    int numbers[32];
    int n = term_numbers(params, numbers, 32);
    for (int i = 1; i < n; ++i)
        if (numbers[i] == 4) return 1;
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

void term_note_cell(const char* params, TermInfo* info) {
    int numbers[3];
    if (term_numbers(params, numbers, 3) != 3 || numbers[0] != TERM_CELL_SIZE_REPORT) return;
    if (numbers[1] < 1 || numbers[1] > TERM_MAX_CELL || numbers[2] < 1 || numbers[2] > TERM_MAX_CELL) return;
    info->cell_height = numbers[1];
    info->cell_width = numbers[2];
}

void term_note_jxl(const char* params, TermInfo* info) {
    int numbers[2];
    if (term_numbers(params, numbers, 2) != 2 || numbers[0] != TERM_JXL_REPORT) return;
    if (numbers[1] == 0 || numbers[1] == 1) info->jxl = numbers[1];
}

int term_revision_at_least(const TermInfo& t, int major, int minor) {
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

}  // namespace

int term_note_answer(int kind, const char* params, TermInfo* info) {
    info->answered = 1;
    switch (kind) {
    case ANSWER_CURSOR: term_note_size(params, info); return 0;
    case ANSWER_SYNCTERM:
        if (term_lists_four(params)) info->sixel = 1;
        return 0;
    case ANSWER_ATTRIBUTES:
        if (term_lists_four(params)) info->sixel = 1;
        return 1;
    case ANSWER_CTERM: term_note_cterm(params, info); return 1;
    case ANSWER_CTERM_STATE: term_note_cell(params, info); return 0;
    case ANSWER_CTERM_APC: term_note_jxl(params, info); return 0;
    default: return 0;
    }
}

int term_probe() {
    term_state = TERM_ASSUMED;
    if (!door_printf("%s%s", TERM_SIZE_QUERY, TERM_ATTRIBUTE_QUERIES)) return 0;
    // Whatever answers, sixel is known only from what it says.
    TermInfo heard = TERM_ASSUMED;
    heard.sixel = 0;
    const uint32_t start = plat_ticks_ms();
    term_wait(start, [&heard](const KeyAnswer& a) { return term_note_answer(a.kind, a.params, &heard) == 1; });
    // Asked only once the revision is known, and not again when its answer is in.
    if (heard.jxl == -1 && term_may_draw_jxl(heard) && door_printf("%s", TERM_JXL_QUERIES))
        term_wait(start, [&heard](const KeyAnswer& a) {
            term_note_answer(a.kind, a.params, &heard);
            return heard.jxl != -1;
        });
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
    const TermInfo& t = term_state;
    if (!t.answered) return 1;
    if (!t.syncterm) return 0;
    return term_revision_at_least(t, TERM_SOUND_MAJOR, TERM_SOUND_MINOR);
}

int term_may_draw_jxl(const TermInfo& info) {
    return info.syncterm && term_revision_at_least(info, TERM_JXL_MAJOR, TERM_JXL_MINOR);
}

void term_reset() { term_state = TERM_ASSUMED; }
