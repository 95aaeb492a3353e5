// SPDX-License-Identifier: GPL-2.0-or-later
// What the link tells the run log: how the caller came (each kind of link, the
// node and the time left as the drop file wrote them), and telnet found in the
// caller's first bytes on a socket whose drop file does not say telnet, with what
// those bytes then press.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/drop_file.h"
#include "door/keys.h"
#include "support/socket_probe.h"
#include "support/stdio_probe.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> logged;

void note(const char* line) { logged.push_back(line); }

// "{fd}" in text becomes the door's end of the connection.
std::string with_fd(std::string text, int fd) {
    for (size_t at; (at = text.find("{fd}")) != std::string::npos;) text.replace(at, 4, std::to_string(fd));
    return text;
}

DoorOptions options(int link, int telnet = DOOR_TELNET_AUTO) {
    DoorOptions o;
    o.link = link;
    o.telnet = telnet;
    return o;
}

class LinkLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        door_reset();
        key_reset();
        logged.clear();
        link_ = loopback_open();
        door_set_log(note);
    }
    void TearDown() override {
        door_reset();
        key_reset();
        loopback_close(&link_);
    }
    int open(const std::vector<std::string>& drop_lines, DoorOptions o) {
        std::vector<std::string> written;
        for (const std::string& l : drop_lines) written.push_back(with_fd(l, link_.door_fd));
        dir_.write("DOOR32.SYS", lines(written));
        if (o.link == DOOR_LINK_SOCKET) o.socket = static_cast<uint32_t>(link_.door_fd);
        return door_open_with(dir_.path().c_str(), o);
    }

    // Standard input a pipe, never the terminal the tests may be run from.
    StdioPipes stdio_;
    TempDir dir_;
    Loopback link_;
};

struct LinkLogCase {
    const char* name;
    std::vector<std::string> drop;  // the drop file's lines; "{fd}" is the socket
    DoorOptions options;
    std::string line;  // the one line logged; "{fd}" is the socket
};

// A drop file with the given lines 1, 2 and 9 and, when given, line 11 (the node).
std::vector<std::string> drop_file(const std::string& type, const std::string& handle, const std::string& time_left,
                                   const std::string& node = "") {
    std::vector<std::string> all = {type, handle, "115200", "Test BBS", "7", "Real Name", "Ada", "100", time_left};
    if (!node.empty()) all.insert(all.end(), {"1", node});
    return all;
}

const std::vector<LinkLogCase> kLinkLogCases = {
    {"Socket", drop_file("0", "{fd}", "60", "3"), options(DOOR_LINK_DROP_FILE), "Link: socket {fd}, node 3, 60 minutes left"},
    {"TelnetSocket", drop_file("2", "{fd}", "60", "3"), options(DOOR_LINK_DROP_FILE),
     "Link: telnet on socket {fd}, node 3, 60 minutes left"},
    {"TelnetSocketOff", drop_file("2", "{fd}", "60", "3"), options(DOOR_LINK_DROP_FILE, DOOR_TELNET_OFF),
     "Link: socket {fd}, node 3, 60 minutes left"},
    {"StandardIo", drop_file("0", "-1", "60", "12"), options(DOOR_LINK_DROP_FILE),
     "Link: standard I/O, node 12, 60 minutes left"},
    {"StandardIoForced", drop_file("2", "{fd}", "60", "3"), options(DOOR_LINK_STDIO),
     "Link: standard I/O (--stdio), node 3, 60 minutes left"},
    {"SocketGiven", drop_file("2", "-1", "60", "3"), options(DOOR_LINK_SOCKET),
     "Link: telnet on socket {fd} (--socket), node 3, 60 minutes left"},
    {"TelnetOverStandardIo", drop_file("0", "-1", "60", "3"), options(DOOR_LINK_DROP_FILE, DOOR_TELNET_ON),
     "Link: telnet on standard I/O, node 3, 60 minutes left"},
    // The time left as BBSes write it: WWIV in seconds (8 minutes), ENiGMA½ always 546.
    {"SecondsReadAsMinutes", drop_file("0", "{fd}", "480", "1"), options(DOOR_LINK_DROP_FILE),
     "Link: socket {fd}, node 1, 480 minutes left"},
    {"AlwaysTheSame", drop_file("0", "{fd}", "546", "1"), options(DOOR_LINK_DROP_FILE),
     "Link: socket {fd}, node 1, 546 minutes left"},
    {"MoreThanADay", drop_file("0", "{fd}", "99999", "1"), options(DOOR_LINK_DROP_FILE),
     "Link: socket {fd}, node 1, no time limit (line 9: 99999)"},
    {"Zero", drop_file("0", "{fd}", "0", "1"), options(DOOR_LINK_DROP_FILE),
     "Link: socket {fd}, node 1, no time limit (line 9: 0)"},
    {"EmptyLineNine", drop_file("0", "{fd}", "", "1"), options(DOOR_LINK_DROP_FILE),
     "Link: socket {fd}, node 1, no time left given"},
    {"SevenLinesOnly", {"0", "{fd}", "115200", "B", "1", "Real", "Ada"}, options(DOOR_LINK_DROP_FILE),
     "Link: socket {fd}, no time left given"},
};

class LinkLog : public LinkLogTest, public ::testing::WithParamInterface<LinkLogCase> {};

TEST_P(LinkLog, OneLineSaysHowTheCallerCame) {
    ASSERT_EQ(open(GetParam().drop, GetParam().options), 1);
    EXPECT_EQ(logged, std::vector<std::string>{with_fd(GetParam().line, link_.door_fd)});
}

INSTANTIATE_TEST_SUITE_P(Table, LinkLog, ::testing::ValuesIn(kLinkLogCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(LinkLogTest, NothingIsLoggedOfALinkThatCannotBeOpened) {
    EXPECT_EQ(open(drop_file("0", "4294967294", "60", "1"), options(DOOR_LINK_DROP_FILE)), 0);
    EXPECT_TRUE(logged.empty());
}

// A window-size report: IAC SB NAWS, 80 columns and 100 ('d') rows, IAC SE.
const std::string kWindowSize = std::string("\xff\xfa\x1f\x00\x50\x00\x64\xff\xf0", 9);
const std::string kTelnetFound = "Link: the caller's first bytes are telnet commands: telnet on from now on";

struct FirstBytesCase {
    const char* name;
    std::string line_one;
    int telnet;
    std::vector<std::string> typed;  // each piece read by the door before the next is typed
    bool found;                      // the run log says telnet was found
    bool presses_d;                  // the report's 'd' reaches the keys
};

const std::vector<FirstBytesCase> kFirstBytesCases = {
    {"WindowSizeReport", "0", DOOR_TELNET_AUTO, {kWindowSize + "x"}, true, false},
    {"OptionTalk", "0", DOOR_TELNET_AUTO, {"\xff\xfb\x1f\xff\xfd\x03" + kWindowSize + "x"}, true, false},
    {"CommandSplitAfterItsIac", "0", DOOR_TELNET_AUTO, {"\xff", kWindowSize.substr(1) + "x"}, true, false},
    {"SplitIacThatIsNoCommand", "0", DOOR_TELNET_AUTO, {"\xff", "dx"}, false, true},
    {"TelnetOffKeepsItOff", "0", DOOR_TELNET_OFF, {kWindowSize + "x"}, false, true},
    // Only the first bytes decide: a caller who typed first speaks no telnet.
    {"KeysFirst", "0", DOOR_TELNET_AUTO, {"x", kWindowSize + "x"}, false, true},
    {"LineOneSaidTelnet", "2", DOOR_TELNET_AUTO, {kWindowSize + "x"}, false, false},
};

class FirstBytes : public LinkLogTest, public ::testing::WithParamInterface<FirstBytesCase> {
protected:
    // The keys decoded from everything typed, each piece read before the next goes.
    std::string keys_from(const std::vector<std::string>& typed) {
        std::string keys;
        for (const std::string& piece : typed) {
            peer_write(link_.peer_fd, piece);
            for (int key; (key = key_read_menu()) > 0;) keys += key < 256 ? static_cast<char>(key) : '?';
        }
        return keys;
    }
};

TEST_P(FirstBytes, TelnetCommandsOpeningTheTalkTurnTelnetOn) {
    const FirstBytesCase& c = GetParam();
    ASSERT_EQ(open(drop_file(c.line_one, "{fd}", "60", "1"), options(DOOR_LINK_DROP_FILE, c.telnet)), 1);
    logged.clear();
    const std::string keys = keys_from(c.typed);
    EXPECT_EQ(keys.find('d') != std::string::npos, c.presses_d) << keys;
    EXPECT_EQ(keys.back(), 'x') << "the key after the bytes still arrives";
    EXPECT_EQ(logged, c.found ? std::vector<std::string>{kTelnetFound} : std::vector<std::string>{});
    // From then on the door speaks telnet to the caller too.
    const bool telnet = c.found || c.line_one == "2";
    EXPECT_EQ(door_send("\xff", 1), 1);
    EXPECT_EQ(peer_read(link_.peer_fd), telnet ? "\xff\xff" : "\xff");
}

INSTANTIATE_TEST_SUITE_P(Table, FirstBytes, ::testing::ValuesIn(kFirstBytesCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
