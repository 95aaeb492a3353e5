// The pacing rules of the play loop: the elapsed-time clamp, the frames a pass
// runs, when a picture is due, and when the loop sleeps.
#include <gtest/gtest.h>

#include <cmath>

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

TEST(Pacing, TheLoopSleepsOneMillisecondOnlyWhenMoreThanTwoRemain) {
    const double p = 0.016;
    struct Case {
        double clock;
        int sleep_ms;
    };
    const Case cases[] = {
        {0.0, 1},           // 16 ms to go
        {p - 0.0021, 1},    // just over 2 ms to go
        {p - 0.0019, 0},    // just under: only give up the time slice
        {p - 0.0005, 0},
        {p, -1},            // a frame is due: no sleep
        {p * 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << c.clock);
        EXPECT_EQ(play_sleep_ms(c.clock, p), c.sleep_ms);
    }
}

}  // namespace
