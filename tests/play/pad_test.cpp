// The pad hold model: which keys hold which buttons, with which setting, and for
// how many emulated frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "door/keys.h"
#include "play/pad.h"
#include "shell/config.h"

namespace {

// Distinct hold values, so a case shows which setting a key was loaded with.
Config distinct_holds() {
    Config c;
    c.dpad_hold_frames = 11;
    c.button_hold_frames = 22;
    c.start_hold_frames = 33;
    c.select_hold_frames = 44;
    return c;
}

class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_set(distinct_holds());
        pad_clear();
    }
    void TearDown() override {
        config_set(Config{});
        pad_clear();
    }
};

std::vector<int> counters() {
    const PadHold& p = pad_state();
    return {p.hold_up, p.hold_down, p.hold_left, p.hold_right,
            p.hold_a,  p.hold_b,    p.hold_start, p.hold_select};
}

struct KeyCase {
    int key;
    int counter;  // index into counters(): up, down, left, right, a, b, start, select
    int loaded;
    uint16_t mask;
};

constexpr KeyCase pad_keys[] = {
    {KEY_UP, 0, 11, 0x0010},    {'W', 0, 11, 0x0010},   {'w', 0, 11, 0x0010},
    {KEY_DOWN, 1, 11, 0x0020},  {'S', 1, 11, 0x0020},   {'s', 1, 11, 0x0020},
    {KEY_LEFT, 2, 11, 0x0040},  {'A', 2, 11, 0x0040},   {'a', 2, 11, 0x0040},
    {KEY_RIGHT, 3, 11, 0x0080}, {'D', 3, 11, 0x0080},   {'d', 3, 11, 0x0080},
    {'X', 4, 22, 0x0100},       {'x', 4, 22, 0x0100},   {' ', 4, 22, 0x0100},
    {'Z', 5, 22, 0x0001},       {'z', 5, 22, 0x0001},   {13, 6, 33, 0x0008},
    {9, 7, 44, 0x0004},
};

TEST_F(PadTest, EachPadKeyLoadsItsButtonWithItsSettingAndSetsItsBit) {
    for (const KeyCase& c : pad_keys) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        pad_clear();
        pad_press(c.key);
        std::vector<int> want(8, 0);
        want[c.counter] = c.loaded;
        EXPECT_EQ(counters(), want);
        EXPECT_EQ(pad_mask(), c.mask);
        EXPECT_EQ(pad_mask(), c.mask) << "reading the mask changes nothing";
        EXPECT_EQ(counters(), want) << "reading the mask changes nothing";
    }
}

// The screens print their legends from the controls' table, so it must hold every
// pad key once, under the button the key really holds.
TEST_F(PadTest, TheControlsTableBindsEachPadKeyOnceToItsButton) {
    std::vector<std::pair<int, uint16_t>> bound;
    for (int id = 0; id < PAD_CONTROL_COUNT; ++id)
        for (const PadKey& k : pad_control(id).keys) bound.push_back({k.key, static_cast<uint16_t>(1u << k.button)});
    std::vector<std::pair<int, uint16_t>> want;
    for (const KeyCase& c : pad_keys) want.push_back({c.key, c.mask});
    std::sort(bound.begin(), bound.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(bound, want);
}

TEST_F(PadTest, KeysThatAreNotPadKeysChangeNothing) {
    constexpr int others[] = {KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_END, 8,   127, 10,  27, 17,
                              18,       19,       12,       'M',     'q', 'Q', '1', 0,  -1,
                              255,      1000,     1009};
    pad_press('w');
    pad_press(9);
    const uint16_t mask = pad_mask();
    const std::vector<int> before = counters();
    for (int key : others) {
        SCOPED_TRACE("key " + std::to_string(key));
        pad_press(key);
        EXPECT_EQ(counters(), before);
        EXPECT_EQ(pad_mask(), mask);
    }
}

TEST_F(PadTest, ClearReleasesEverything) {
    for (const KeyCase& c : pad_keys) pad_press(c.key);
    EXPECT_EQ(pad_mask(), 0x01FD);
    pad_clear();
    EXPECT_EQ(counters(), std::vector<int>(8, 0));
    EXPECT_EQ(pad_mask(), 0);
}

TEST_F(PadTest, CountingDownStopsAtZeroAndTheMaskFollowsTheCounters) {
    pad_count_down();
    EXPECT_EQ(counters(), std::vector<int>(8, 0));
    pad_press(13);  // 33 frames
    pad_press(9);   // 44 frames
    EXPECT_EQ(pad_mask(), 0x000C);
    for (int i = 0; i < 32; ++i) pad_count_down();
    EXPECT_EQ(pad_mask(), 0x000C) << "Start has one frame left";
    pad_count_down();
    EXPECT_EQ(pad_mask(), 0x0004);
    for (int i = 0; i < 100; ++i) pad_count_down();
    EXPECT_EQ(counters(), std::vector<int>(8, 0));
}

TEST_F(PadTest, HoldValuesAreReadFromTheSettingsAtEachPress) {
    pad_press('d');
    EXPECT_EQ(pad_state().hold_right, 11);
    Config c = distinct_holds();
    c.dpad_hold_frames = 7;
    config_set(c);
    EXPECT_EQ(pad_state().hold_right, 11) << "a press already made keeps its value";
    pad_press('d');
    EXPECT_EQ(pad_state().hold_right, 7) << "a later press loads the new value";
}

// How long buttons stay down, frame by frame, as the play loop drives the model: a
// key is handled before the frames of its pass, and every frame counts down.
struct Press {
    int frame;  // the press comes just before this frame runs
    int key;
};
struct HoldCase {
    const char* name;
    int dpad, button, start;
    std::vector<Press> presses;
    std::vector<std::pair<uint16_t, int>> runs;  // mask the core sees, for how many frames
};

std::vector<std::pair<uint16_t, int>> simulate(const std::vector<Press>& presses, int frames) {
    std::vector<std::pair<uint16_t, int>> runs;
    for (int f = 0; f < frames; ++f) {
        for (const Press& p : presses)
            if (p.frame == f) pad_press(p.key);
        const uint16_t mask = pad_mask();
        if (!runs.empty() && runs.back().first == mask)
            ++runs.back().second;
        else
            runs.push_back({mask, 1});
        pad_count_down();
    }
    return runs;
}

TEST_F(PadTest, ButtonsStayDownForTheirHoldInEmulatedFrames) {
    const HoldCase cases[] = {
        {"repeat reloads without adding", 20, 20, 6, {{0, 'W'}, {10, 'w'}}, {{0x0010, 30}, {0, 10}}},
        {"opposite directions both held", 20, 20, 6, {{0, KEY_LEFT}, {5, KEY_RIGHT}},
         {{0x0040, 5}, {0x00C0, 15}, {0x0080, 5}, {0, 15}}},
        {"start for exactly its setting", 20, 20, 6, {{0, 13}}, {{0x0008, 6}, {0, 34}}},
        {"start set to one frame", 20, 20, 1, {{0, 13}}, {{0x0008, 1}, {0, 39}}},
        {"A and B in consecutive passes", 20, 20, 6, {{0, 'X'}, {1, 'Z'}},
         {{0x0100, 1}, {0x0101, 19}, {0x0001, 1}, {0, 19}}},
        {"the letter a is Left, not the A button", 20, 20, 6, {{0, 'a'}}, {{0x0040, 20}, {0, 20}}},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg;
        cfg.dpad_hold_frames = c.dpad;
        cfg.button_hold_frames = c.button;
        cfg.start_hold_frames = c.start;
        config_set(cfg);
        pad_clear();
        EXPECT_EQ(simulate(c.presses, 40), c.runs);
    }
}

TEST_F(PadTest, PassesWithoutFramesDoNotShortenAHold) {
    pad_press('z');
    for (int pass = 0; pass < 50; ++pass) EXPECT_EQ(pad_mask(), 0x0001);
    EXPECT_EQ(pad_state().hold_b, 22);
}

}  // namespace
