// SPDX-License-Identifier: GPL-2.0-or-later
// tolvane-host end to end: callers connect over loopback, the door starts as a
// BBS starts it, names are asked and cleaned, several callers play at once, and
// the local mode gives the terminal back as it found it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

const std::string kFarewell = "\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n";

// A stand-in door that reports what it was given: its drop file, its working
// directory and the sockets it inherited. It greets the caller with its node and
// name and waits for one byte before it returns with exit code 7.
const char kReportingDoor[] = R"(#!/bin/bash
cp "$1" drop.copy
pwd > cwd.copy
fd=$(sed -n 2p "$1" | tr -d '\r')
node=$(sed -n 11p "$1" | tr -d '\r')
name=$(sed -n 7p "$1" | tr -d '\r')
for f in /proc/$$/fd/*; do readlink "$f"; done | grep -c '^socket:' > sockets.copy
readlink /proc/$$/fd/$fd > socket.copy
eval "printf 'hello %s %s\r\n' \"\$node\" \"\$name\" >&$fd"
eval "dd bs=1 count=1 <&$fd >/dev/null 2>&1"
exit 7
)";

bool wait_until(const std::function<bool()>& done, int limit_ms = 10000) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The launcher under test, listening on a port of its own choice.
class Host {
public:
    Host(const std::string& dir, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {build_dir() + "/tolvane-host", "--listen", "127.0.0.1:0", "--dir", dir};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_ = child_start(argv, dir, -1, true);
        fcntl(static_cast<int>(child_.out), F_SETFL, O_NONBLOCK);
        wait_for_log("listening on 127.0.0.1:");
        size_t at = log_.find("listening on 127.0.0.1:");
        if (at != std::string::npos) port_ = std::stoi(log_.substr(at + 23));
    }
    ~Host() {
        if (child_.process > 0) stop();
    }

    // A caller's connection.
    int connect_caller() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    bool wait_for_log(const std::string& text) {
        return wait_until([&] {
            read_log();
            return log_.find(text) != std::string::npos;
        });
    }

    int stop() {
        kill(static_cast<pid_t>(child_.process), SIGTERM);
        int code = child_wait(&child_);
        read_log();
        return code;
    }

    const std::string& log() {
        read_log();
        return log_;
    }
    int port() const { return port_; }

private:
    void read_log() {
        char buf[4096];
        ssize_t n;
        while ((n = read(static_cast<int>(child_.out), buf, sizeof buf)) > 0) log_.append(buf, static_cast<size_t>(n));
    }

    Child child_;
    std::string log_;
    int port_ = 0;
};

// Everything a caller receives until the connection ends.
std::string read_to_end(int fd) {
    std::string text;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// What a caller receives until text has arrived (or nothing more comes).
std::string read_until(int fd, const std::string& text) {
    std::string got;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (got.find(text) == std::string::npos && poll(&p, 1, 10000) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string install_reporting_door(const TempDir& dir) {
    dir.write("door.sh", kReportingDoor);
    chmod(dir.file("door.sh").c_str(), 0755);
    return dir.file("door.sh");
}

TEST(Host, VersionIsTheDoorsAndNeedsNoDoorDirectory) {
    TempDir dir;
    std::string versions[2];
    const char* programs[2] = {"tolvane-host", "tolvane"};
    for (int i = 0; i < 2; ++i) {
        Child child = child_start({child_program(programs[i]), "--version"}, dir.path(), -1, true);
        versions[i] = child_output(&child);
        EXPECT_EQ(child_wait(&child), 0) << programs[i];
    }
    EXPECT_EQ(versions[0].rfind("Tolvane ", 0), 0u) << versions[0];
    EXPECT_EQ(versions[0], versions[1]);
}

TEST(Host, CallerSeesTheDoorAndTheConnectionIsLogged) {
    TempDir dir;
    Host host(dir.path());
    ASSERT_GT(host.port(), 0) << host.log();
    int caller = host.connect_caller();
    ASSERT_GE(caller, 0);
    // The door's first screen; keys typed before it are thrown away.
    std::string seen = read_until(caller, "\x1b[?25l");
    peer_write(caller, "\x11");
    seen += read_to_end(caller);
    close(caller);
    ASSERT_GE(seen.size(), kFarewell.size());
    EXPECT_EQ(seen.substr(seen.size() - kFarewell.size()), kFarewell);
    EXPECT_TRUE(host.wait_for_log("node 1: connection closed")) << host.log();
    EXPECT_NE(host.log().find("node 1: connection from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(host.log().find("node 1: door ended with exit code 0"), std::string::npos);
    EXPECT_NE(dir.read("tolvane.log").find("Tolvane v0.10 configurable start"), std::string::npos);
    EXPECT_EQ(host.stop(), 0);
    EXPECT_NE(host.log().find("stopped"), std::string::npos);
}

// Each way of handing the caller over, with the real door: the caller's first
// screen, Ctrl+Q, the farewell last. A telnet caller gets the telnet offer first
// and answers it as telnet clients do; the door must not take the answers for keys.
struct IoCase {
    const char* io;
    std::string offer;   // what the launcher says first
    std::string answer;  // what the caller says back
};

class HostIo : public ::testing::TestWithParam<IoCase> {};

TEST_P(HostIo, CallerSeesTheDoorAndLeavesWithCtrlQ) {
    TempDir dir;
    Host host(dir.path(), {"--io", GetParam().io});
    int caller = host.connect_caller();
    ASSERT_GE(caller, 0);
    std::string seen = read_until(caller, "\x1b[?25l");
    // The launcher's telnet offer comes first; then the door asks the terminal about
    // itself and, with no answer, draws its first screen.
    EXPECT_EQ(seen.rfind(GetParam().offer + "\x1b", 0), 0u) << seen;
    EXPECT_NE(seen.find("\x1b[0m\x1b[2J", GetParam().offer.size()), std::string::npos) << seen;
    peer_write(caller, GetParam().answer + "\x11");
    seen += read_to_end(caller);
    close(caller);
    ASSERT_GE(seen.size(), kFarewell.size());
    EXPECT_EQ(seen.substr(seen.size() - kFarewell.size()), kFarewell);
    EXPECT_TRUE(host.wait_for_log("node 1: connection closed")) << host.log();
    EXPECT_NE(host.log().find("door started (pid "), std::string::npos);
    EXPECT_NE(host.log().find(") on "s + GetParam().io), std::string::npos) << host.log();
    EXPECT_NE(host.log().find("node 1: door ended with exit code 0"), std::string::npos) << host.log();
    EXPECT_EQ(host.stop(), 0);
}

const IoCase kIoCases[] = {
    {"socket", "", ""},
    {"stdio", "", ""},
    {"telnet", "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F",
     "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"s},
};

INSTANTIATE_TEST_SUITE_P(Table, HostIo, ::testing::ValuesIn(kIoCases),
                         [](const auto& c) { return std::string(c.param.io); });

// A stand-in door for standard I/O: it keeps its drop file, says whether its
// input and output are a terminal, and ends after one line of input.
const char kTerminalDoor[] = R"(#!/bin/bash
cp "$1" drop.copy
if [ -t 0 ] && [ -t 1 ]; then printf 'on a terminal'; fi
read -r line
exit 7
)";

TEST(Host, StdioDoorRunsOnATerminalWithMinusOneAndTheMinutesGiven) {
    TempDir dir;
    TempDir door_dir;
    dir.write("door.sh", kTerminalDoor);
    chmod(dir.file("door.sh").c_str(), 0755);
    Host host(door_dir.path(), {"--door", dir.file("door.sh"), "--io", "stdio", "--minutes", "17"});
    int caller = host.connect_caller();
    EXPECT_EQ(read_until(caller, "on a terminal"), "on a terminal");
    peer_write(caller, "x\r");
    read_to_end(caller);
    close(caller);
    ASSERT_TRUE(host.wait_for_log("node 1: connection closed")) << host.log();
    EXPECT_NE(host.log().find("node 1: door ended with exit code 7"), std::string::npos) << host.log();
    std::string drop = door_dir.read("drop.copy");
    EXPECT_EQ(drop.substr(0, 7), "0\r\n-1\r\n") << drop;
    EXPECT_NE(drop.find("\r\n100\r\n17\r\n"), std::string::npos) << drop;  // lines 8 and 9
}

TEST(Host, DoorGetsADropFileTheSocketAndTheDoorDirectory) {
    TempDir dir;
    TempDir door_dir;
    Host host(door_dir.path(), {"--door", install_reporting_door(dir)});
    int caller = host.connect_caller();
    EXPECT_EQ(read_until(caller, "\r\n"), "hello 1 Player\r\n");
    peer_write(caller, "x");
    read_to_end(caller);
    close(caller);
    ASSERT_TRUE(host.wait_for_log("node 1: connection closed")) << host.log();
    EXPECT_NE(host.log().find("node 1: door ended with exit code 7"), std::string::npos) << host.log();

    std::string drop = door_dir.read("drop.copy");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = drop.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(drop.substr(at, end - at));
    ASSERT_EQ(lines.size(), 11u) << drop;
    EXPECT_EQ(lines[0], "2");
    EXPECT_EQ(lines[6], "Player");
    EXPECT_EQ(lines[10], "1");
    EXPECT_EQ(door_dir.read("cwd.copy"), door_dir.path() + "\n");
    EXPECT_EQ(door_dir.read("socket.copy").rfind("socket:", 0), 0u) << "line 2: " << lines[1];
    EXPECT_EQ(door_dir.read("sockets.copy"), "1\n");  // the caller's, and no other
}

TEST(Host, SeveralCallersPlayAtOnce) {
    TempDir dir;
    Host host(dir.path(), {"--door", install_reporting_door(dir)});
    int first = host.connect_caller();
    EXPECT_EQ(read_until(first, "\r\n"), "hello 1 Player\r\n");
    int second = host.connect_caller();
    EXPECT_EQ(read_until(second, "\r\n"), "hello 2 Player\r\n");
    for (int caller : {first, second}) {
        peer_write(caller, "x");
        read_to_end(caller);
        close(caller);
    }
    EXPECT_TRUE(host.wait_for_log("node 2: connection closed")) << host.log();
    EXPECT_TRUE(host.wait_for_log("node 1: connection closed")) << host.log();
}

TEST(Host, StopEndsTheDoorsStillRunning) {
    TempDir dir;
    Host host(dir.path(), {"--door", install_reporting_door(dir)});
    int caller = host.connect_caller();
    EXPECT_EQ(read_until(caller, "\r\n"), "hello 1 Player\r\n");
    EXPECT_EQ(host.stop(), 0);
    EXPECT_NE(host.log().find("node 1: door ended with signal 15"), std::string::npos) << host.log();
    EXPECT_EQ(read_to_end(caller), "");
    close(caller);
}

struct NameCase {
    const char* name;
    std::string typed;
    std::string stored;
};

const NameCase kNameCases[] = {
    {"Plain", "Ada\r", "Ada"},
    {"PathCharactersRefused", "../../etc/x\\y:z\r", "etcxyz"},
    {"MustStartWithLetterOrDigit", " -_.Bo b\r", "Bo b"},
    {"TrailingBlanksDropped", "Eve   \r\n", "Eve"},
    {"CutAt30Characters", std::string(40, 'w') + "\r", std::string(30, 'w')},
    {"BackspaceErases", "Abx\x7f\x08y\r", "Ay"},
    {"EmptyNameAskedAgain", "\r  \rKim\r", "Kim"},
    {"TelnetTalkAndEscapeSequencesSkipped", "\xff\xfb\x01\xff\xfa\x18\x00xterm\xff\xf0Li\x1b[Dz\r"s, "Liz"},
    {"LineEndWithNul", "Max\r\0"s, "Max"},
    {"ControlAndHighBytesRefused", "J\x01\x7e\xe9o\r", "Jo"},
};

class HostAsksName : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostAsksName, KeepsOnlyWhatIsSafeInAFolderName) {
    TempDir dir;
    Host host(dir.path(), {"--ask-name", "--door", install_reporting_door(dir)});
    int caller = host.connect_caller();
    EXPECT_NE(read_until(caller, "Your name: ").find("Your name: "), std::string::npos);
    peer_write(caller, GetParam().typed);
    std::string greeting = "hello 1 " + GetParam().stored + "\r\n";
    std::string seen = read_until(caller, greeting);
    EXPECT_EQ(seen.substr(seen.size() - std::min(seen.size(), greeting.size())), greeting) << seen;
    peer_write(caller, "x");
    read_to_end(caller);
    close(caller);
    EXPECT_TRUE(host.wait_for_log("node 1: caller's name \"" + GetParam().stored + "\"")) << host.log();
}

INSTANTIATE_TEST_SUITE_P(Table, HostAsksName, ::testing::ValuesIn(kNameCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Host, CallerWhoLeavesAtTheNamePromptStartsNoDoor) {
    TempDir dir;
    Host host(dir.path(), {"--ask-name"});
    int caller = host.connect_caller();
    read_until(caller, "Your name: ");
    peer_write(caller, "Al");
    close(caller);
    EXPECT_TRUE(host.wait_for_log("node 1: caller left without giving a name")) << host.log();
    EXPECT_EQ(host.log().find("door started"), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir.file("tolvane.log")).good());
}

TEST(HostLocal, BridgesTheDoorToStandardInputAndOutput) {
    TempDir dir;
    Child host =
        child_start({build_dir() + "/tolvane-host", "--local", "--dir", dir.path()}, dir.path(), -1, true, true);
    std::string out;
    char buf[4096];
    pollfd p{static_cast<int>(host.out), POLLIN, 0};
    while (out.find("\x1b[?25l") == std::string::npos && poll(&p, 1, 10000) > 0) {
        ssize_t n = read(static_cast<int>(host.out), buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(write(static_cast<int>(host.in), "\x11", 1), 1);
    close(static_cast<int>(host.in));
    out += child_output(&host);
    EXPECT_EQ(child_wait(&host), 0);
    EXPECT_NE(out.find(kFarewell), std::string::npos) << out;
    EXPECT_NE(out.find("door ended with exit code 0"), std::string::npos) << out;
}

// The local mode on a pseudo-terminal: raw while the door runs, and as before
// once the door ends, whichever way it ends.
enum class LocalEnd { DoorReturns, CtrlC, Sigterm };

struct LocalCase {
    const char* name;
    LocalEnd end;
    int code;
};

class HostLocalTerminal : public ::testing::TestWithParam<LocalCase> {};

TEST_P(HostLocalTerminal, IsRestoredWhenTheDoorEnds) {
    TempDir dir;
    std::string door = install_reporting_door(dir);
    std::string host_path = build_dir() + "/tolvane-host";
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    // Read before the launcher starts: once it runs it may switch the terminal at any moment.
    termios before{};
    tcgetattr(terminal, &before);
    ASSERT_TRUE(before.c_lflag & ICANON);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        if (login_tty(terminal) != 0) _exit(126);
        execl(host_path.c_str(), host_path.c_str(), "--local", "--dir", dir.path().c_str(), "--door", door.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string screen;
    auto drain = [&] {
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            screen.append(buf, static_cast<size_t>(n));
        }
    };
    EXPECT_TRUE(wait_until([&] {
        drain();
        return screen.find("hello 1 Player") != std::string::npos;
    })) << screen;
    ASSERT_NE(screen.find("hello"), std::string::npos) << screen;
    termios during{};
    tcgetattr(terminal, &during);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);

    switch (GetParam().end) {
    case LocalEnd::DoorReturns: EXPECT_EQ(write(master, "x", 1), 1); break;
    case LocalEnd::CtrlC: EXPECT_EQ(write(master, "\x03", 1), 1); break;
    case LocalEnd::Sigterm: kill(pid, SIGTERM); break;
    }
    int status = 0;
    EXPECT_TRUE(wait_until([&] {
        drain();
        return waitpid(pid, &status, WNOHANG) == pid;
    }));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), GetParam().code);
    termios after{};
    tcgetattr(terminal, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    close(terminal);
    close(master);
}

INSTANTIATE_TEST_SUITE_P(Table, HostLocalTerminal,
                         ::testing::Values(LocalCase{"DoorReturns", LocalEnd::DoorReturns, 7},
                                           LocalCase{"CtrlC", LocalEnd::CtrlC, 128 + SIGTERM},
                                           LocalCase{"Sigterm", LocalEnd::Sigterm, 128 + SIGTERM}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
