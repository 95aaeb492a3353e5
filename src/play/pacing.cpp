// SPDX-License-Identifier: GPL-2.0-or-later
// Pacing rules of the play loop (see pacing.h).
#include "play/pacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double play_elapsed(int64_t before, int64_t now, int64_t frequency) {
    const double elapsed = static_cast<double>(now - before) / static_cast<double>(frequency);
    if (elapsed < 0) return 0;
    if (elapsed > PLAY_MAX_ELAPSED) return PLAY_MAX_ELAPSED;
    return elapsed;
}

int play_frames_due(double* frame_clock, double frame_period) {
    int frames = 0;
    while (*frame_clock >= frame_period && frames < PLAY_MAX_FRAMES) {
        *frame_clock -= frame_period;
        ++frames;
    }
    // After a stall, resume at normal speed instead of catching up.
    if (frames == PLAY_MAX_FRAMES && *frame_clock > PLAY_MAX_FRAMES * frame_period)
        *frame_clock = frame_period;
    return frames;
}

int play_picture_due(double* render_clock, double render_period) {
    if (*render_clock < render_period) return 0;
    *render_clock = std::fmod(*render_clock, render_period);
    return 1;
}

double play_wait_seconds(double frame_clock, double frame_period, double render_clock, double render_period) {
    const double frame_due = frame_period - frame_clock;
    const double picture_due = render_period - render_clock;
    return std::max(0.0, std::min(frame_due, picture_due));
}

namespace {

// How long ago at_ms was, at now; 0 for a reading taken after now.
uint32_t pace_age(uint32_t at_ms, uint32_t now) {
    const uint32_t age = now - at_ms;
    return age > 0x80000000u ? 0 : age;
}

// How long the oldest query has waited; 0 when none is out.
uint32_t pace_oldest_wait(const PaceState& pace, uint32_t now) {
    return pace.unanswered == 0 ? 0 : pace_age(pace.asked_ms[0], now);
}

int pace_link_has_room(const PaceState& pace, size_t unsent) {
    return unsent <= std::max(pace.picture_bytes, PACE_MIN_ROOM);
}

// What a terminal that never answered still owes of the bytes sent to it: the
// part of its rate beyond the burst pays it off, evenly.
uint32_t pace_debt_now(const PaceState& pace, uint32_t now) {
    const uint64_t paid =
        uint64_t{pace_age(pace.debt_ms, now)} * (PACE_UNANSWERED_BYTES_PER_S - PACE_UNANSWERED_BURST) / 1000;
    return paid >= pace.debt_bytes ? 0 : pace.debt_bytes - static_cast<uint32_t>(paid);
}

// 1 when a terminal that never answered may be sent more: while it owes no more
// than the burst. Whatever went in a second before its last send then came to no
// more than the burst and what the second paid off, the rate.
int pace_rate_allows(const PaceState& pace, uint32_t now) { return pace_debt_now(pace, now) <= PACE_UNANSWERED_BURST; }

}  // namespace

void pace_sent(PaceState* pace, size_t bytes, uint32_t now) {
    pace->sent_bytes += bytes;
    // Capped well above a second's rate, so that it can never overflow.
    const uint64_t debt = uint64_t{pace_debt_now(*pace, now)} + bytes;
    pace->debt_bytes = static_cast<uint32_t>(std::min<uint64_t>(debt, 16 * uint64_t{PACE_UNANSWERED_BYTES_PER_S}));
    pace->debt_ms = now;
}

void pace_asked(PaceState* pace, uint32_t now, size_t ahead) {
    if (pace->unanswered == PACE_MAX_UNANSWERED) {
        // Never reached by the loop's own rules; forget the oldest rather than overrun.
        std::copy(pace->asked_ms + 1, pace->asked_ms + PACE_MAX_UNANSWERED, pace->asked_ms);
        std::copy(pace->asked_through + 1, pace->asked_through + PACE_MAX_UNANSWERED, pace->asked_through);
        --pace->unanswered;
    }
    pace->asked_ms[pace->unanswered] = now;
    pace->asked_through[pace->unanswered] = pace->sent_bytes + ahead;
    ++pace->unanswered;
}

int pace_answered(PaceState* pace, uint32_t at_ms, uint32_t* delay_ms) {
    pace->answered = 1;
    if (pace->unanswered == 0) return 0;
    const uint32_t delay = pace_age(pace->asked_ms[0], at_ms);
    // A slow link's answers are all late: only one far later than the last is a silence.
    if (delay >= PACE_SILENCE_MS && delay / 2 >= pace->last_delay_ms) pace->repaint_owed = 1;
    pace->answered_through = pace->asked_through[0];
    std::copy(pace->asked_ms + 1, pace->asked_ms + pace->unanswered, pace->asked_ms);
    std::copy(pace->asked_through + 1, pace->asked_through + pace->unanswered, pace->asked_through);
    --pace->unanswered;
    // An answer taken out before the query's own clock reading counts as instant.
    pace->last_delay_ms = delay;
    *delay_ms = delay;
    return 1;
}

uint64_t pace_in_flight(const PaceState& pace) {
    return pace.sent_bytes > pace.answered_through ? pace.sent_bytes - pace.answered_through : 0;
}

int pace_terminal_silent(const PaceState& pace, uint32_t now) {
    return pace.answered && pace_oldest_wait(pace, now) >= PACE_CLIP_LAG_MS;
}

int pace_picture_may_go(const PaceState& pace, uint32_t now, size_t unsent) {
    if (!pace_link_has_room(pace, unsent)) return 0;
    if (!pace.answered) return pace_rate_allows(pace, now);
    if (pace.unanswered == 0) return 1;
    return pace.unanswered < PACE_MAX_UNANSWERED && pace.last_delay_ms <= PACE_QUICK_ANSWER_MS &&
           pace_oldest_wait(pace, now) <= PACE_QUICK_ANSWER_MS &&
           pace_in_flight(pace) + pace.picture_bytes <= PACE_MAX_IN_FLIGHT;
}

int pace_query_wanted(const PaceState& pace) { return pace.answered || pace.unanswered == 0; }

int pace_query_after_clips(const PaceState& pace) { return pace.answered && pace.unanswered == 0; }

int pace_clip_may_go(const PaceState& pace, uint32_t now, size_t unsent) {
    if (!pace_link_has_room(pace, unsent)) return 0;
    if (!pace.answered) return pace_rate_allows(pace, now);
    return !pace_terminal_silent(pace, now) && pace_in_flight(pace) < PACE_MAX_IN_FLIGHT;
}

int pace_clip_stale(uint32_t made_ms, uint32_t now) {
    const uint32_t age = now - made_ms;
    return age < 0x80000000u && age >= PACE_CLIP_STALE_MS;
}

int pace_repaint_due(const PaceState& pace, uint32_t now) {
    return pace.repaint_owed || pace_age(pace.whole_ms, now) >= PACE_REPAINT_MS;
}

void pace_whole_picture_sent(PaceState* pace, uint32_t now) {
    pace->repaint_owed = 0;
    pace->whole_ms = now;
}

void pace_times_add(PaceTimes* times, uint32_t ms) {
    ++times->count;
    times->worst_ms = std::max(times->worst_ms, ms);
    ++times->steps[std::min<uint32_t>(ms, PACE_TIME_STEPS - 1)];
}

uint32_t pace_times_median(const PaceTimes& times) {
    if (times.count == 0) return 0;
    const uint32_t middle = (times.count - 1) / 2;  // zero-based rank of the lower middle
    uint32_t seen = 0;
    for (uint32_t ms = 0; ms < PACE_TIME_STEPS; ++ms) {
        seen += times.steps[ms];
        if (seen > middle) return ms;
    }
    return PACE_TIME_STEPS - 1;
}

void play_summary_text(const PlaySummary& s, char* out, size_t size) {
    const double wall = s.wall_seconds > 0 ? s.wall_seconds : 1.0;
    const double per_picture =
        s.pictures_sent > 0 ? static_cast<double>(s.picture_bytes) / static_cast<double>(s.pictures_sent) : 0.0;
    std::snprintf(out, size,
                  "play: %.1f game s, %ld frames, pictures %ld sent %ld skipped, %s %.0f bytes each, "
                  "clips %ld sent %ld dropped, %.0f bytes/s, answers %u median %u ms worst %u ms",
                  s.game_seconds, s.frames, s.pictures_sent, s.pictures_skipped,
                  s.picture_format ? s.picture_format : "sixel", per_picture, s.clips_sent, s.clips_dropped,
                  static_cast<double>(s.bytes_sent) / wall, s.answers, s.answer_median_ms, s.answer_worst_ms);
}
