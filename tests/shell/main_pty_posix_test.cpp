// SPDX-License-Identifier: GPL-2.0-or-later
// The door on a real pseudo-terminal, as BBSes that run doors on standard I/O
// start it: the terminal is raw while the door runs, keys reach it untouched, and
// the terminal gets its modes back on the way out.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <string>

#include "shell/pty_door.h"
#include "support/text_match.h"

namespace {

const std::string kFarewell = "\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n";
const std::string kMenuUp = "Ctrl+Q to return.";
const std::string kStamp = "##:##:##.### ";
const std::string kShutdownTrace = kStamp + "door: door_close begin\r\n" + kStamp + "door: door_close end\r\n" +
                                   kStamp + "door: process return\r\n";

struct RawCase {
    const char* name;
    std::string line_two;  // line 2 of the drop file
    std::string argument;  // an option before the drop file
};

class DoorOnATerminal : public ::testing::TestWithParam<RawCase> {};

TEST_P(DoorOnATerminal, IsRawWhileItRunsAndGivesTheModesBackAfterCtrlQ) {
    TempDir dir;
    PtyDoor door(dir, GetParam().line_two, GetParam().argument);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(kMenuUp)) << door.received();
    termios raw = door.modes_now();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    // Ctrl+C is a key like any other now, and Ctrl+Q (XON to a cooked terminal) reaches the door.
    door.type("\x03");
    door.type("\x11");
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(same_modes(door.modes_now(), door.modes_before()));
    // Sent raw: a cooked terminal would have made the line end CR CR LF.
    ASSERT_GE(door.received().size(), kFarewell.size());
    EXPECT_EQ(door.received().substr(door.received().size() - kFarewell.size()), kFarewell);
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), kShutdownTrace)) << dir.read("tolvane-exit.log");
}

const RawCase kRawCases[] = {
    {"MinusOneOnLineTwo", "-1", ""},
    {"ZeroOnLineTwo", "0", ""},
    {"StdioOptionOverASocketNumber", "7", "--stdio"},
};

INSTANTIATE_TEST_SUITE_P(Table, DoorOnATerminal, ::testing::ValuesIn(kRawCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Once the caller's side is gone the terminal cannot be asked for its modes any
// more; what shows is that the door leaves by its normal way out, which gives them
// back. The terminal is not the door's controlling one here, so the door learns of
// the hang-up from its input alone (the SIGHUP that comes with it otherwise is
// tested with the other signals).
TEST(DoorOnATerminalHangUp, EndsInTheNormalShutdown) {
    TempDir dir;
    PtyDoor door(dir, "-1", "", false);
    ASSERT_TRUE(door.wait_for(kMenuUp)) << door.received();
    door.hang_up();
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), kShutdownTrace)) << dir.read("tolvane-exit.log");
}

// A door started with its standard input closed has no caller to serve.
TEST(DoorOnClosedInput, ExitsWithCodeThreeAndLogsIt) {
    TempDir dir;
    dir.write("node/DOOR32.SYS", "0\r\n-1\r\n38400\r\nB\r\n1\r\nAda L\r\nAda\r\n");
    std::string door = child_program("tolvane");
    pid_t pid = fork();
    if (pid == 0) {
        close(0);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(door.c_str(), door.c_str(), "node", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), "##:##:## Tolvane v0.10 configurable start\r\n"
                                                      "##:##:## door_open failed\r\n"))
        << dir.read("tolvane.log");
}

}  // namespace
