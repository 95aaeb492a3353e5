// SPDX-License-Identifier: GPL-2.0-or-later
// The arithmetic that paces a game: the frame clock that owes emulated time to the
// core and the render clock that owes pictures to the caller; when a picture or a
// clip may go out, judged by the terminal's answers or by what the link still
// holds; and the measures of a game for the run log. Kept apart from the loop so
// that every rule can be checked on its own.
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
// A second picture goes before the first is answered only while answers come
// this fast; on a link that backs up, one at a time keeps the delay short.
inline constexpr uint32_t PACE_QUICK_ANSWER_MS = 250;
// A query unanswered this long: the terminal no longer paces, the socket does.
inline constexpr uint32_t PACE_FALLBACK_MS = 3000;
// A terminal that answers but is this far behind gets no new clips: they would
// only play late.
inline constexpr uint32_t PACE_CLIP_LAG_MS = 500;
// A clip that has not left this long after it was made is dropped.
inline constexpr uint32_t PACE_CLIP_STALE_MS = 500;
// Unsent bytes always allowed, whatever size the last picture had: a few clips.
inline constexpr size_t PACE_MIN_ROOM = 16384;

struct PaceState {
    int answering;   // 1 while the terminal's answers pace the pictures
    int answered;    // 1 once the terminal has answered in this game
    int unanswered;  // queries out without an answer
    uint32_t asked_ms[PACE_MAX_UNANSWERED];  // when each went out, oldest first
    uint32_t last_delay_ms;                  // how long the latest answer took
    size_t picture_bytes;                    // the size of the last picture sent
};

// A query went out at now.
void pace_asked(PaceState* pace, uint32_t now);
// An answer came at at_ms: 1 with its delay in *delay_ms when it answers a query
// (the oldest), 0 for an answer nobody waits for (*delay_ms untouched). Either way
// the terminal answers, so the answers pace the pictures again.
int pace_answered(PaceState* pace, uint32_t at_ms, uint32_t* delay_ms);
// Falls back to the socket when the oldest query has waited PACE_FALLBACK_MS.
void pace_check_silence(PaceState* pace, uint32_t now);
// 1 when a new picture may go: the link holds no more than about one picture
// unsent and, while the terminal answers, few enough pictures are unanswered.
int pace_picture_may_go(const PaceState& pace, uint32_t now, size_t unsent);
// 1 when a query should follow the picture just sent: always while the terminal
// answers, else only when none is out (one that never answers gets one query).
int pace_query_wanted(const PaceState& pace);
// 1 when a query should follow clips just sent: while the terminal answers and no
// query is out, so that a terminal which stops reading during a still picture is
// noticed by its sound too.
int pace_query_after_clips(const PaceState& pace);
// 1 when a clip may go: the link has room, and a terminal that answers is not
// far behind.
int pace_clip_may_go(const PaceState& pace, uint32_t now, size_t unsent);
// 1 when a clip made at made_ms is too old to send at now.
int pace_clip_stale(uint32_t made_ms, uint32_t now);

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
