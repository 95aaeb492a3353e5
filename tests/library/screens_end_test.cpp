// SPDX-License-Identifier: GPL-2.0-or-later
// The menu and how-to-play screens when the door must end before the caller
// leaves: the caller's time or an idle caller, on the fake clock. Each screen
// warns on row 1, which neither screen uses, and leaves as Ctrl+Q does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/keys.h"
#include "library/howto.h"
#include "library/menu.h"
#include "library/roms.h"
#include "support/scripted_caller.h"
#include "support/test_support.h"

namespace {

std::string warning(const std::string& text) { return "\x1b[1;1H\x1b[2K\x1b[1;33m" + text + "\x1b[0m"; }

enum class Screen { Menu, EmptyMenu, Howto };

struct EndCase {
    const char* name;
    Screen screen;
    int minutes_left;
    int idle_minutes;
    std::vector<uint64_t> keys_at_ms;  // a Down arrow at each
    std::vector<std::string> warnings;  // in order, after the screen was drawn
    uint64_t ends_at_ms;
    int reason;
};

const std::vector<EndCase> kEndCases = {
    {"MenuTimeUp", Screen::Menu, 1, 0, {}, {"1 minute left"}, 60000, DOOR_END_TIME},
    {"MenuIdleAfterAKey", Screen::Menu, 0, 1, {20000}, {"Still there? Press any key"}, 80000, DOOR_END_IDLE},
    {"EmptyMenuIdle", Screen::EmptyMenu, 0, 1, {}, {"Still there? Press any key"}, 60000, DOOR_END_IDLE},
    {"HowtoTimeUp", Screen::Howto, 1, 0, {}, {"1 minute left"}, 60000, DOOR_END_TIME},
    {"HowtoIdleWarnedTwiceAfterAKey", Screen::Howto, 0, 1, {40000},
     {"Still there? Press any key", "Still there? Press any key"}, 100000, DOOR_END_IDLE},
};

class ScreensEnd : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override { key_reset(); }
    void TearDown() override { door_end_start(0, 0); }
    TempDir dir_{true};
    ScriptedCaller caller_;
};

TEST_P(ScreensEnd, WarnOnRowOneThenLeaveAtTheDueTime) {
    const EndCase& c = GetParam();
    if (c.screen != Screen::EmptyMenu) dir_.write("roms/Game.nes", "NES\x1a");
    rom_scan();
    for (uint64_t at : c.keys_at_ms) caller_.type_at(at, "\x1b[B");
    door_end_start(c.minutes_left, c.idle_minutes);
    const int result = c.screen == Screen::Howto ? howto_run("Game.nes") : menu_run();
    EXPECT_EQ(result, c.screen == Screen::Howto ? 0 : -1);
    EXPECT_EQ(door_end_reason(), c.reason);
    // The screens wait for keys 300 ms at a time.
    EXPECT_GE(caller_.clock().now_ms(), c.ends_at_ms);
    EXPECT_LT(caller_.clock().now_ms(), c.ends_at_ms + 350);
    const std::string got = caller_.received();
    // Every warning comes after the screen it sits on, and nothing else is sent
    // after the last one: the layout stays as it was.
    const size_t drawn = got.rfind("\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    ASSERT_NE(drawn, std::string::npos);
    std::string after_screen = got.substr(got.find(warning(c.warnings[0]), drawn));
    std::string all;
    for (const std::string& w : c.warnings) all += warning(w);
    EXPECT_EQ(after_screen, all);
}

INSTANTIATE_TEST_SUITE_P(Table, ScreensEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
