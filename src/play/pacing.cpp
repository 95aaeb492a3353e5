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

void pace_asked(PaceState* pace, uint32_t now) {
    if (pace->unanswered == PACE_MAX_UNANSWERED) {
        // Never reached by the loop's own rules; forget the oldest rather than overrun.
        std::copy(pace->asked_ms + 1, pace->asked_ms + PACE_MAX_UNANSWERED, pace->asked_ms);
        --pace->unanswered;
    }
    pace->asked_ms[pace->unanswered++] = now;
}

int pace_answered(PaceState* pace, uint32_t at_ms, uint32_t* delay_ms) {
    pace->answering = 1;
    pace->answered = 1;
    if (pace->unanswered == 0) return 0;
    const uint32_t delay = at_ms - pace->asked_ms[0];
    std::copy(pace->asked_ms + 1, pace->asked_ms + pace->unanswered, pace->asked_ms);
    --pace->unanswered;
    // An answer taken out before the query's own clock reading counts as instant.
    pace->last_delay_ms = delay > 0x80000000u ? 0 : delay;
    *delay_ms = pace->last_delay_ms;
    return 1;
}

namespace {

// How long the oldest query has waited; 0 when none is out.
uint32_t pace_oldest_wait(const PaceState& pace, uint32_t now) {
    if (pace.unanswered == 0) return 0;
    const uint32_t wait = now - pace.asked_ms[0];
    return wait > 0x80000000u ? 0 : wait;
}

int pace_link_has_room(const PaceState& pace, size_t unsent) {
    return unsent <= std::max(pace.picture_bytes, PACE_MIN_ROOM);
}

}  // namespace

void pace_check_silence(PaceState* pace, uint32_t now) {
    if (pace->answering && pace_oldest_wait(*pace, now) >= PACE_FALLBACK_MS) pace->answering = 0;
}

int pace_picture_may_go(const PaceState& pace, uint32_t now, size_t unsent) {
    if (!pace_link_has_room(pace, unsent)) return 0;
    if (!pace.answering || pace.unanswered == 0) return 1;
    return pace.unanswered < PACE_MAX_UNANSWERED && pace.last_delay_ms <= PACE_QUICK_ANSWER_MS &&
           pace_oldest_wait(pace, now) <= PACE_QUICK_ANSWER_MS;
}

int pace_query_wanted(const PaceState& pace) { return pace.answering || pace.unanswered == 0; }

int pace_query_after_clips(const PaceState& pace) { return pace.answering && pace.unanswered == 0; }

int pace_clip_may_go(const PaceState& pace, uint32_t now, size_t unsent) {
    if (!pace_link_has_room(pace, unsent)) return 0;
    // A terminal known to answer that has gone quiet is most likely not reading.
    return !pace.answered || pace_oldest_wait(pace, now) < PACE_CLIP_LAG_MS;
}

int pace_clip_stale(uint32_t made_ms, uint32_t now) {
    const uint32_t age = now - made_ms;
    return age < 0x80000000u && age >= PACE_CLIP_STALE_MS;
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
