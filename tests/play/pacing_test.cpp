// SPDX-License-Identifier: GPL-2.0-or-later
// The pacing rules of the play loop: the elapsed-time clamp, the frames a pass
// runs, when a picture is due, how long the loop sleeps, when a picture or a clip
// may go to the caller, and the measures of a game.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "play/pacing.h"

namespace {

TEST(Pacing, ElapsedTimeCountsZeroToATenthOfASecond) {
    struct Case {
        int64_t before, now, frequency;
        double want;
    };
    constexpr Case cases[] = {
        {1000, 1000, 1000000, 0.0},            // no time
        {0, 16667, 1000000, 0.016667},         // one NES frame
        {0, 100000, 1000000, 0.1},             // the bound itself passes
        {0, 100001, 1000000, 0.1},             // just above
        {0, 500000, 1000000, 0.1},             // a 0.5 s stall counts 0.1 s
        {5000, 4000, 1000000, 0.0},            // a counter that went back
        {0, 30000000, 1000000000, 0.03},       // another frequency
        {INT64_MAX - 10, INT64_MAX, 1, 0.1},   // huge counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.now);
        EXPECT_DOUBLE_EQ(play_elapsed(c.before, c.now, c.frequency), c.want);
    }
}

TEST(Pacing, APassRunsTheFramesOwedAtMostFiveAndCollapsesALargeDebt) {
    const double p = 1.0 / 64.0;  // exact in binary, so the boundary cases are exact
    struct Case {
        const char* name;
        double clock;
        int frames;
        double clock_after;
    };
    const Case cases[] = {
        {"nothing owed", 0.0, 0, 0.0},
        {"just short of a period", p * 0.999, 0, p * 0.999},
        {"one period and a bit", p * 1.25, 1, p * 0.25},
        {"four periods", p * 4.5, 4, p * 0.5},
        {"exactly five", p * 5, 5, 0.0},
        {"nine periods: four stay owed", p * 9, 5, p * 4},
        {"ten periods: five left, not more than five", p * 10, 5, p * 5},
        {"eleven periods: collapse to one", p * 11, 5, p},
        {"a tenth of a second on top of four periods", 0.1 + p * 4, 5, p},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double clock = c.clock;
        EXPECT_EQ(play_frames_due(&clock, p), c.frames);
        EXPECT_NEAR(clock, c.clock_after, 1e-12);
    }
}

TEST(Pacing, APictureIsDueOncePerRenderPeriodAndKeepsThePhase) {
    const double p = 1.0 / 20.0;
    struct Case {
        const char* name;
        double clock;
        int due;
        double clock_after;
    };
    const Case cases[] = {
        {"the first pass: the clock starts at one period", p, 1, 0.0},
        {"not yet", p * 0.99, 0, p * 0.99},
        {"a bit over", p + 0.01, 1, 0.01},
        {"three missed pictures make one", p * 3 + 0.02, 1, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double clock = c.clock;
        EXPECT_EQ(play_picture_due(&clock, p), c.due);
        EXPECT_NEAR(clock, c.clock_after, 1e-12);
    }
}

TEST(Pacing, TheLoopWaitsUntilTheNextFrameOrPictureFallsDue) {
    const double f = 1.0 / 64.0;
    const double r = 1.0 / 16.0;
    struct Case {
        const char* name;
        double frame_clock, render_clock, wait;
    };
    const Case cases[] = {
        {"a frame is next", 0.0, 0.0, f},
        {"part of a frame owed", f * 0.75, 0.0, f * 0.25},
        {"a picture is next", 0.0, r - f * 0.5, f * 0.5},
        {"a frame is due now", f, 0.0, 0.0},
        {"a picture is due now", 0.0, r, 0.0},
        {"both overdue: no wait, never a negative one", f * 3, r * 2, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(play_wait_seconds(c.frame_clock, f, c.render_clock, r), c.wait);
    }
}

// A terminal that has answered, with the given queries out (sent at these times),
// and in_flight bytes sent since the last answer.
PaceState answering(std::initializer_list<uint32_t> asked, uint32_t last_delay = 20, size_t picture = 20000,
                    uint64_t in_flight = 0) {
    PaceState p{};
    p.answered = 1;
    for (uint32_t at : asked) p.asked_ms[p.unanswered++] = at;
    p.last_delay_ms = last_delay;
    p.picture_bytes = picture;
    p.answered_through = 1000000;
    p.sent_bytes = p.answered_through + in_flight;
    return p;
}

// A terminal that has not answered the query sent at 0: the socket paces it, and
// it owes debt bytes of what it was sent, worked out at 0.
PaceState never_answered(size_t picture = 0, uint32_t debt = 0) {
    PaceState p{};
    p.unanswered = 1;
    p.asked_ms[0] = 0;
    p.picture_bytes = picture;
    p.debt_bytes = debt;
    return p;
}

// Whether a picture or a clip may go, in this pacing state at now with unsent bytes.
struct MayGoCase {
    const char* name;
    PaceState pace;
    uint32_t now;
    size_t unsent;
    int may_go;
};

TEST(Pacing, APictureGoesWhenTheLinkHasRoomAndTheTerminalHasCaughtUp) {
    const PaceState never = never_answered(30000);
    const uint32_t burst = PACE_UNANSWERED_BURST;
    const uint32_t even = PACE_UNANSWERED_BYTES_PER_S - burst;  // paid off a second
    const MayGoCase cases[] = {
        {"answers: none out", answering({}), 5000, 0, 1},
        {"answers: one out, answers quick and this one young", answering({4900}), 5000, 0, 1},
        {"answers: one out for longer than a quick answer", answering({4700}), 5000, 0, 0},
        {"answers: one out, the last answer was slow", answering({4950}, 400), 5000, 0, 0},
        {"answers: two out", answering({4950, 4990}), 5000, 0, 0},
        {"answers: none out but the link holds more than a picture", answering({}), 5000, 20001, 0},
        {"answers: about one picture unsent is fine", answering({}), 5000, 20000, 1},
        {"a small picture still leaves room for a few clips", answering({}, 20, 2000), 5000, PACE_MIN_ROOM, 1},
        {"answers: a second picture fits in what may be in flight", answering({4950}, 20, 30000, 35536), 5000, 0,
         1},
        {"answers: a second picture would put too much in flight", answering({4950}, 20, 30000, 35537), 5000, 0,
         0},
        {"answers: none out, anything in flight is answered by the next query", answering({}, 20, 30000, 90000),
         5000, 0, 1},
        {"answered, then a second of silence: waited for", answering({4000}), 5000, 0, 0},
        {"answered, then a minute of silence: still waited for", answering({4000}), 64000, 0, 0},
        {"no answers ever: the socket and the rate decide", never, 90000, 30000, 1},
        {"no answers ever: a full link holds the picture", never, 90000, 30001, 0},
        {"no answers ever: a burst's bytes owed", never_answered(30000, burst), 0, 0, 1},
        {"no answers ever: a byte more", never_answered(30000, burst + 1), 0, 0, 0},
        {"no answers ever: a millisecond pays that byte off", never_answered(30000, burst + 1), 1, 0, 1},
        {"no answers ever: a second's bytes owed, a second later", never_answered(30000, burst + even), 1000, 0, 1},
        {"no answers ever: not before", never_answered(30000, burst + even), 999, 0, 0},
    };
    for (const MayGoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pace_picture_may_go(c.pace, c.now, c.unsent), c.may_go);
    }
}

TEST(Pacing, ATerminalThatNeverAnsweredGetsNoMoreThanItsRateASecond) {
    // Sends of these sizes offered every millisecond for ten seconds, each sent when
    // it may go: no second carries more than the rate and the send that ends it,
    // and ten seconds carry about ten seconds' worth.
    for (const size_t size : {size_t{500}, size_t{9000}, size_t{20000}, size_t{200000}}) {
        SCOPED_TRACE(testing::Message() << size << " bytes each");
        PaceState p = never_answered(size);
        std::vector<uint32_t> sent_at;
        for (uint32_t now = 0; now < 10000; ++now) {
            if (!pace_picture_may_go(p, now, 0)) continue;
            pace_sent(&p, size, now);
            sent_at.push_back(now);
        }
        for (size_t first = 0; first < sent_at.size(); ++first) {
            size_t bytes = 0;
            for (size_t i = first; i < sent_at.size() && sent_at[i] < sent_at[first] + 1000; ++i) bytes += size;
            EXPECT_LE(bytes, PACE_UNANSWERED_BYTES_PER_S + size) << "the second from " << sent_at[first] << " ms";
        }
        const double even = PACE_UNANSWERED_BYTES_PER_S - PACE_UNANSWERED_BURST;
        EXPECT_GE(static_cast<double>(sent_at.size() * size), std::min(10 * even, 10 * 1000.0 * size));
    }
}

TEST(Pacing, AnswersComeBackInOrderAndATerminalThatAnsweredIsWaitedFor) {
    PaceState p{};
    EXPECT_EQ(pace_query_wanted(p), 1) << "the first query goes out";
    pace_sent(&p, 1000, 1000);
    pace_asked(&p, 1000, 4);
    EXPECT_EQ(pace_query_wanted(p), 0) << "a terminal that has not answered gets no second one";
    EXPECT_EQ(pace_query_after_clips(p), 0);
    EXPECT_EQ(pace_terminal_silent(p, 60000), 0) << "one that never answered is never silent";
    pace_sent(&p, 1004, 1000);

    uint32_t delay = 0;
    EXPECT_EQ(pace_answered(&p, 1040, &delay), 1);
    EXPECT_EQ(delay, 40u);
    EXPECT_EQ(p.answered, 1);
    EXPECT_EQ(pace_in_flight(p), 1000u) << "what went after the query";
    EXPECT_EQ(pace_query_wanted(p), 1);
    EXPECT_EQ(pace_query_after_clips(p), 1) << "answering, none out: clips are followed by a query";

    pace_asked(&p, 2000, 500);
    pace_sent(&p, 500, 2000);
    EXPECT_EQ(pace_query_after_clips(p), 0) << "one out already";
    pace_asked(&p, 2030, 300);
    pace_sent(&p, 300, 2030);
    EXPECT_EQ(p.unanswered, 2);
    EXPECT_EQ(pace_in_flight(p), 1800u);
    EXPECT_EQ(pace_answered(&p, 2100, &delay), 1);
    EXPECT_EQ(delay, 100u) << "the oldest query is the one answered";
    EXPECT_EQ(pace_in_flight(p), 300u);
    EXPECT_EQ(pace_answered(&p, 2110, &delay), 1);
    EXPECT_EQ(delay, 80u);
    EXPECT_EQ(pace_in_flight(p), 0u);
    delay = 7;
    EXPECT_EQ(pace_answered(&p, 2200, &delay), 0) << "an answer nobody waits for";
    EXPECT_EQ(delay, 7u);

    struct Silence {
        uint32_t now;
        int silent, picture_may_go;
    };
    const Silence silences[] = {{2500, 0, 1},
                                {2500 + PACE_QUICK_ANSWER_MS + 1, 0, 0},
                                {2500 + PACE_CLIP_LAG_MS - 1, 0, 0},
                                {2500 + PACE_CLIP_LAG_MS, 1, 0},
                                {2500 + 60000, 1, 0},
                                {2500 + 3600000, 1, 0}};
    for (const Silence& s : silences) {
        SCOPED_TRACE(testing::Message() << "query out since 2500, now " << s.now);
        PaceState q = p;
        pace_asked(&q, 2500, 100);
        pace_sent(&q, 100, 2500);
        EXPECT_EQ(pace_terminal_silent(q, s.now), s.silent);
        EXPECT_EQ(pace_picture_may_go(q, s.now, 0), s.picture_may_go);
    }
}

TEST(Pacing, ClipsGoWhileFreshAndWhileTheTerminalKeepsUp) {
    const PaceState never = never_answered();
    const MayGoCase cases[] = {
        {"answers, none out", answering({}), 5000, 0, 1},
        {"answers, one out a short while", answering({5000 - PACE_CLIP_LAG_MS + 1}), 5000, 0, 1},
        {"answers, one out as long as the lag allows: silent", answering({5000 - PACE_CLIP_LAG_MS}), 5000, 0, 0},
        {"answers, one out for a minute: silent", answering({5000}), 65000, 0, 0},
        {"answers, link full", answering({}), 5000, 20001, 0},
        {"answers, as much in flight as may be", answering({4990}, 20, 20000, PACE_MAX_IN_FLIGHT), 5000, 0, 0},
        {"answers, a little less", answering({4990}, 20, 20000, PACE_MAX_IN_FLIGHT - 1), 5000, 0, 1},
        {"never answered: the socket and the rate count", never, 90000, 0, 1},
        {"never answered, link full", never, 90000, PACE_MIN_ROOM + 1, 0},
        {"never answered, a burst owed", never_answered(0, PACE_UNANSWERED_BURST), 0, 0, 1},
        {"never answered, more than a burst", never_answered(0, PACE_UNANSWERED_BURST + 1), 0, 0, 0},
    };
    for (const MayGoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pace_clip_may_go(c.pace, c.now, c.unsent), c.may_go);
    }

    struct Age {
        uint32_t made, now;
        int stale;
    };
    const Age ages[] = {{1000, 1000, 0},
                        {1000, 1000 + PACE_CLIP_STALE_MS - 1, 0},
                        {1000, 1000 + PACE_CLIP_STALE_MS, 1},
                        {0xFFFFFF00u, 0xFFFFFF00u + PACE_CLIP_STALE_MS, 1},  // across the tick counter's wrap
                        {2000, 1990, 0}};                                     // made after now was read
    for (const Age& a : ages) {
        SCOPED_TRACE(testing::Message() << "made " << a.made << " now " << a.now);
        EXPECT_EQ(pace_clip_stale(a.made, a.now), a.stale);
    }
}

TEST(Pacing, ASilenceOrFiveStillSecondsOweTheCallerAWholePicture) {
    struct Case {
        const char* name;
        uint32_t last_delay, asked, answered;  // the answer before, and this query and its answer
        uint32_t now;                          // when the loop next asks
        int due;
    };
    const uint32_t t = 100000;
    const Case cases[] = {
        {"quick answers, a still picture", 20, t, t + 20, t + 100, 0},
        {"quick answers, just under a silence", 20, t, t + PACE_SILENCE_MS - 1, t + PACE_SILENCE_MS, 0},
        {"quick answers, then a second of silence", 20, t, t + PACE_SILENCE_MS, t + PACE_SILENCE_MS, 1},
        {"quick answers, then ten seconds of silence", 20, t, t + 10000, t + 10000, 1},
        {"a slow link: every answer takes over a second", 1200, t, t + 1300, t + 1300, 0},
        {"a slow link, then twice its delay", 1200, t, t + 2400, t + 2400, 1},
        {"the last whole picture five seconds ago", 20, t, t + 20, t + PACE_REPAINT_MS, 1},
        {"just under five seconds", 20, t, t + 20, t + PACE_REPAINT_MS - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaceState p{};
        p.answered = 1;
        p.last_delay_ms = c.last_delay;
        pace_whole_picture_sent(&p, c.asked);
        pace_asked(&p, c.asked, 4);
        uint32_t delay = 0;
        ASSERT_EQ(pace_answered(&p, c.answered, &delay), 1);
        EXPECT_EQ(pace_repaint_due(p, c.now), c.due);
        pace_whole_picture_sent(&p, c.now);
        EXPECT_EQ(pace_repaint_due(p, c.now), 0) << "a whole picture pays what was owed";
        EXPECT_EQ(pace_repaint_due(p, c.now + PACE_REPAINT_MS), 1) << "and the next is due five seconds on";
    }
}

TEST(Pacing, AnswerTimesGiveTheirMedianAndWorst) {
    struct Case {
        std::vector<uint32_t> ms;
        uint32_t median, worst;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{35}, 35, 35},
        {{10, 30, 20}, 20, 30},
        {{10, 20, 30, 40}, 20, 40},                   // the lower middle of an even count
        {{5, 5, 5, 9000}, 5, 9000},                   // one very late answer is the worst, not the median
        {{3000, 4000, 5000}, PACE_TIME_STEPS - 1, 5000},  // beyond the steps: the median says "at least"
    };
    for (const Case& c : cases) {
        PaceTimes t{};
        for (uint32_t ms : c.ms) pace_times_add(&t, ms);
        EXPECT_EQ(t.count, c.ms.size());
        EXPECT_EQ(pace_times_median(t), c.median);
        EXPECT_EQ(t.worst_ms, c.worst);
    }
}

TEST(Pacing, TheRunLogLineSaysHowTheGameWent) {
    PlaySummary s{};
    s.game_seconds = 20.04;
    s.wall_seconds = 20.0;
    s.frames = 1202;
    s.pictures_sent = 390;
    s.pictures_skipped = 11;
    s.clips_sent = 98;
    s.clips_dropped = 2;
    s.picture_format = "jxl";
    s.picture_bytes = 390 * 5120 + 234;  // 5120.6 each
    s.bytes_sent = 2000000;
    s.answers = 390;
    s.answer_median_ms = 12;
    s.answer_worst_ms = 340;
    char line[320];
    play_summary_text(s, line, sizeof line);
    EXPECT_STREQ(line,
                 "play: 20.0 game s, 1202 frames, pictures 390 sent 11 skipped, jxl 5121 bytes each, "
                 "clips 98 sent 2 dropped, 100000 bytes/s, answers 390 median 12 ms worst 340 ms");
    char cut[16];
    play_summary_text(s, cut, sizeof cut);
    EXPECT_STREQ(cut, "play: 20.0 game");
}

TEST(Pacing, TheRunLogLineOfAGameWithoutPicturesSaysNoBytesEach) {
    PlaySummary s{};
    s.wall_seconds = 1.0;
    char line[320];
    play_summary_text(s, line, sizeof line);
    EXPECT_NE(std::string(line).find("pictures 0 sent 0 skipped, sixel 0 bytes each, "), std::string::npos) << line;
}

}  // namespace
