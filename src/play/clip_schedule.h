// SPDX-License-Identifier: GPL-2.0-or-later
// The caller's queue of clips as SyncTERM plays it, reckoned by the door, which
// cannot see it: a channel plays its clips back to back, each from the later of
// its arrival and the end of the one before. The sound still queued when a clip
// arrives is all the slack that clip has; a clip that finds the queue empty starts
// at once, and the one after it finds no slack at all. So into an empty queue (a
// game's first clip, the sound back on, after a flush, a queue that ran dry) a
// lead of silence goes first and only the newest clip after it: every later clip
// then arrives about the lead before its turn, and the caller hears the game the
// lead and one clip late, no later, however the queue came to be empty. Pure
// arithmetic over clock readings, for the play loop and its tests.
#pragma once

#include <cstdint>

// The sound the queue holds as each clip arrives, in steady play: a clip goes up
// to one frame (17 ms) after its last sample was made, a pass may run a few ms
// late, and what is left covers SyncTERM taking sound from the queue up to 23 ms
// before it plays it.
inline constexpr unsigned CLIP_LEAD_MS = 45;

// SyncTERM opens its sound device when the clips' channel is first used and plays
// nothing until it has started, a second or more later here, while the clips that
// arrive meanwhile queue up: the whole game would then be heard that much late. So
// once a game, this long after its first clip, the queue is flushed and started
// afresh; on a terminal already playing that costs one lead of silence.
inline constexpr uint32_t CLIP_SETTLE_MS = 1500;

struct ClipSchedule {
    uint32_t as_of_ms;  // the clock reading ahead_us counts from
    int64_t ahead_us;   // sound still queued at as_of_ms, silence included
    uint32_t first_ms;  // when the game's first clip went
    int started;        // 1 once the first clip went
    int settled;        // 1 once the queue was started afresh after the device's start
};

// The terminal's queue is empty: after a flush (and, zero-filled, before a game's
// first clip). The game's first clip and the settling are kept.
void clip_schedule_flushed(ClipSchedule* schedule);
// 1, once a game, when the queue should be flushed and started afresh because the
// terminal's sound device may have started late (CLIP_SETTLE_MS); from then on 0.
int clip_schedule_settle_due(ClipSchedule* schedule, uint32_t now);
// Sound still queued at now; 0 when it has run dry or none went.
int64_t clip_schedule_ahead_us(const ClipSchedule& schedule, uint32_t now);
// 1 when a clip going at now would find the queue empty: it needs a lead, and no
// clip but the newest should go.
int clip_schedule_empty(const ClipSchedule& schedule, uint32_t now);
// Milliseconds of silence to queue before a clip made at made_ms that goes at
// now: 0 while the queue holds sound; into an empty one, the lead less the clip's
// age, since a clip made earlier is due earlier.
unsigned clip_schedule_lead_ms(const ClipSchedule& schedule, uint32_t made_ms, uint32_t now);
// lead_ms of silence (0 for none) and then a clip of sound_us went out at now;
// returns the clip's slack, the sound queued ahead of it as it arrived.
int64_t clip_schedule_sent(ClipSchedule* schedule, uint32_t now, unsigned lead_ms, uint32_t sound_us);
// The reckoning takes a clip to arrive as it goes; a terminal that stops reading
// for a while takes in what was sent meanwhile all at once, later, and its queue
// is then deeper than reckoned, for good. 1 when an answer that took delay_ms,
// after one that took before_ms, says the terminal read that much later than the
// lead covers: its queue must be flushed and started afresh.
int clip_schedule_read_late(uint32_t delay_ms, uint32_t before_ms);
