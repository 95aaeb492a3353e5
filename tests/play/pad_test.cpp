// SPDX-License-Identifier: GPL-2.0-or-later
// The pad hold model: which keys hold which buttons, with which setting, and for
// how many emulated frames; and two pads, one per player, each holding its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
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

// Both players' pads, every button up.
class PadTest : public ::testing::Test {
protected:
    void SetUp() override { config_set(distinct_holds()); }
    void TearDown() override { config_set(Config{}); }

    PadHold pads[2]{};
    PadHold& pad = pads[0];  // for the cases of one pad
};

std::vector<int> counters(const PadHold& p) {
    return {p.hold_up, p.hold_down, p.hold_left, p.hold_right,
            p.hold_a,  p.hold_b,    p.hold_start, p.hold_select};
}

struct KeyCase {
    int key;
    int counter;  // index into counters(): up, down, left, right, a, b, start, select
    int loaded;
    uint16_t mask;
    int code;  // the physical key's evdev code, as SyncTERM reports it
};

constexpr KeyCase pad_keys[] = {
    {KEY_UP, 0, 11, 0x0010, 103},   {'W', 0, 11, 0x0010, 17},  {'w', 0, 11, 0x0010, 17},
    {KEY_DOWN, 1, 11, 0x0020, 108}, {'S', 1, 11, 0x0020, 31},  {'s', 1, 11, 0x0020, 31},
    {KEY_LEFT, 2, 11, 0x0040, 105}, {'A', 2, 11, 0x0040, 30},  {'a', 2, 11, 0x0040, 30},
    {KEY_RIGHT, 3, 11, 0x0080, 106}, {'D', 3, 11, 0x0080, 32}, {'d', 3, 11, 0x0080, 32},
    {'X', 4, 22, 0x0100, 45},       {'x', 4, 22, 0x0100, 45},  {' ', 4, 22, 0x0100, 57},
    {'Z', 5, 22, 0x0001, 44},       {'z', 5, 22, 0x0001, 44},  {13, 6, 33, 0x0008, 28},
    {13, 6, 33, 0x0008, 96},  // the keypad's Enter sends the same byte
    {9, 7, 44, 0x0004, 15},
};

// Either player's pad takes the same keys with the same settings, and a press on
// one leaves the other's buttons up.
TEST_F(PadTest, EachPadKeyLoadsItsButtonWithItsSettingAndSetsItsBitOnThatPadAlone) {
    for (int player = 0; player < 2; ++player) {
        PadHold& pressed = pads[player];
        const PadHold& other = pads[1 - player];
        for (const KeyCase& c : pad_keys) {
            SCOPED_TRACE("player " + std::to_string(player + 1) + ", key " + std::to_string(c.key));
            pad_clear(&pads[0]);
            pad_clear(&pads[1]);
            pad_press(&pressed, c.key);
            std::vector<int> want(8, 0);
            want[c.counter] = c.loaded;
            EXPECT_EQ(counters(pressed), want);
            EXPECT_EQ(pad_mask(pressed), c.mask);
            EXPECT_EQ(pad_mask(pressed), c.mask) << "reading the mask changes nothing";
            EXPECT_EQ(counters(pressed), want) << "reading the mask changes nothing";
            EXPECT_EQ(counters(other), std::vector<int>(8, 0));
            EXPECT_EQ(pad_mask(other), 0);
        }
    }
}

// The screens print their legends from the controls' table, so it must hold every
// pad key once, under the button the key really holds, with its physical key.
TEST_F(PadTest, TheControlsTableBindsEachPadKeyOnceToItsButton) {
    std::vector<std::tuple<int, uint16_t, int>> bound;
    for (int id = 0; id < PAD_CONTROL_COUNT; ++id)
        for (const PadKey& k : pad_control(id).keys)
            bound.push_back({k.key, static_cast<uint16_t>(1u << k.button), k.code});
    std::vector<std::tuple<int, uint16_t, int>> want;
    for (const KeyCase& c : pad_keys) want.push_back({c.key, c.mask, c.code});
    std::sort(bound.begin(), bound.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(bound, want);
}

TEST_F(PadTest, KeysThatAreNotPadKeysChangeNothing) {
    constexpr int others[] = {KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_END, 8,   127, 10,  27, 17,
                              18,       19,       12,       'M',     'q', 'Q', '1', 0,  -1,
                              255,      1000,     1009};
    pad_press(&pad, 'w');
    pad_press(&pad, 9);
    const uint16_t mask = pad_mask(pad);
    const std::vector<int> before = counters(pad);
    for (int key : others) {
        SCOPED_TRACE("key " + std::to_string(key));
        pad_press(&pad, key);
        EXPECT_EQ(counters(pad), before);
        EXPECT_EQ(pad_mask(pad), mask);
    }
}

TEST_F(PadTest, ClearReleasesEverythingOfItsPadAlone) {
    for (const KeyCase& c : pad_keys) pad_press(&pads[0], c.key);
    pad_press(&pads[1], 'x');
    EXPECT_EQ(pad_mask(pads[0]), 0x01FD);
    pad_clear(&pads[0]);
    EXPECT_EQ(counters(pads[0]), std::vector<int>(8, 0));
    EXPECT_EQ(pad_mask(pads[0]), 0);
    EXPECT_EQ(pad_mask(pads[1]), 0x0100) << "the other player's button stays down";
    EXPECT_EQ(pads[1].hold_a, 22);
}

TEST_F(PadTest, CountingDownStopsAtZeroAndTheMaskFollowsTheCounters) {
    pad_count_down(&pad);
    EXPECT_EQ(counters(pad), std::vector<int>(8, 0));
    pad_press(&pad, 13);  // 33 frames
    pad_press(&pad, 9);   // 44 frames
    EXPECT_EQ(pad_mask(pad), 0x000C);
    for (int i = 0; i < 32; ++i) pad_count_down(&pad);
    EXPECT_EQ(pad_mask(pad), 0x000C) << "Start has one frame left";
    pad_count_down(&pad);
    EXPECT_EQ(pad_mask(pad), 0x0004);
    for (int i = 0; i < 100; ++i) pad_count_down(&pad);
    EXPECT_EQ(counters(pad), std::vector<int>(8, 0));
}

TEST_F(PadTest, HoldValuesAreReadFromTheSettingsAtEachPressOnEitherPad) {
    pad_press(&pads[0], 'd');
    EXPECT_EQ(pads[0].hold_right, 11);
    Config c = distinct_holds();
    c.dpad_hold_frames = 7;
    config_set(c);
    EXPECT_EQ(pads[0].hold_right, 11) << "a press already made keeps its value";
    pad_press(&pads[1], 'd');
    EXPECT_EQ(pads[1].hold_right, 7) << "the other pad's press loads the new value";
    EXPECT_EQ(pads[0].hold_right, 11);
    pad_press(&pads[0], 'd');
    EXPECT_EQ(pads[0].hold_right, 7) << "a later press loads the new value";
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

using Runs = std::vector<std::pair<uint16_t, int>>;

void add_frame(Runs* runs, uint16_t mask) {
    if (!runs->empty() && runs->back().first == mask)
        ++runs->back().second;
    else
        runs->push_back({mask, 1});
}

Runs simulate(PadHold* pad, const std::vector<Press>& presses, int frames) {
    Runs runs;
    for (int f = 0; f < frames; ++f) {
        for (const Press& p : presses)
            if (p.frame == f) pad_press(pad, p.key);
        add_frame(&runs, pad_mask(*pad));
        pad_count_down(pad);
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
        pad_clear(&pad);
        EXPECT_EQ(simulate(&pad, c.presses, 40), c.runs);
    }
}

// Two players on the same game: each pad counts its own holds down once per
// frame, whatever the other player presses.
struct PlayerPress {
    int frame;
    int player;  // 0 or 1
    int key;
};
struct TwoPadCase {
    const char* name;
    std::vector<PlayerPress> presses;
    Runs runs[2];  // per player: the mask the core sees on that pad, for how many frames
};

TEST_F(PadTest, TwoPadsHoldTheirButtonsEachForItsOwnPresses) {
    const TwoPadCase cases[] = {
        {"the same key on both, one later", {{0, 0, 'W'}, {5, 1, 'W'}},
         {{{0x0010, 11}, {0, 29}}, {{0, 5}, {0x0010, 11}, {0, 24}}}},
        {"a repeat reloads only its own pad", {{0, 0, 'd'}, {0, 1, 'd'}, {8, 0, 'd'}},
         {{{0x0080, 19}, {0, 21}}, {{0x0080, 11}, {0, 29}}}},
        {"different buttons at once", {{0, 0, 'x'}, {0, 1, 'z'}},
         {{{0x0100, 22}, {0, 18}}, {{0x0001, 22}, {0, 18}}}},
        {"only the second player presses", {{3, 1, 13}, {4, 1, KEY_LEFT}},
         {{{0, 40}}, {{0, 3}, {0x0008, 1}, {0x0048, 11}, {0x0008, 21}, {0, 4}}}},
        {"Start and Select on one pad, Up and Down on the other", {{0, 0, 13}, {0, 0, 9}, {1, 1, 's'}, {2, 1, 'w'}},
         {{{0x000C, 33}, {0x0004, 7}}, {{0, 1}, {0x0020, 1}, {0x0030, 10}, {0x0010, 1}, {0, 27}}}},
    };
    for (const TwoPadCase& c : cases) {
        SCOPED_TRACE(c.name);
        pad_clear(&pads[0]);
        pad_clear(&pads[1]);
        Runs runs[2];
        for (int f = 0; f < 40; ++f) {
            for (const PlayerPress& p : c.presses)
                if (p.frame == f) pad_press(&pads[p.player], p.key);
            for (int player = 0; player < 2; ++player) {
                add_frame(&runs[player], pad_mask(pads[player]));
                pad_count_down(&pads[player]);
            }
        }
        EXPECT_EQ(runs[0], c.runs[0]) << "player 1";
        EXPECT_EQ(runs[1], c.runs[1]) << "player 2";
    }
}

TEST_F(PadTest, PassesWithoutFramesDoNotShortenAHold) {
    pad_press(&pad, 'z');
    for (int pass = 0; pass < 50; ++pass) EXPECT_EQ(pad_mask(pad), 0x0001);
    EXPECT_EQ(pad.hold_b, 22);
}

// Key reports, frame by frame as the play loop drives them: in each pass the key
// byte read comes first, then the reports that arrived, then the frames.
struct Event {
    int frame;  // comes just before this frame runs
    int key;    // a key byte, or 0
    int code;   // a report's evdev code, or 0
    int down;
};
Event byte(int frame, int key) { return {frame, key, 0, 0}; }
Event press(int frame, int code) { return {frame, 0, code, 1}; }
Event release(int frame, int code) { return {frame, 0, code, 0}; }

Runs follow(PadHold* pad, const std::vector<Event>& events, int frames) {
    Runs runs;
    for (int f = 0; f < frames; ++f) {
        for (const Event& e : events)
            if (e.frame == f && e.key) pad_press(pad, e.key);
        for (const Event& e : events)
            if (e.frame == f && e.code) pad_report(pad, e.code, e.down);
        add_frame(&runs, pad_mask(*pad));
        pad_count_down(pad);
    }
    return runs;
}

struct ReportCase {
    const char* name;
    std::vector<Event> events;
    Runs runs;  // over 40 frames
};

TEST_F(PadTest, WithReportsAButtonFollowsItsKey) {
    const ReportCase cases[] = {
        {"X as SyncTERM sends it", {byte(0, 'x'), press(0, 45), release(5, 45)}, {{0x0100, 5}, {0, 35}}},
        {"its repeats while held add nothing", {byte(0, 'x'), press(0, 45), byte(2, 'x'), byte(4, 'x'), release(5, 45)},
         {{0x0100, 5}, {0, 35}}},
        {"a repeat read in the pass of the release", {press(0, 45), byte(9, 'x'), release(9, 45)},
         {{0x0100, 9}, {0, 31}}},
        {"a repeat read in the pass after the release", {press(0, 45), release(9, 45), byte(10, 'x'), byte(11, 'x')},
         {{0x0100, 9}, {0, 31}}},
        {"the byte a pass before its report", {byte(0, 'x'), press(1, 45), release(4, 45)}, {{0x0100, 4}, {0, 36}}},
        {"a press report ends the hold its byte began", {byte(0, 'w'), press(2, 17), release(4, 17)},
         {{0x0010, 4}, {0, 36}}},
        {"a tap within one pass holds one frame", {byte(3, 'z'), press(3, 44), release(3, 44)},
         {{0, 3}, {0x0001, 1}, {0, 36}}},
        {"Up and Z together as SyncTERM sends them",
         {byte(0, KEY_UP), press(0, 103), byte(1, 'z'), press(1, 44), release(10, 44), release(12, 103)},
         {{0x0010, 1}, {0x0011, 9}, {0x0010, 2}, {0, 28}}},
        {"opposite directions and every other button at once",
         {press(0, 105), press(0, 106), press(0, 31), press(0, 17), press(0, 57), press(0, 44), press(0, 28),
          press(0, 15), release(20, 105), release(20, 106), release(20, 31), release(20, 17), release(20, 57),
          release(20, 44), release(20, 28), release(20, 15)},
         {{0x01FD, 20}, {0, 20}}},
        {"X and Space share the A button", {press(0, 57), press(2, 45), release(5, 57), release(8, 45)},
         {{0x0100, 8}, {0, 32}}},
        {"both Enter keys", {press(0, 28), press(1, 96), release(3, 28), release(6, 96)}, {{0x0008, 6}, {0, 34}}},
        {"a byte with no report holds as before", {press(0, 45), release(2, 45), byte(10, 'z')},
         {{0x0100, 2}, {0, 8}, {0x0001, 22}, {0, 8}}},
        {"the released key's byte long after holds as before", {press(0, 45), release(2, 45), byte(20, 'x')},
         {{0x0100, 2}, {0, 18}, {0x0100, 20}}},
        {"keys that are no pad keys", {press(0, 29), byte(1, KEY_CTRL_Q), press(1, 16), release(2, 16), release(2, 29),
                                       press(3, 1), press(4, 1023), press(5, 0)},
         {{0, 40}}},
        {"releases of keys not down", {release(0, 45), release(1, 103), byte(2, 'd')}, {{0, 2}, {0x0080, 11}, {0, 27}}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        pad_clear(&pad);
        EXPECT_EQ(follow(&pad, c.events, 40), c.runs);
    }
}

// Far longer than any hold setting: the button is down in every frame of it.
TEST_F(PadTest, AReportedKeyHeldForTenSecondsHoldsItsButtonAllThatTime) {
    const int held = 100 * distinct_holds().select_hold_frames;
    std::vector<Event> events = {byte(0, KEY_RIGHT), press(0, 106)};
    // The terminal's repeats, all through the hold.
    for (int f = 30; f < held; f += 2) events.push_back(byte(f, KEY_RIGHT));
    events.push_back(release(held, 106));
    EXPECT_EQ(follow(&pad, events, held + 40), (Runs{{0x0080, held}, {0, 40}}));
}

TEST_F(PadTest, ClearLetsGoOfReportedKeysThatNeverCameUp) {
    pad_report(&pads[0], 45, 1);
    pad_report(&pads[0], 103, 1);
    pad_report(&pads[1], 44, 1);
    for (int f = 0; f < 1000; ++f) pad_count_down(&pads[0]);
    EXPECT_EQ(pad_mask(pads[0]), 0x0110) << "no release came: still down";
    pad_report(&pads[0], 45, 0);
    pad_clear(&pads[0]);
    EXPECT_EQ(pad_mask(pads[0]), 0);
    EXPECT_EQ(pad_mask(pads[1]), 0x0001) << "the other player's key stays down";
    pad_press(&pads[0], 'x');
    EXPECT_EQ(pad_mask(pads[0]), 0x0100) << "after a clear, a byte holds as before";
    pad_report(&pads[0], 103, 0);
    EXPECT_EQ(pad_mask(pads[0]), 0x0100) << "a late release of a cleared key changes nothing";
}

}  // namespace
