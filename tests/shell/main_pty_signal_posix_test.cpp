// SPDX-License-Identifier: GPL-2.0-or-later
// The door on a real pseudo-terminal told to stop by a signal, as a BBS does when
// the caller drops (SIGHUP) or the node shuts down (SIGTERM): it leaves by its
// normal way out and the terminal gets its modes back.
#include <gtest/gtest.h>

#include <string>

#include "shell/pty_door.h"
#include "support/text_match.h"

namespace {

const std::string kStamp = "##:##:##.### ";
const std::string kShutdownTrace = kStamp + "door: door_close begin\r\n" + kStamp + "door: door_close end\r\n" +
                                   kStamp + "door: process return\r\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ended_by(int signal) {
    return kStamp + "door: ended by " + (signal == SIGTERM ? "SIGTERM" : "SIGHUP") + "\r\n";
}

class DoorOnATerminalSignal : public ::testing::TestWithParam<int> {};

TEST_P(DoorOnATerminalSignal, LeavesNormallyAndGivesTheModesBack) {
    TempDir dir;
    PtyDoor door(dir);
    ASSERT_TRUE(door.wait_for("Ctrl+Q to return.")) << door.received();
    kill(door.pid(), GetParam());
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(same_modes(door.modes_now(), door.modes_before()));
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), ended_by(GetParam()) + kShutdownTrace))
        << dir.read("tolvane-exit.log");
    // The run log names the signal last, after how the caller came.
    const std::string log = dir.read("tolvane.log");
    EXPECT_NE(log.find(" Link: standard I/O, "), std::string::npos) << log;
    EXPECT_TRUE(ends_with(log, std::string(" Ended by ") + (GetParam() == SIGTERM ? "SIGTERM" : "SIGHUP") + "\r\n"))
        << log;
}

// The caller's side closed on the door's controlling terminal: the SIGHUP that
// comes with it, or the end of input it may notice first, ends the door by its
// normal way out.
TEST(DoorOnATerminalSignal, HangUpOfTheControllingTerminalEndsNormally) {
    TempDir dir;
    PtyDoor door(dir);
    ASSERT_TRUE(door.wait_for("Ctrl+Q to return.")) << door.received();
    door.hang_up();
    EXPECT_EQ(door.wait_exit(), 0);
    const std::string trace = dir.read("tolvane-exit.log");
    EXPECT_TRUE(text_matches(trace, kShutdownTrace) || text_matches(trace, ended_by(SIGHUP) + kShutdownTrace)) << trace;
    const std::string log = dir.read("tolvane.log");
    EXPECT_TRUE(ends_with(log, " Ended by SIGHUP\r\n") || ends_with(log, " Link lost: the caller hung up\r\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, DoorOnATerminalSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& c) { return std::string(c.param == SIGTERM ? "Term" : "HangUp"); });

}  // namespace
