// SPDX-License-Identifier: GPL-2.0-or-later
// The door's reckoning of the caller's queue of clips: how much sound it still
// holds, when a clip finds it empty, the lead of silence that then goes first, and
// the slack each clip had, over a wrapping clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "play/clip_schedule.h"

namespace {

constexpr uint32_t CLIP_US = 40000;

// A queue that was given `ahead_ms` of sound at `at`.
ClipSchedule queued(uint32_t at, int64_t ahead_ms) { return ClipSchedule{at, ahead_ms * 1000}; }

TEST(ClipSchedule, TheQueuePlaysDownInRealTimeAndStopsAtEmpty) {
    struct Case {
        const char* name;
        ClipSchedule schedule;
        uint32_t now;
        int64_t ahead_us;
        int empty;
    };
    const Case cases[] = {
        {"nothing sent yet", ClipSchedule{}, 5000, 0, 1},
        {"just queued", queued(1000, 85), 1000, 85000, 0},
        {"part played", queued(1000, 85), 1040, 45000, 0},
        {"played to the last ms", queued(1000, 85), 1084, 1000, 0},
        {"played out exactly", queued(1000, 85), 1085, 0, 1},
        {"long run dry", queued(1000, 85), 9000, 0, 1},
        {"across the clock's wrap", queued(0xFFFFFFF0u, 85), 0x00000010u, 53000, 0},
        {"a reading from before the reckoning counts no time", queued(1000, 85), 990, 85000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clip_schedule_ahead_us(c.schedule, c.now), c.ahead_us);
        EXPECT_EQ(clip_schedule_empty(c.schedule, c.now), c.empty);
    }
}

TEST(ClipSchedule, OnlyAnEmptyQueueGetsALeadLessTheClipsAge) {
    struct Case {
        const char* name;
        ClipSchedule schedule;
        uint32_t made_ms, now;
        unsigned lead_ms;
    };
    const Case cases[] = {
        {"first clip, made this moment", ClipSchedule{}, 2000, 2000, CLIP_LEAD_MS},
        {"first clip, made 12 ms ago", ClipSchedule{}, 1988, 2000, CLIP_LEAD_MS - 12},
        {"made the lead ago: due now, no silence", ClipSchedule{}, 2000 - CLIP_LEAD_MS, 2000, 0},
        {"older still", ClipSchedule{}, 1500, 2000, 0},
        {"made after now (out of order)", ClipSchedule{}, 2003, 2000, CLIP_LEAD_MS},
        {"the queue still plays: none", queued(1990, 50), 2000, 2000, 0},
        {"the queue ran dry: a lead again", queued(1900, 50), 2000, 2000, CLIP_LEAD_MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clip_schedule_lead_ms(c.schedule, c.made_ms, c.now), c.lead_ms);
    }
}

TEST(ClipSchedule, ASentClipsSlackIsTheSoundAheadOfItAndItJoinsTheQueue) {
    ClipSchedule s{};
    // Into the empty queue: the lead is all that is ahead of it.
    EXPECT_EQ(clip_schedule_sent(&s, 1000, 45, CLIP_US), 45000);
    EXPECT_EQ(clip_schedule_ahead_us(s, 1000), 85000);
    // The next, one clip later: the lead is still ahead of it.
    EXPECT_EQ(clip_schedule_sent(&s, 1040, 0, CLIP_US), 45000);
    // Two at once after a late pass: the first has less, the second more.
    EXPECT_EQ(clip_schedule_sent(&s, 1110, 0, CLIP_US), 15000);
    EXPECT_EQ(clip_schedule_sent(&s, 1110, 0, CLIP_US), 55000);
    EXPECT_EQ(clip_schedule_ahead_us(s, 1110), 95000);
    // A flush empties it.
    clip_schedule_flushed(&s);
    EXPECT_TRUE(clip_schedule_empty(s, 1110));
    EXPECT_EQ(clip_schedule_sent(&s, 1111, 30, CLIP_US), 30000);
}

TEST(ClipSchedule, AnAnswerMuchLaterThanTheOneBeforeSaysTheTerminalReadLate) {
    struct Case {
        const char* name;
        uint32_t delay_ms, before_ms;
        int late;
    };
    const Case cases[] = {
        {"as quick as before", 2, 2, 0},
        {"later by the lead: still covered", 2 + CLIP_LEAD_MS, 2, 0},
        {"later by more than the lead", 3 + CLIP_LEAD_MS, 2, 1},
        {"a 0.3 s pause in reading", 301, 1, 1},
        {"a slow link, as slow as before", 400, 380, 0},
        {"quicker than before", 20, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clip_schedule_read_late(c.delay_ms, c.before_ms), c.late);
    }
}

TEST(ClipSchedule, TheQueueIsStartedAfreshOnceAGameAfterItsFirstClip) {
    ClipSchedule s{};
    EXPECT_EQ(clip_schedule_settle_due(&s, 9000), 0) << "no clip went yet";
    clip_schedule_sent(&s, 1000, CLIP_LEAD_MS, CLIP_US);
    EXPECT_EQ(clip_schedule_settle_due(&s, 1000 + CLIP_SETTLE_MS - 1), 0);
    clip_schedule_flushed(&s);  // M, say: the first clip and the settling are kept
    clip_schedule_sent(&s, 1200, CLIP_LEAD_MS, CLIP_US);
    EXPECT_EQ(clip_schedule_settle_due(&s, 1000 + CLIP_SETTLE_MS), 1);
    EXPECT_EQ(clip_schedule_settle_due(&s, 1000 + CLIP_SETTLE_MS + 1), 0) << "once only";
    clip_schedule_flushed(&s);
    EXPECT_EQ(clip_schedule_settle_due(&s, 90000), 0) << "not again after a flush";
}

// How SyncTERM plays one channel: each clip from the later of its arrival and the
// previous clip's end. Returns each clip's start; arrivals and lengths in us.
std::vector<int64_t> syncterm_starts(const std::vector<int64_t>& arrival_us, const std::vector<int64_t>& length_us) {
    std::vector<int64_t> starts;
    int64_t end = INT64_MIN;
    for (size_t i = 0; i < arrival_us.size(); ++i) {
        const int64_t start = arrival_us[i] > end ? arrival_us[i] : end;
        starts.push_back(start);
        end = start + length_us[i];
    }
    return starts;
}

// A steady game as the play loop sees it, 60 s of it: frames at the NES's rate, each
// with its sound, run in the pass when the frame clock owes them (up to a few ms
// late), a clip taken as soon as a whole one is there and sent in the same pass.
// Played as SyncTERM plays a channel, every clip arrives at least 20 ms before its
// turn, and every sample is heard the same time after it was made.
TEST(ClipSchedule, SteadyPlayGivesEveryClipTheSameLagAndSlackToSpare) {
    const double fps = 39375000.0 / 655171.0;  // the NES's frame rate (NTSC)
    const double rate = 48000;
    const int chunk = 1920;  // 40 ms
    const double per_frame = rate / fps;
    ClipSchedule s{};
    std::vector<int64_t> arrival_us, length_us, made_us;
    double waiting = 0;  // samples made and not yet in a clip
    uint32_t base_ms = 0xFFFFF000u;  // the clock wraps during the game
    for (int frame = 1; frame <= static_cast<int>(60 * fps); ++frame) {
        // The pass runs 0 to 3 ms after the frame fell due (a fixed pattern).
        const double due_us = frame / fps * 1e6;
        const double pass_us = due_us + (frame * 7 % 4) * 1000;
        waiting += per_frame;
        while (waiting >= chunk) {
            waiting -= chunk;
            const int64_t now_us = static_cast<int64_t>(pass_us);
            const uint32_t now = base_ms + static_cast<uint32_t>(now_us / 1000);
            // As the stream dates it: the samples behind the clip count back from now.
            const uint32_t made = now - static_cast<uint32_t>(waiting * 1000 / rate);
            const unsigned lead = clip_schedule_lead_ms(s, made, now);
            if (lead) {
                arrival_us.push_back(now_us);
                length_us.push_back(int64_t{lead} * 1000);
                made_us.push_back(-1);  // silence: made by nobody
            }
            const int64_t slack = clip_schedule_sent(&s, now, lead, CLIP_US);
            EXPECT_GE(slack, 20000) << "clip made at frame " << frame;
            arrival_us.push_back(now_us);
            length_us.push_back(CLIP_US);
            made_us.push_back(static_cast<int64_t>(due_us - waiting * 1e6 / rate));
        }
    }
    const std::vector<int64_t> starts = syncterm_starts(arrival_us, length_us);
    ASSERT_GT(starts.size(), 1400u);
    EXPECT_EQ(made_us[0], -1) << "a lead goes first";
    int64_t least_slack = INT64_MAX, lag_min = INT64_MAX, lag_max = INT64_MIN;
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i], starts[i - 1] + length_us[i - 1]) << "no gap before clip " << i;
        EXPECT_NE(made_us[i], -1) << "one lead only, at the start";
        least_slack = std::min(least_slack, starts[i] - arrival_us[i]);
        // The clip's last sample starts to play at its end.
        const int64_t lag = starts[i] + length_us[i] - made_us[i];
        lag_min = std::min(lag_min, lag);
        lag_max = std::max(lag_max, lag);
    }
    EXPECT_GE(least_slack, 20000);
    // The last sample of each clip plays the lead and one clip after it was made,
    // give or take the milliseconds the clock counts in.
    EXPECT_LE(lag_max - lag_min, 2000);
    EXPECT_LE(lag_max, int64_t{CLIP_LEAD_MS} * 1000 + CLIP_US + 4000);
}

}  // namespace
