// SPDX-License-Identifier: GPL-2.0-or-later
// The caller's queue of clips as the door reckons it (see clip_schedule.h).
#include "play/clip_schedule.h"

namespace {

// Milliseconds from then to now on the wrapping clock; a reading from before then
// (taken out of order) counts as none.
uint32_t since(uint32_t then, uint32_t now) {
    const uint32_t ms = now - then;
    return ms > 0x80000000u ? 0 : ms;
}

}  // namespace

void clip_schedule_flushed(ClipSchedule* schedule) {
    schedule->as_of_ms = 0;
    schedule->ahead_us = 0;
}

int clip_schedule_settle_due(ClipSchedule* schedule, uint32_t now) {
    if (!schedule->started || schedule->settled || since(schedule->first_ms, now) < CLIP_SETTLE_MS) return 0;
    schedule->settled = 1;
    return 1;
}

int64_t clip_schedule_ahead_us(const ClipSchedule& schedule, uint32_t now) {
    const int64_t left = schedule.ahead_us - int64_t{since(schedule.as_of_ms, now)} * 1000;
    return left > 0 ? left : 0;
}

int clip_schedule_empty(const ClipSchedule& schedule, uint32_t now) {
    return clip_schedule_ahead_us(schedule, now) == 0;
}

unsigned clip_schedule_lead_ms(const ClipSchedule& schedule, uint32_t made_ms, uint32_t now) {
    if (!clip_schedule_empty(schedule, now)) return 0;
    const uint32_t age = since(made_ms, now);
    return age >= CLIP_LEAD_MS ? 0 : CLIP_LEAD_MS - age;
}

int64_t clip_schedule_sent(ClipSchedule* schedule, uint32_t now, unsigned lead_ms, uint32_t sound_us) {
    const int64_t slack = clip_schedule_ahead_us(*schedule, now) + int64_t{lead_ms} * 1000;
    if (!schedule->started) {
        schedule->started = 1;
        schedule->first_ms = now;
    }
    schedule->as_of_ms = now;
    schedule->ahead_us = slack + sound_us;
    return slack;
}

int clip_schedule_read_late(uint32_t delay_ms, uint32_t before_ms) {
    return delay_ms > before_ms && delay_ms - before_ms > CLIP_LEAD_MS;
}
