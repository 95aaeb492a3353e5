// SPDX-License-Identifier: GPL-2.0-or-later
// The farewell, however the door ends: what the caller reads last, and the lines
// both logs gain for each way out.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "shell/config.h"
#include "shell/farewell.h"
#include "shell/log.h"
#include "support/scripted_caller.h"
#include "support/test_support.h"
#include "support/text_match.h"

namespace {

struct FarewellCase {
    const char* name;
    int reason;
    std::string sent;
    std::string run_log;     // '#' is any digit
    std::string exit_trace;  // '#' is any digit
    bool hung_up = false;    // the caller hangs up first, and the door reads the end
};

const std::string kScreen = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h";

const FarewellCase kFarewellCases[] = {
    {"CallerLeft", DOOR_END_NONE, kScreen + "Returning to BBS...\r\n", "##:##:## Caller left with Ctrl+Q or Q\r\n", ""},
    {"CallerHungUp", DOOR_END_NONE, "", "##:##:## Link lost: the caller hung up\r\n", "", true},
    {"TimeUp", DOOR_END_TIME, kScreen + "Your time is up\r\nReturning to BBS...\r\n",
     "##:##:## Caller's time is up\r\n", "##:##:##.### door: caller's time is up\r\n"},
    {"Idle", DOOR_END_IDLE, kScreen + "No key for too long\r\nReturning to BBS...\r\n",
     "##:##:## Caller idle for 7 minutes\r\n", "##:##:##.### door: caller idle\r\n"},
};

class Farewell : public ::testing::TestWithParam<FarewellCase> {};

TEST_P(Farewell, SaysWhyAndLogsIt) {
    TempDir dir(true);
    ScriptedCaller caller;
    Config c;
    c.idle_minutes = 7;
    config_set(c);
    if (GetParam().hung_up) {
        caller.hang_up_at(0);
        char buf[8];
        while (door_recv(buf, sizeof buf, 100) >= 0) {
        }
    }
    shell_farewell(GetParam().reason);
    log_close();
    config_set(Config{});
    EXPECT_EQ(caller.received(), GetParam().sent);
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), GetParam().run_log)) << dir.read("tolvane.log");
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), GetParam().exit_trace)) << dir.read("tolvane-exit.log");
}

INSTANTIATE_TEST_SUITE_P(Table, Farewell, ::testing::ValuesIn(kFarewellCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
