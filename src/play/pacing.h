// SPDX-License-Identifier: GPL-2.0-or-later
// The arithmetic that paces a game: the frame clock that owes emulated time to the
// core and the render clock that owes pictures to the caller; when a picture or a
// clip may go out, judged by the terminal's answers, by what the link still holds
// and, to a terminal that never answers, by a byte rate; when the picture must go
// whole again; and the measures of a game for the run log. Kept apart from the
// loop so that every rule can be checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest time one pass may count, so a stall does not make the game race.
inline constexpr double PLAY_MAX_ELAPSED = 0.1;
// Most frames one pass runs.
inline constexpr int PLAY_MAX_FRAMES = 5;

// Seconds between two counter readings, clamped to 0 .. PLAY_MAX_ELAPSED.
double play_elapsed(int64_t before, int64_t now, int64_t frequency);
// How many frames run now for the time the frame clock owes, and the clock after
// them: whole periods are taken off one by one, at most PLAY_MAX_FRAMES; when more
// than that many periods are still owed after the last one, the clock drops to
// one period.
int play_frames_due(double* frame_clock, double frame_period);
// 1 when a picture is due; the render clock then keeps only its fraction of a
// period, so several missed pictures make one and the clock keeps its phase.
int play_picture_due(double* render_clock, double render_period);
// Seconds the loop may wait before the next frame or picture falls due; 0 when
// one is due now.
double play_wait_seconds(double frame_clock, double frame_period, double render_clock, double render_period);

// ---- What goes out, and when ---------------------------------------------

// Pictures in flight without an answer to the query sent after each.
inline constexpr int PACE_MAX_UNANSWERED = 2;
// Bytes in flight without an answer, whatever they carry: a terminal that has
// answered and stops (its own menu open, its scrollback) may keep reading into a
// buffer of its own, and everything sent then would be replayed as old game.
inline constexpr uint64_t PACE_MAX_IN_FLIGHT = 65536;
// A second picture goes before the first is answered only while answers come
// this fast; on a link that backs up, one at a time keeps the delay short.
inline constexpr uint32_t PACE_QUICK_ANSWER_MS = 250;
// A terminal that answers but is this far behind gets no new clips: they would
// only play late.
inline constexpr uint32_t PACE_CLIP_LAG_MS = 500;
// A clip that has not left this long after it was made is dropped.
inline constexpr uint32_t PACE_CLIP_STALE_MS = 500;
// Unsent bytes always allowed, whatever size the last picture had: a few clips.
inline constexpr size_t PACE_MIN_ROOM = 16384;
// A terminal that has never answered may sit behind a relay that buffers without
// limit, where the socket never fills: no second carries more than this to it
// (beside the one send that ends the second), about a second of pictures and
// sound behind the caller's keys at most.
inline constexpr uint32_t PACE_UNANSWERED_BYTES_PER_S = 65536;
// Of that, what may go at once: a picture and the clips of a pass together. The
// rest goes at an even rate.
inline constexpr uint32_t PACE_UNANSWERED_BURST = 16384;
// An answer this late (and much later than the one before, so a slow link is not
// taken for one) ends a silence in which the terminal may have drawn over the
// picture: its own menu, its scrollback.
inline constexpr uint32_t PACE_SILENCE_MS = 1000;
// A picture that did not change goes again this often, whole, so that anything
// that drew over it heals on its own.
inline constexpr uint32_t PACE_REPAINT_MS = 5000;

struct PaceState {
    int answered;    // 1 once the terminal has answered in this game: from then on its answers pace
    int unanswered;  // queries out without an answer
    uint32_t asked_ms[PACE_MAX_UNANSWERED];       // when each went out, oldest first
    uint64_t asked_through[PACE_MAX_UNANSWERED];  // sent_bytes up to and with each
    uint32_t last_delay_ms;                       // how long the latest answer took
    size_t picture_bytes;                         // the size of the last picture sent
    uint64_t sent_bytes;                          // all bytes sent in this game
    uint64_t answered_through;                    // sent_bytes up to the query answered last
    uint32_t debt_bytes;  // sent to a terminal that never answered, not yet paid off by time
    uint32_t debt_ms;     // when debt_bytes was last worked out
    // The caller's screen may be spoiled (a silence ended): the next picture goes
    // whole, changed or not. Set by the answers; a whole picture sent clears it.
    int repaint_owed;
    uint32_t whole_ms;  // when the last whole picture went
};

// bytes went to the caller at now.
void pace_sent(PaceState* pace, size_t bytes, uint32_t now);
// A query went out at now, as the last of `ahead` bytes that pace_sent has not
// counted yet (the query itself included).
void pace_asked(PaceState* pace, uint32_t now, size_t ahead);
// An answer came at at_ms: 1 with its delay in *delay_ms when it answers a query
// (the oldest), 0 for an answer nobody waits for (*delay_ms untouched). Either way
// the terminal answers, so from now on its answers pace the pictures. An answer
// that ends a silence owes the caller a whole picture.
int pace_answered(PaceState* pace, uint32_t at_ms, uint32_t* delay_ms);
// Bytes sent after the last query answered: what the terminal may not have yet.
uint64_t pace_in_flight(const PaceState& pace);
// 1 while a terminal that has answered leaves a query unanswered PACE_CLIP_LAG_MS
// or longer: it is not reading, or its reading has stopped (a menu, a scrollback).
// Nothing new is sent to a silent terminal but the pictures the in-flight bound
// allows; clips wait, and go stale and are dropped, rather than queue up.
int pace_terminal_silent(const PaceState& pace, uint32_t now);
// 1 when a new picture may go: the link holds no more than about one picture
// unsent and, to a terminal that answers, few enough pictures and bytes are
// unanswered, however long it has been quiet; to one that never answered, the
// bytes of the last second leave room for it.
int pace_picture_may_go(const PaceState& pace, uint32_t now, size_t unsent);
// 1 when a query should follow the picture just sent: always to a terminal that
// answers, else only when none is out (one that never answers gets one query).
int pace_query_wanted(const PaceState& pace);
// 1 when a query should follow clips just sent: to a terminal that answers when
// no query is out, so that one which stops reading during a still picture is
// noticed by its sound too.
int pace_query_after_clips(const PaceState& pace);
// 1 when a clip may go: the link has room, a terminal that answers is not silent
// and not too much is unanswered, and one that never answered has the byte rate.
int pace_clip_may_go(const PaceState& pace, uint32_t now, size_t unsent);
// 1 when a clip made at made_ms is too old to send at now.
int pace_clip_stale(uint32_t made_ms, uint32_t now);
// 1 when the next picture must go whole even if the frame did not change: a
// silence ended (repaint_owed), or the last whole picture went PACE_REPAINT_MS ago.
int pace_repaint_due(const PaceState& pace, uint32_t now);
// A whole picture went at now: the repaint owed, if any, is paid.
void pace_whole_picture_sent(PaceState* pace, uint32_t now);

// ---- The measures of a game ------------------------------------------------

// Answer times in 1 ms steps; the last step holds everything longer.
inline constexpr int PACE_TIME_STEPS = 2000;
struct PaceTimes {
    uint32_t count;
    uint32_t worst_ms;
    uint32_t steps[PACE_TIME_STEPS];
};
void pace_times_add(PaceTimes* times, uint32_t ms);
// The median in whole ms (the lower middle of an even count); 0 when empty.
uint32_t pace_times_median(const PaceTimes& times);

struct PlaySummary {
    double game_seconds;  // emulated time: frames over the core's rate
    double wall_seconds;  // time the game was on
    long frames;
    long pictures_sent, pictures_skipped;
    const char* picture_format;  // "sixel" or "jxl"
    uint64_t picture_bytes;      // of all pictures sent, cursor moves or commands around them included
    long clips_sent, clips_dropped;
    uint64_t bytes_sent;
    uint32_t answers, answer_median_ms, answer_worst_ms;
};
// The run-log line of a finished game, cut to size - 1 bytes.
void play_summary_text(const PlaySummary& s, char* out, size_t size);
