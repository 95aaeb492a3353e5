// SPDX-License-Identifier: GPL-2.0-or-later
// Reading DOOR32.SYS: where the file is found, how its lines are cut and trimmed,
// which connection and name come out of it (a socket, standard I/O, telnet or
// not), and drop files that are plain garbage.
// What only POSIX systems allow is in door_open_posix_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/drop_file.h"
#include "support/socket_probe.h"
#include "support/stdio_probe.h"
#include "support/test_support.h"

namespace {

// What the link looks like after door_open.
enum class Link {
    Works,     // bytes sent reach the caller's end of the loopback pair
    ViaSecondHandle,  // the handle read is a second number for the same connection
    NoSocket,  // the handle names no socket: the open succeeds, the first send fails
    Closed,    // door_open refused
    Stdio,     // the link is standard input and output
    Telnet,    // the socket speaks telnet: 0xFF doubled on the way out, commands taken out on the way in
    Plain,     // the socket carries bytes as they are, 0xFF included
};

// Where the drop file sits and what door_open is given.
enum class Where { File, Dir, DirSlash, DirLowerCase, Dir249Slash, Dir251Slash };

// The handle numbers a drop file may name: the door's end of a loopback pair, a
// second handle for that connection, and an open file that is no socket.
struct Handles {
    int socket;
    int second;
    int file;
    int closed;  // a number that was a file handle and is closed now
};

struct DropCase {
    const char* name;
    std::function<std::string(const Handles& h)> content;
    Where where;
    int opened;
    std::string user;
    Link link;
};

// A drop file naming the door's socket, with the given line 7.
std::function<std::string(const Handles&)> on_socket(std::string alias) {
    return [alias](const Handles& h) { return drop(std::to_string(h.socket), alias); };
}

// A drop file with the given line 2 and "Ada" on line 7.
std::function<std::string(const Handles&)> line_two(std::string handle) {
    return [handle](const Handles&) { return drop(handle, "Ada"); };
}

// A drop file naming the door's socket with the given line 1 (the connection type).
std::function<std::string(const Handles&)> comm_type(std::string type) {
    return [type](const Handles& h) {
        return lines({type, std::to_string(h.socket), "115200", "B", "1", "Real", "Ada"});
    };
}

// A drop file of n lines naming the door's socket, "Ada" on line 7.
std::function<std::string(const Handles&)> line_count(size_t n) {
    return [n](const Handles& h) {
        std::vector<std::string> all = {"2", std::to_string(h.socket), "115200", "B", "1", "Real", "Ada",
                                        "100", "60", "1", "3"};
        all.resize(n);
        return lines(all);
    };
}

const std::vector<DropCase> kDropCases = {
    {"AnyFileName", on_socket("Ada"), Where::File, 1, "Ada", Link::Works},
    {"DirectoryWithoutSeparator", on_socket("Ada"), Where::Dir, 1, "Ada", Link::Works},
    {"DirectoryWithSeparator", on_socket("Ada"), Where::DirSlash, 1, "Ada", Link::Works},
    {"LowerCaseNameInDirectory", on_socket("Ada"), Where::DirLowerCase, 1, "Ada", Link::Works},
    // 249 characters and "DOOR32.SYS" fill the 259 the path buffer holds, which
    // only works when no second separator is added.
    {"SeparatorNotDoubledAtTheBufferLimit", on_socket("Ada"), Where::Dir249Slash, 1, "Ada", Link::Works},
    {"PathCutAt259Characters", on_socket("Ada"), Where::Dir251Slash, 0, "Player", Link::Closed},
    {"TrailingBlanksAndTabTrimmed", on_socket("Ada  \t"), Where::File, 1, "Ada", Link::Works},
    {"LeadingBlanksKept", on_socket("  Ada"), Where::File, 1, "  Ada", Link::Works},
    {"HandleWithBlanksAroundIt", [](const Handles& h) { return drop(" " + std::to_string(h.socket) + " \t", "Ada"); },
     Where::File, 1, "Ada", Link::Works},
    {"EmptyNameGivesPlayer", on_socket(""), Where::File, 1, "Player", Link::Works},
    {"BlankNameGivesPlayer", on_socket("   \t "), Where::File, 1, "Player", Link::Works},
    {"HundredCharacterNameCutTo79", on_socket(std::string(100, 'n')), Where::File, 1, std::string(79, 'n'),
     Link::Works},
    {"LfLineEnds", [](const Handles& h) { return "2\n" + std::to_string(h.socket) + "\n1\nB\n1\nR\nLf\n"; },
     Where::File, 1, "Lf", Link::Works},
    {"SevenLinesWithoutFinalLineEnd",
     [](const Handles& h) { return "2\r\n" + std::to_string(h.socket) + "\r\n1\r\nB\r\n1\r\nR\r\nEve"; }, Where::File,
     1, "Eve", Link::Works},
    {"SixLinesRefused",
     [](const Handles& h) {
         return lines({"2", std::to_string(h.socket), "1", "B", "1", "Real"});
     },
     Where::File, 0, "Player", Link::Closed},
    {"MinusOneIsStandardIo", line_two("-1"), Where::File, 1, "Ada", Link::Stdio},
    {"ZeroIsStandardIo", line_two("0"), Where::File, 1, "Ada", Link::Stdio},
    {"EmptyIsStandardIo", line_two(""), Where::File, 1, "Ada", Link::Stdio},
    {"LettersAreStandardIo", line_two("socket"), Where::File, 1, "Ada", Link::Stdio},
    {"CommTypeLocalIsPlain", comm_type("0"), Where::File, 1, "Ada", Link::Plain},
    {"CommTypeSerialIsPlain", comm_type("1"), Where::File, 1, "Ada", Link::Plain},
    {"CommTypeTelnetSpeaksTelnet", comm_type("2"), Where::File, 1, "Ada", Link::Telnet},
    {"SevenLines", line_count(7), Where::File, 1, "Ada", Link::Works},
    {"NineLines", line_count(9), Where::File, 1, "Ada", Link::Works},
    {"ElevenLines", line_count(11), Where::File, 1, "Ada", Link::Works},
    {"ClosedHandleRefused", [](const Handles& h) { return drop(std::to_string(h.closed), "Ada"); }, Where::File, 0,
     "Ada", Link::Closed},
    {"HandleStopsAtFirstNonDigit", [](const Handles& h) { return drop(std::to_string(h.second) + "abc", "Ada"); },
     Where::File, 1, "Ada", Link::ViaSecondHandle},
    {"HandleKeepsLow32Bits", [](const Handles& h) { return drop(std::to_string((1ull << 32) + h.second), "Ada"); },
     Where::File, 1, "Ada", Link::ViaSecondHandle},
    {"HandleOfAFileIsNoSocket", [](const Handles& h) { return drop(std::to_string(h.file), "Ada"); }, Where::File, 1,
     "Ada", Link::NoSocket},
    // One below the invalid value: a number no system hands out, so nothing is open there.
    {"HugeHandleIsNothingOpen", line_two("4294967294"), Where::File, 0, "Ada", Link::Closed},
    // The first 511 characters are line 1, the rest line 2; so the file's line 6
    // is the seventh line read.
    {"LongLineArrivesInTwoPieces",
     [](const Handles& h) {
         std::string first = std::string(511, 'A') + std::to_string(h.socket);
         first += std::string(600 - first.size(), 'z');
         return lines({first, "999", "B", "1", "Real", "Bob", "Alias"});
     },
     Where::File, 1, "Bob", Link::Works},
    // A line of exactly 511 characters leaves its line end as a piece of its own.
    {"LineEndOfA511CharacterLineIsAPiece",
     [](const Handles&) {
         return lines({std::string(511, 'A'), "B", "1", "Real", "Bob", "Alias"});
     },
     Where::File, 1, "Alias", Link::Stdio},
    // Binary garbage without line ends: seven pieces of 511 bytes; line 2 is no number.
    {"BinaryGarbage", [](const Handles&) { return std::string(4096, '\xE9'); }, Where::File, 1, std::string(79, '\xE9'),
     Link::Stdio},
    {"NulBytesEndTheText",
     [](const Handles& h) {
         return drop(std::string("\0", 1) + std::to_string(h.socket), std::string("Bob\0Evil", 8));
     },
     Where::File, 1, "Bob", Link::Stdio},
    {"NulByteAsTheWholeName", on_socket(std::string("\0", 1)), Where::File, 1, "Player", Link::Works},
    {"TenMegabyteName", on_socket(std::string(10 << 20, 'N')), Where::File, 1, std::string(79, 'N'), Link::Works},
    // The second piece of a huge number overflows: the all-ones handle, refused.
    {"TenMegabytesOfDigits", [](const Handles&) { return std::string(10 << 20, '7'); }, Where::File, 0,
     std::string(79, '7'), Link::Closed},
};

class DropFile : public ::testing::TestWithParam<DropCase> {
protected:
    void SetUp() override {
        door_reset();
        link_ = loopback_open();
        handles_.socket = link_.door_fd;
        handles_.second = socket_second_handle(link_.door_fd);
        files_.write("plain.txt", "not a socket");
        handles_.file = file_handle_open(files_.file("plain.txt"));
        handles_.closed = file_handle_open(files_.file("plain.txt"));
        file_handle_close(handles_.closed);
    }
    void TearDown() override {
        door_reset();
        file_handle_close(handles_.file);
        socket_close(handles_.second);
        loopback_close(&link_);
    }

    // Writes content where the case says and returns the argument for door_open.
    std::string place(const TempDir& dir, const std::string& content, Where where) {
        switch (where) {
        case Where::File:
            dir.write("drop.txt", content);
            return dir.file("drop.txt");
        case Where::Dir:
            dir.write("node/DOOR32.SYS", content);
            return dir.file("node");
        case Where::DirSlash:
            dir.write("node/DOOR32.SYS", content);
            return dir.file("node") + "/";
        case Where::DirLowerCase:
            dir.write("node/door32.sys", content);
            return dir.file("node");
        case Where::Dir249Slash:
        case Where::Dir251Slash: {
            size_t length = where == Where::Dir249Slash ? 249 : 251;
            std::string node = dir.path() + "/";
            node += std::string(length - 1 - node.size(), 'd');
            std::filesystem::create_directory(node);
            dir.write(node.substr(dir.path().size() + 1) + "/DOOR32.SYS", content);
            return node + "/";
        }
        }
        return "";
    }

    NoSocketAtHandleZero no_socket_at_zero_;
    StdioPipes stdio_;
    TempDir files_;
    Loopback link_;
    Handles handles_{};
};

TEST_P(DropFile, GivesTheHandleAndNameItHolds) {
    const DropCase& c = GetParam();
    TempDir dir;
    std::string path = place(dir, c.content(handles_), c.where);
    EXPECT_EQ(door_open(path.c_str()), c.opened);
    EXPECT_EQ(std::string(door_user_name()), c.user);
    switch (c.link) {
    case Link::Works:
    case Link::ViaSecondHandle:
        EXPECT_EQ(door_connected(), 1);
        EXPECT_EQ(door_send("hi", 2), 1);
        EXPECT_EQ(peer_read(link_.peer_fd), "hi");
        break;
    case Link::NoSocket:
        EXPECT_EQ(door_connected(), 1);
        EXPECT_EQ(door_send("hi", 2), 0);
        EXPECT_EQ(door_connected(), 0);
        break;
    case Link::Closed:
        EXPECT_EQ(door_connected(), 0);
        EXPECT_EQ(door_send("hi", 2), 0);
        break;
    case Link::Stdio: {
        EXPECT_EQ(door_send("hi", 2), 1);
        EXPECT_EQ(stdio_.read(), "hi");
        stdio_.write("k");
        char key[4];
        EXPECT_EQ(door_recv(key, sizeof key, 2000), 1);
        EXPECT_EQ(key[0], 'k');
        EXPECT_EQ(peer_read(link_.peer_fd, 0), "");
        break;
    }
    case Link::Telnet:
    case Link::Plain: {
        bool telnet = c.link == Link::Telnet;
        EXPECT_EQ(door_send("a\xFF", 2), 1);
        EXPECT_EQ(peer_read(link_.peer_fd), telnet ? "a\xFF\xFF" : "a\xFF");
        peer_write(link_.peer_fd, "k\xFF\xFB\x01");
        std::string got;
        char buf[16];
        for (int n; got.size() < (telnet ? 1u : 4u) && (n = door_recv(buf, sizeof buf, 2000)) > 0;) got.append(buf, n);
        EXPECT_EQ(got, telnet ? "k" : "k\xFF\xFB\x01");
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DropFile, ::testing::ValuesIn(kDropCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(DropFileMissing, RefusesNoPathAnEmptyPathAndNothingThere) {
    TempDir dir;
    door_reset();
    EXPECT_EQ(door_open(nullptr), 0);
    EXPECT_EQ(door_open(""), 0);
    EXPECT_EQ(door_open(dir.file("absent.sys").c_str()), 0);
    EXPECT_EQ(door_open(dir.path().c_str()), 0);  // a directory without a drop file
    EXPECT_EQ(door_connected(), 0);
}

// Random bytes with line ends among them: whatever comes out, nothing reads past
// a buffer (the sanitizer build checks) and the name keeps its limits.
TEST(DropFileGarbage, RandomBytesNeverBreakTheReader) {
    std::mt19937 random(2323);
    for (int round = 0; round < 200; ++round) {
        TempDir dir;
        std::string content(random() % 3000, '\0');
        for (char& ch : content) ch = static_cast<char>(random() % 7 == 0 ? '\n' : random() % 256);
        dir.write("drop", content);
        door_reset();
        door_open(dir.file("drop").c_str());
        size_t length = std::string(door_user_name()).size();
        EXPECT_GE(length, 1u);
        EXPECT_LE(length, 79u);
        door_reset();
    }
}

}  // namespace
