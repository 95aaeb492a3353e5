// SPDX-License-Identifier: GPL-2.0-or-later
// The caller's time and the idle limit on the fake clock: which warnings come
// when, and when the door must end; and line 9 of the drop file, the minutes left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/drop_file.h"
#include "support/test_support.h"

namespace {

// What happened at a second of fake time since the clocks started: a warning's
// text, or "end: time" / "end: idle".
struct Event {
    unsigned at_s;
    std::string what;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) { return out << e.at_s << " s: " << e.what; }

struct LimitCase {
    const char* name;
    int minutes_left;
    int idle_minutes;
    std::vector<unsigned> keys_at_s;  // the caller presses a key at these seconds
    std::vector<Event> events;
};

const std::vector<LimitCase> kLimitCases = {
    {"NoLimits", 0, 0, {}, {}},
    {"TenMinutesWarnAtFiveAndOneThenEnd",
     10, 0, {}, {{300, "5 minutes left"}, {540, "1 minute left"}, {600, "end: time"}}},
    {"ThreeMinutesWarnAtOnceWithTheMinutesAsTheyAre",
     3, 0, {}, {{0, "3 minutes left"}, {120, "1 minute left"}, {180, "end: time"}}},
    {"OneMinuteWarnsOnceAtTheStart", 1, 0, {}, {{0, "1 minute left"}, {60, "end: time"}}},
    {"IdleWarns30SecondsBeforeTheEnd", 0, 5, {}, {{270, "Still there? Press any key"}, {300, "end: idle"}}},
    {"AKeyStartsTheIdleClockAgainAndTheWarningComesAgain",
     0, 2, {100, 135},
     {{90, "Still there? Press any key"}, {225, "Still there? Press any key"}, {255, "end: idle"}}},
    {"KeysKeepAnIdleCallerInUntilTheTimeIsUp",
     6, 1, {20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 320, 340, 360},
     {{60, "5 minutes left"}, {300, "1 minute left"}, {360, "end: time"}}},
};

class Limits : public ::testing::TestWithParam<LimitCase> {
protected:
    void TearDown() override { door_end_start(0, 0); }
};

// Steps the fake clock a second at a time for two hours or until the door must
// end, pressing keys and collecting what the caller would be told.
TEST_P(Limits, WarnThenEndAtTheirTimes) {
    const LimitCase& c = GetParam();
    FakeClock clock(7000);
    door_end_start(c.minutes_left, c.idle_minutes);
    std::vector<Event> events;
    size_t next_key = 0;
    for (unsigned s = 0; s <= 7200; ++s) {
        if (next_key < c.keys_at_s.size() && c.keys_at_s[next_key] == s) {
            door_end_key();
            ++next_key;
        }
        if (const char* text = door_end_warning()) events.push_back({s, text});
        const int reason = door_end_reason();
        if (reason != DOOR_END_NONE) {
            events.push_back({s, reason == DOOR_END_TIME ? "end: time" : reason == DOOR_END_IDLE ? "end: idle" : "?"});
            break;
        }
        clock.advance_ms(1000);
    }
    EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Table, Limits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Limits, AReasonOnceGivenStaysAndNoMoreWarningsCome) {
    FakeClock clock(1000);
    door_end_start(0, 1);
    clock.advance_ms(60000);
    EXPECT_EQ(door_end_reason(), DOOR_END_IDLE);
    door_end_key();
    EXPECT_EQ(door_end_reason(), DOOR_END_IDLE) << "a key after the end changes nothing";
    EXPECT_EQ(door_end_warning(), nullptr);
    door_end_start(0, 0);
    EXPECT_EQ(door_end_reason(), DOOR_END_NONE) << "starting the clocks again forgets it";
}

TEST(Limits, TheClocksSurviveTheTickCounterWrappingAround) {
    FakeClock clock(0xFFFFFFFFu - 30000);
    door_end_start(1, 0);
    EXPECT_STREQ(door_end_warning(), "1 minute left");
    clock.advance_ms(59999);
    EXPECT_EQ(door_end_reason(), DOOR_END_NONE);
    clock.advance_ms(1);
    EXPECT_EQ(door_end_reason(), DOOR_END_TIME);
    door_end_start(0, 0);
}

// Line 9 of DOOR32.SYS: the caller's minutes left, when it is a sensible number.
struct MinutesCase {
    const char* name;
    std::vector<std::string> after_line_8;  // line 9 onwards; empty: the file ends after line 8
    int minutes;
};

const std::vector<MinutesCase> kMinutesCases = {
    {"Sixty", {"60", "1", "3"}, 60},
    {"OneMinute", {"1"}, 1},
    {"ADay", {"1440"}, 1440},
    {"MoreThanADayIsNoLimit", {"1441"}, 0},
    {"HugeIsNoLimit", {"99999999999999999999"}, 0},
    {"ZeroIsNoLimit", {"0"}, 0},
    {"NegativeIsNoLimit", {"-5"}, 0},
    {"EmptyIsNoLimit", {""}, 0},
    {"LettersAreNoLimit", {"lots"}, 0},
    {"LeadingBlanksAndTrailingText", {"  45 minutes"}, 45},
    {"FileEndsBeforeLine9", {}, 0},
};

class DropFileMinutes : public ::testing::TestWithParam<MinutesCase> {
protected:
    void TearDown() override { door_reset(); }
};

TEST_P(DropFileMinutes, AreReadFromLine9) {
    TempDir dir;
    Loopback pair = loopback_open();
    std::vector<std::string> all = {"2", std::to_string(pair.door_fd), "115200", "Test BBS", "7", "Real Name",
                                    "Ada", "100"};
    all.insert(all.end(), GetParam().after_line_8.begin(), GetParam().after_line_8.end());
    dir.write("DOOR32.SYS", lines(all));
    ASSERT_EQ(door_open(dir.file("DOOR32.SYS").c_str()), 1);
    EXPECT_EQ(door_minutes_left(), GetParam().minutes);
    door_reset();
    EXPECT_EQ(door_minutes_left(), 0);
    loopback_close(&pair);
}

INSTANTIATE_TEST_SUITE_P(Table, DropFileMinutes, ::testing::ValuesIn(kMinutesCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
