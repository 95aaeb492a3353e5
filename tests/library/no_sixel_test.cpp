// SPDX-License-Identifier: GPL-2.0-or-later
// The screen for a terminal without sixel: what it says, and the keys that go on
// or return to the BBS, with a scripted caller on the fake clock.
#include <gtest/gtest.h>

#include <string>

#include "door/keys.h"
#include "library/no_sixel.h"
#include "support/scripted_caller.h"

namespace {

const std::string SCREEN =
    "\x1b[0m\x1b[2J\x1b[H\x1b[?25l"
    "\x1b[3;5H\x1b[1;31mThis terminal does not show sixel pictures, and the games are pictures."
    "\x1b[5;5H\x1b[0;37mTerminals that show them:"
    "\x1b[7;7H\x1b[1;37mSyncTERM 1.1 or newer\x1b[0;37m (1.10 or newer plays the sound too)"
    "\x1b[8;7H\x1b[1;37mxterm\x1b[0;37m started with -ti vt340"
    "\x1b[11;5H\x1b[1;36mENTER = go on anyway      Q = return to the BBS\x1b[0m";

struct KeyCase {
    const char* name;
    std::string keys;  // the last one decides
    int result;
};

class NoSixelScreen : public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override { key_reset(); }
};

TEST_P(NoSixelScreen, OtherKeysWaitForEnterOrQ) {
    ScriptedCaller caller;
    caller.type_at(500, "x \x1b[A\x1b[K");
    caller.type_at(2000, GetParam().keys);
    EXPECT_EQ(no_sixel_run(), GetParam().result);
    EXPECT_GE(caller.clock().now_ms(), 2000u);
    EXPECT_EQ(caller.received(), SCREEN) << "drawn once, not again for the ignored keys";
}

INSTANTIATE_TEST_SUITE_P(Keys, NoSixelScreen,
                         ::testing::Values(KeyCase{"EnterGoesOn", "\r", 1}, KeyCase{"QReturns", "Q", 0},
                                           KeyCase{"LowerQReturns", "q", 0}, KeyCase{"CtrlQReturns", "\x11", 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(NoSixelHangUp, ACallerWhoHangsUpReturnsToTheBbs) {
    key_reset();
    ScriptedCaller caller;
    caller.hang_up_at(700);
    EXPECT_EQ(no_sixel_run(), 0);
    EXPECT_EQ(caller.received(), SCREEN);
}

}  // namespace
