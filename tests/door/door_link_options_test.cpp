// How the link is chosen when the BBS says more than line 2 does: a connection
// forced to standard I/O or to a socket named on the command line, telnet forced
// on or off, what the door sets on the socket and puts back, and what standard I/O
// does at its ends (input that ends, a closed standard input). Runs on every
// system: standard I/O is pipes here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/drop_file.h"
#include "support/socket_probe.h"
#include "support/stdio_probe.h"
#include "support/test_support.h"

namespace {

enum class Wire { Socket, Stdio };

struct OptionCase {
    const char* name;
    std::string comm_type;  // line 1
    bool line_two_socket;   // line 2 names the socket (else -1)
    DoorOptions options;
    Wire wire;
    bool telnet;
};

DoorOptions options(int link, int telnet, bool socket_given = false) {
    DoorOptions o;
    o.link = link;
    o.telnet = telnet;
    if (socket_given) o.socket = 0;  // filled in with the real socket by the test
    return o;
}

const std::vector<OptionCase> kOptionCases = {
    {"StdioForcedOverASocketOnLineTwo", "2", true, options(DOOR_LINK_STDIO, DOOR_TELNET_AUTO), Wire::Stdio, false},
    {"SocketGivenOverMinusOne", "2", false, options(DOOR_LINK_SOCKET, DOOR_TELNET_AUTO, true), Wire::Socket, true},
    {"SocketGivenOverAnotherSocket", "0", true, options(DOOR_LINK_SOCKET, DOOR_TELNET_AUTO, true), Wire::Socket,
     false},
    {"TelnetOnWhateverLineOneSays", "0", true, options(DOOR_LINK_DROP_FILE, DOOR_TELNET_ON), Wire::Socket, true},
    {"TelnetOffWhateverLineOneSays", "2", true, options(DOOR_LINK_DROP_FILE, DOOR_TELNET_OFF), Wire::Socket, false},
    {"TelnetAutoIsOffOnStandardIo", "2", false, options(DOOR_LINK_DROP_FILE, DOOR_TELNET_AUTO), Wire::Stdio, false},
    {"TelnetOnOverStandardIo", "0", false, options(DOOR_LINK_DROP_FILE, DOOR_TELNET_ON), Wire::Stdio, true},
};

class LinkOptions : public ::testing::TestWithParam<OptionCase> {
protected:
    void SetUp() override {
        door_reset();
        link_ = loopback_open();
    }
    void TearDown() override {
        door_reset();
        loopback_close(&link_);
    }
    // What the caller receives on the chosen wire.
    std::string caller_reads(Wire wire) { return wire == Wire::Stdio ? stdio_.read() : peer_read(link_.peer_fd); }
    void caller_types(Wire wire, const std::string& bytes) {
        if (wire == Wire::Stdio) stdio_.write(bytes);
        else peer_write(link_.peer_fd, bytes);
    }

    StdioPipes stdio_;
    TempDir dir_;
    Loopback link_;
};

TEST_P(LinkOptions, ChoseTheWireAndTheTelnetHandling) {
    const OptionCase& c = GetParam();
    DoorOptions o = c.options;
    if (o.link == DOOR_LINK_SOCKET) o.socket = static_cast<uint32_t>(link_.door_fd);
    std::string handle = c.line_two_socket ? std::to_string(link_.door_fd) : "-1";
    dir_.write("DOOR32.SYS", lines({c.comm_type, handle, "115200", "B", "1", "Real", "Ada"}));
    ASSERT_EQ(door_open_with(dir_.path().c_str(), o), 1);
    Wire other = c.wire == Wire::Stdio ? Wire::Socket : Wire::Stdio;

    EXPECT_EQ(door_send("a\xFF", 2), 1);
    EXPECT_EQ(caller_reads(c.wire), c.telnet ? "a\xFF\xFF" : "a\xFF");
    EXPECT_EQ(caller_reads(other), "");

    caller_types(c.wire, "k\r\n");
    std::string got;
    char buf[16];
    for (int n; got.size() < (c.telnet ? 2u : 3u) && (n = door_recv(buf, sizeof buf, 2000)) > 0;) got.append(buf, n);
    EXPECT_EQ(got, c.telnet ? "k\r" : "k\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, LinkOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& c) { return std::string(c.param.name); });

// While the door has the caller's socket it sends small writes at once
// (TCP_NODELAY): a short write held until the caller acknowledges what went
// before waits for the caller's delayed acknowledgement. The BBS gets its own
// setting back however the link ends; a link on standard I/O leaves the socket be.
struct NoDelayCase {
    const char* name;
    bool bbs_setting;    // the socket's TCP_NODELAY as the BBS hands it over
    int link;            // DOOR_LINK_DROP_FILE (the socket on line 2) or DOOR_LINK_STDIO
    bool caller_hangs_up;  // the link fails before the door lets it go
    int while_open;      // TCP_NODELAY while the door has the link
};

const std::vector<NoDelayCase> kNoDelayCases = {
    {"OffTurnedOnAndPutBack", false, DOOR_LINK_DROP_FILE, false, 1},
    {"OffTurnedOnAndPutBackAfterAHangUp", false, DOOR_LINK_DROP_FILE, true, 1},
    {"OnKeptOn", true, DOOR_LINK_DROP_FILE, false, 1},
    {"OnKeptOnAfterAHangUp", true, DOOR_LINK_DROP_FILE, true, 1},
    {"StandardIoLeavesTheSocketAlone", false, DOOR_LINK_STDIO, false, 0},
};

class NoDelay : public ::testing::TestWithParam<NoDelayCase> {};

TEST_P(NoDelay, IsOnWhileTheDoorHasTheSocketAndTheBbssOwnAfterwards) {
    const NoDelayCase& c = GetParam();
    door_reset();
    TempDir dir;
    StdioPipes stdio;
    Loopback link = loopback_open();
    socket_set_no_delay(link.door_fd, c.bbs_setting);
    ASSERT_EQ(socket_no_delay(link.door_fd), c.bbs_setting ? 1 : 0);
    dir.write("DOOR32.SYS", lines({"0", std::to_string(link.door_fd), "115200", "B", "1", "Real", "Ada"}));
    DoorOptions options;
    options.link = c.link;
    ASSERT_EQ(door_open_with(dir.path().c_str(), options), 1);
    EXPECT_EQ(socket_no_delay(link.door_fd), c.while_open);
    if (c.caller_hangs_up) {
        loopback_close_peer(&link);
        char buf[8];
        EXPECT_EQ(door_recv(buf, sizeof buf, 1000), -1);
        ASSERT_EQ(door_connected(), 0);
    }
    door_close();
    EXPECT_EQ(socket_no_delay(link.door_fd), c.bbs_setting ? 1 : 0);
    door_reset();
    loopback_close(&link);
}

INSTANTIATE_TEST_SUITE_P(Table, NoDelay, ::testing::ValuesIn(kNoDelayCases),
                         [](const auto& c) { return std::string(c.param.name); });

class TelnetLink : public ::testing::Test {
protected:
    void SetUp() override {
        door_reset();
        link_ = loopback_open();
        dir_.write("DOOR32.SYS", drop(std::to_string(link_.door_fd), "Ada"));  // line 1: telnet
        ASSERT_EQ(door_open(dir_.path().c_str()), 1);
    }
    void TearDown() override {
        door_reset();
        loopback_close(&link_);
    }
    TempDir dir_;
    Loopback link_;
};

TEST_F(TelnetLink, ACommandSplitOverTwoReadsGivesNothingAndKeepsTheLinkOpen) {
    char buf[16];
    peer_write(link_.peer_fd, "\xFF\xFA\x1F\x00");
    EXPECT_EQ(door_recv(buf, sizeof buf, 2000), 0);
    EXPECT_EQ(door_connected(), 1);
    peer_write(link_.peer_fd, std::string("\x50\x00\xFF\xFF\xFF\xF0q", 7));
    EXPECT_EQ(door_recv(buf, sizeof buf, 2000), 1);
    EXPECT_EQ(buf[0], 'q');
}

TEST_F(TelnetLink, ASendOfManyFFArrivesDoubledWholeAndInOrder) {
    // Several of the link's 8 KB pieces, and still within what a socket buffers
    // while nobody reads.
    std::string data(30000, '\xFF');
    for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
    std::string expected;
    for (char ch : data) expected += ch == '\xFF' ? std::string("\xFF\xFF") : std::string(1, ch);
    std::string got;
    ASSERT_EQ(door_send(data.data(), data.size()), 1);
    while (got.size() < expected.size() && socket_receive(link_.peer_fd, &got, 2000) > 0) {
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST(StdioLink, InputThatEndsClosesTheLink) {
    TempDir dir;
    StdioPipes stdio;
    door_reset();
    dir.write("DOOR32.SYS", drop("-1", "Ada"));
    ASSERT_EQ(door_open(dir.path().c_str()), 1);
    stdio.close_input();
    char buf[4];
    EXPECT_EQ(door_recv(buf, sizeof buf, 2000), -1);
    EXPECT_EQ(door_connected(), 0);
    EXPECT_EQ(door_send("x", 1), 0);
    door_reset();
}

TEST(StdioLink, ClosedStandardInputIsRefused) {
    TempDir dir;
    door_reset();
    dir.write("DOOR32.SYS", drop("-1", "Ada"));
    {
        ClosedStdin closed;
        EXPECT_EQ(door_open(dir.path().c_str()), 0);
        EXPECT_EQ(door_connected(), 0);
    }
    door_reset();
}

}  // namespace
