// SPDX-License-Identifier: GPL-2.0-or-later
// The door program itself, started the way a BBS starts it: in its working
// directory, with the caller's socket inherited and a DOOR32.SYS naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/socket_probe.h"
#include "support/test_support.h"
#include "support/text_match.h"

namespace {

const std::string kFarewell = "\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n";
const std::string kStartLine = "##:##:## Tolvane v0.10 configurable start\r\n";
const std::string kOpenFailed = "##:##:## door_open failed\r\n";
const std::string kStamp = "##:##:##.### ";
const std::string kShutdownTrace = kStamp + "door: door_close begin\r\n" + kStamp + "door: door_close end\r\n" +
                                   kStamp + "door: process return\r\n";

std::string door_binary() { return child_program("tolvane"); }

void write_drop_file(const TempDir& dir, int fd) {
    dir.write("node/DOOR32.SYS", "2\r\n" + std::to_string(fd) +
                                     "\r\n115200\r\nTest BBS\r\n1\r\nAda Lovelace\r\nAda\r\n100\r\n60\r\n1\r\n1\r\n");
}

struct EarlyExitCase {
    const char* name;
    std::vector<std::string> args;  // after the program's name
    int code;
    std::string run_log;  // the whole run log; '#' is any digit
    std::string drop = "";  // written as node/DOOR32.SYS when not empty
};

class EarlyExit : public ::testing::TestWithParam<EarlyExitCase> {};

TEST_P(EarlyExit, ReturnsItsCodeAndLogsWhy) {
    TempDir dir;
    if (!GetParam().drop.empty()) dir.write("node/DOOR32.SYS", GetParam().drop);
    std::vector<std::string> argv = {door_binary()};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    Child door = child_start(argv, dir.path());
    EXPECT_EQ(child_wait(&door), GetParam().code);
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), GetParam().run_log)) << dir.read("tolvane.log");
    EXPECT_FALSE(std::ifstream(dir.file("tolvane-exit.log")).good());
}

const std::vector<EarlyExitCase> kEarlyExits = {
    {"NoArgument", {}, 2, kStartLine},
    {"MissingDropFile", {"nowhere/DOOR32.SYS"}, 3, kStartLine + kOpenFailed},
    {"EmptyArgument", {""}, 3, kStartLine + kOpenFailed},
    {"DirectoryWithoutDropFile", {"."}, 3, kStartLine + kOpenFailed},
    // A handle number under which nothing is open.
    {"DropFileNamingNothingOpen", {"node"}, 3, kStartLine + kOpenFailed,
     "2\r\n4294967294\r\n115200\r\nB\r\n1\r\nAda L\r\nAda\r\n"},
    {"SocketOptionNamingNothingOpen", {"--socket", "4294967294", "node"}, 3, kStartLine + kOpenFailed,
     "2\r\n-1\r\n115200\r\nB\r\n1\r\nAda L\r\nAda\r\n"},
    {"SocketOptionWithoutNumber", {"--socket", "x", "node"}, 2, kStartLine},
    {"TwoDropFiles", {"node", "node"}, 2, kStartLine},
};

INSTANTIATE_TEST_SUITE_P(Table, EarlyExit, ::testing::ValuesIn(kEarlyExits),
                         [](const auto& c) { return std::string(c.param.name); });

// The series (major and minor, "1.2") of a --version line: "Tolvane 1.2.3", then
// " (commit 0123456789ab)" or " (commit 0123456789ab, modified)" when the build
// knew its commit, and the line end. Empty when the line has another form.
std::string version_series_of(std::string line) {
    const std::string start = "Tolvane ";
    if (line.size() < 2 || line.back() != '\n') return "";
    line.pop_back();
    if (line.back() == '\r') line.pop_back();
    if (line.rfind(start, 0) != 0) return "";
    size_t at = start.size(), series_end = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0 && (at >= line.size() || line[at++] != '.')) return "";
        const size_t digits = at;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
        if (at == digits) return "";
        if (part == 1) series_end = at;
    }
    const std::string rest = line.substr(at);
    if (!rest.empty()) {
        const std::string open = " (commit ";
        if (rest.rfind(open, 0) != 0 || rest.size() < open.size() + 13) return "";
        for (size_t i = open.size(); i < open.size() + 12; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(rest[i])) || std::isupper(static_cast<unsigned char>(rest[i])))
                return "";
        const std::string close = rest.substr(open.size() + 12);
        if (close != ")" && close != ", modified)") return "";
    }
    return line.substr(start.size(), series_end - start.size());
}

struct VersionCase {
    const char* name;
    std::vector<std::string> args;  // after the program's name
};

const std::vector<VersionCase> kVersionCases = {
    {"Alone", {"--version"}},
    {"BeforeADropFile", {"--version", "node"}},
    {"AfterADropFile", {"node", "--version"}},
};

class Version : public ::testing::TestWithParam<VersionCase> {};

// What the door prints; the series in *series.
std::string door_version(const std::vector<std::string>& args, const TempDir& dir, std::string* series) {
    std::vector<std::string> argv = {door_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child door = child_start(argv, dir.path(), -1, true);
    std::string out = child_output(&door);
    EXPECT_EQ(child_wait(&door), 0);
    const std::string found = version_series_of(out);
    EXPECT_FALSE(found.empty()) << out;
    if (series) *series = found;
    return out;
}

TEST_P(Version, PrintsTheReleaseAndReturns0WithoutLogsOrALink) {
    TempDir dir;
    // A working drop file: the door must not take the caller when only asked its version.
    dir.write("node/DOOR32.SYS", "0\r\n-1\r\n115200\r\nB\r\n1\r\nAda L\r\nAda\r\n");
    door_version(GetParam().args, dir, nullptr);
    EXPECT_FALSE(std::ifstream(dir.file("tolvane.log")).good());
    EXPECT_FALSE(std::ifstream(dir.file("tolvane-exit.log")).good());
}

INSTANTIATE_TEST_SUITE_P(Table, Version, ::testing::ValuesIn(kVersionCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(VersionSeries, IsTheOneTheRunLogStartLineNames) {
    TempDir dir;
    std::string series;
    door_version({"--version"}, dir, &series);
    ASSERT_FALSE(series.empty());
    Child door = child_start({door_binary()}, dir.path());
    EXPECT_EQ(child_wait(&door), 2);
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), "##:##:## Tolvane v" + series + " configurable start\r\n"))
        << dir.read("tolvane.log");
}

// What the door prints on each of its two outputs when a sysop runs it by hand.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;  // after the program's name
    int code;
    std::vector<std::string> out;  // texts standard output holds; empty: nothing may be printed there
    std::vector<std::string> err;  // the same for standard error
    bool logs;                     // the run log is written (the start line)
};

const std::vector<std::string> kHelpTexts = {"Usage: tolvane [--stdio | --socket N] DROP_FILE",
                                             "DOOR32.SYS", "--stdio", "--socket N", "--version", "--help",
                                             "tolvane.ini", "roms/", "saves/", "tolvane.log", "tolvane-exit.log"};
const std::vector<std::string> kWantsDropFile = {"DOOR32.SYS", "--help"};

const std::vector<CommandLineCase> kCommandLines = {
    {"Help", {"--help"}, 0, kHelpTexts, {}, false},
    {"ShortHelp", {"-h"}, 0, kHelpTexts, {}, false},
    // Asked for help with a drop file that works: still no caller taken.
    {"HelpBeforeADropFile", {"-h", "node"}, 0, kHelpTexts, {}, false},
    {"NoArgument", {}, 2, {}, kWantsDropFile, true},
    {"OptionWithoutDropFile", {"--stdio"}, 2, {}, kWantsDropFile, true},
    {"WrongOption", {"--socket", "x", "node"}, 2, {}, {"wrong command line", "--help"}, true},
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Everything the door printed on one of its outputs (CHILD_STDOUT or CHILD_STDERR), and its exit code.
std::string door_prints(const TempDir& dir, const std::vector<std::string>& args, int which, int* code) {
    std::vector<std::string> argv = {door_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child door = child_start(argv, dir.path(), -1, which);
    std::string text = child_output(&door);
    *code = child_wait(&door);
    return text;
}

void expect_printed(const std::string& text, const std::vector<std::string>& wanted, const char* where) {
    if (wanted.empty()) {
        EXPECT_EQ(text, "") << where;
    }
    for (const std::string& w : wanted)
        EXPECT_NE(text.find(w), std::string::npos) << where << " lacks " << w << ":\n" << text;
}

TEST_P(CommandLine, PrintsOnTheRightOutputAndReturnsItsCode) {
    const CommandLineCase& c = GetParam();
    TempDir dir;
    dir.write("node/DOOR32.SYS", "0\r\n-1\r\n115200\r\nB\r\n1\r\nAda L\r\nAda\r\n");
    int code = -1;
    const std::string out = door_prints(dir, c.args, CHILD_STDOUT, &code);
    EXPECT_EQ(code, c.code);
    expect_printed(out, c.out, "standard output");
    const std::string err = door_prints(dir, c.args, CHILD_STDERR, &code);
    EXPECT_EQ(code, c.code);
    expect_printed(err, c.err, "standard error");
    // A complaint is one line, for a BBS that logs what a door prints.
    if (!c.err.empty()) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_EQ(std::ifstream(dir.file("tolvane.log")).good(), c.logs);
    EXPECT_FALSE(std::ifstream(dir.file("tolvane-exit.log")).good());
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(kCommandLines),
                         [](const auto& c) { return std::string(c.param.name); });

// How the caller behaves during a run.
enum class Caller {
    Leaves,   // waits for the first screen, then presses Ctrl+Q
    HangsUp,  // is gone before the door starts
};

struct DoorRun {
    int code;
    std::string received;  // everything the caller got, up to the connection's end
    int fd;                // the caller's socket as the door had it
};

// The run log's story of a caller on socket fd who leaves from the menu, a terminal
// that answers nothing (the drop file says telnet, node 1, 60 minutes left).
std::string left_story(int fd) {
    return kStartLine + "##:##:## Link: telnet on socket " + std::to_string(fd) +
           ", node 1, 60 minutes left\r\n"
           "##:##:## Terminal: no answer (taken as screen 80x25, sixel, sound)\r\n"
           "##:##:## Chose: pictures as sixel 461x360, sound as WAV\r\n"
           "##:##:## Caller left with Ctrl+Q or Q\r\n";
}

// Runs the door on a fresh loopback connection.
DoorRun run_door(const TempDir& dir, Caller caller) {
    Loopback link = loopback_open();
    write_drop_file(dir, link.door_fd);
    if (caller == Caller::HangsUp) {
        socket_reset(link.peer_fd);
        link.peer_fd = -1;
    }
    Child door = child_start({door_binary(), dir.file("node")}, dir.path(), link.door_fd);
    DoorRun run{-1, "", link.door_fd};
    if (caller == Caller::Leaves) {
        // Keys typed before the first screen is up are thrown away, so wait for it:
        // before it come only the door's questions to the terminal.
        while (run.received.find("\x1b[2J") == std::string::npos)
            if (socket_receive(link.peer_fd, &run.received, 10000) <= 0) break;
        peer_write(link.peer_fd, "\x11");
    }
    run.code = child_wait(&door);
    // The BBS takes the socket back and ends the call, so the caller's read ends.
    peer_hang_up(link.door_fd);
    if (link.peer_fd >= 0) run.received += peer_read(link.peer_fd, 2000);
    loopback_close(&link);
    return run;
}

TEST(DoorRun, CallerWhoLeavesGetsTheFarewellLastAndTheTraceInOrder) {
    TempDir dir;
    DoorRun run = run_door(dir, Caller::Leaves);
    EXPECT_EQ(run.code, 0);
    ASSERT_GE(run.received.size(), kFarewell.size());
    EXPECT_EQ(run.received.substr(run.received.size() - kFarewell.size()), kFarewell);
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), kShutdownTrace)) << dir.read("tolvane-exit.log");
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), left_story(run.fd))) << dir.read("tolvane.log");
}

TEST(DoorRun, CallerWhoHungUpEndsInTheNormalShutdown) {
    TempDir dir;
    DoorRun run = run_door(dir, Caller::HangsUp);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), kShutdownTrace)) << dir.read("tolvane-exit.log");
    const std::string log = dir.read("tolvane.log");
    const std::string last = "Link lost: the caller hung up\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
}

TEST(DoorRun, SeveralRunsAppendToTheSameLogs) {
    TempDir dir;
    const DoorRun first = run_door(dir, Caller::Leaves);
    const DoorRun second = run_door(dir, Caller::Leaves);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), left_story(first.fd) + left_story(second.fd)))
        << dir.read("tolvane.log");
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), kShutdownTrace + kShutdownTrace));
}

}  // namespace
