// SPDX-License-Identifier: GPL-2.0-or-later
// A BBS that relays its caller on a terminal while line 2 names a socket (WWIV's
// standard-I/O chain leaves the caller's socket open in the door): the door keeps
// to the socket and the run log says to use --stdio. POSIX only: the terminal is a
// pseudo-terminal on standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/drop_file.h"
#include "support/stdio_probe.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> logged;

void note(const char* line) { logged.push_back(line); }

struct WarningCase {
    const char* name;
    bool terminal;         // standard input is a pseudo-terminal (else a pipe)
    std::string line_one;  // line 1 of the drop file
    int link;              // DOOR_LINK_*
    bool warned;
};

const std::vector<WarningCase> kWarningCases = {
    {"TerminalAndASocketOnLineTwo", true, "0", DOOR_LINK_DROP_FILE, true},
    {"SerialSaysNothingOfASocketEither", true, "1", DOOR_LINK_DROP_FILE, true},
    // Line 1 says telnet: the socket is the caller's, as the BBS says.
    {"LineOneSaysTelnet", true, "2", DOOR_LINK_DROP_FILE, false},
    {"StandardIoChosen", true, "0", DOOR_LINK_STDIO, false},
    {"SocketChosen", true, "0", DOOR_LINK_SOCKET, false},
    {"PipesOnStandardInput", false, "0", DOOR_LINK_DROP_FILE, false},
};

class LinkWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(LinkWarning, NamesStdioWhereTheCallerMayBeOnTheTerminal) {
    const WarningCase& c = GetParam();
    door_reset();
    logged.clear();
    Loopback link = loopback_open();
    {
        StdioPipes stdio(c.terminal);
        TempDir dir;
        const std::string fd = std::to_string(link.door_fd);
        dir.write("DOOR32.SYS", lines({c.line_one, fd, "115200", "WWIV", "1", "Real", "Ada", "100", "480", "1", "1"}));
        door_set_log(note);
        DoorOptions o;
        o.link = c.link;
        o.socket = static_cast<uint32_t>(link.door_fd);
        ASSERT_EQ(door_open_with(dir.path().c_str(), o), 1);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged[0].rfind("Link: ", 0), 0u) << "the link's own line comes first: " << logged[0];
        const std::vector<std::string> warnings(logged.begin() + 1, logged.end());
        if (c.warned) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], "Link: warning: standard input is a terminal and line 2 names socket " + fd +
                                       "; the door uses the socket. If the BBS relays the caller on that "
                                       "terminal, start the door with --stdio");
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings[0];
        }
        door_reset();
    }
    loopback_close(&link);
}

INSTANTIATE_TEST_SUITE_P(Table, LinkWarning, ::testing::ValuesIn(kWarningCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
