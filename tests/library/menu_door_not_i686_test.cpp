// SPDX-License-Identifier: GPL-2.0-or-later
// The menu in the real door program, started the way a BBS starts it: the
// caller's socket inherited, DOOR32.SYS naming it, roms/ in the working directory.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/process.h"
#include "support/socket_probe.h"
#include "support/terminal_answers.h"
#include "support/test_support.h"

namespace {

const std::string FAREWELL = "\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n";
const std::string SCREEN_END = "Ctrl+Q = Leave Game\x1b[0m";

// The door program on one end of a loopback connection; this side is the caller.
class DoorProcess {
public:
    explicit DoorProcess(const TempDir& dir) : pair_(loopback_open()) {
        dir.write("DOOR32.SYS", "2\r\n" + std::to_string(pair_.door_fd) +
                                    "\r\n38400\r\nTest BBS\r\n1\r\nTester\r\nTester\r\n10\r\n60\r\n1\r\n1\r\n");
        door_ = child_start({child_program("tolvane"), dir.file("DOOR32.SYS")}, dir.path(), pair_.door_fd);
        // Only the door keeps its end, so its exit is seen here as the end of the stream.
        socket_close(pair_.door_fd);
        pair_.door_fd = -1;
    }
    ~DoorProcess() {
        child_wait(&door_, 0);
        loopback_close(&pair_);
    }
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    bool started() const { return door_.process != -1; }
    void type(const std::string& keys) { peer_write(pair_.peer_fd, keys); }

    // Reads until what arrived since the last call holds `text`, after `after` when
    // given (or the stream ends, or 10 s pass), and returns what arrived.
    std::string read_until(const std::string& text, const std::string& after = "") {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string got;
        auto done = [&] {
            size_t start = got.find(after);
            return start != std::string::npos && got.find(text, start) != std::string::npos;
        };
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (socket_receive(pair_.peer_fd, &got, 100) == 0) break;
        }
        return got;
    }

    // The exit code, or -1 when the door did not end by itself within 10 s.
    int wait_exit() { return child_wait(&door_, 10000); }

private:
    Loopback pair_;
    Child door_;
};

TEST(DoorMenu, CallerPagesSearchesAndLeavesWithCtrlQ) {
    TempDir dir;
    for (int i = 1; i <= 20; ++i) dir.write("roms/Game_" + std::to_string(100 + i).substr(1) + ".nes", "NES\x1a");
    dir.write("roms/Zelda_Clone.NES", "NES\x1a");
    dir.write("roms/readme.txt", "not a game");
    DoorProcess door(dir);
    ASSERT_TRUE(door.started());

    std::string first = door.read_until(SCREEN_END);
    EXPECT_NE(first.find("\x1b[6;4H\x1b[1;32m21 games"), std::string::npos);
    EXPECT_NE(first.find("\x1b[8;9H\x1b[44;1;37m 1. Game 01 "), std::string::npos);
    EXPECT_NE(first.find("\x1b[21;11H\x1b[0;37m14. Game 14"), std::string::npos);
    EXPECT_EQ(first.find("15. Game 15"), std::string::npos);

    door.type("\x1b[6~");
    std::string paged = door.read_until(SCREEN_END);
    EXPECT_NE(paged.find("\x1b[8;9H\x1b[44;1;37m15. Game 15 "), std::string::npos);
    EXPECT_NE(paged.find("\x1b[14;11H\x1b[0;37m21. Zelda Clone"), std::string::npos);
    EXPECT_NE(paged.find("\x1b[23;58H\x1b[1;33m15 of 21"), std::string::npos);

    door.type("zel");
    std::string searched = door.read_until(SCREEN_END, "Search: \x1b[1;33mzel");
    EXPECT_NE(searched.find("\x1b[14;9H\x1b[44;1;37m21. Zelda Clone "), std::string::npos);
    EXPECT_NE(searched.find("\x1b[23;58H\x1b[1;33m21 of 21"), std::string::npos);

    door.type("\x11");
    std::string last = door.read_until(FAREWELL);
    ASSERT_GE(last.size(), FAREWELL.size());
    EXPECT_EQ(last.substr(last.size() - FAREWELL.size()), FAREWELL);
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.read_until("the end of the stream"), "");  // nothing after the farewell
    EXPECT_TRUE(dir.read("tolvane-exit.log").find("door: process return\r\n") != std::string::npos);
}

TEST(DoorMenu, EmptyRomFolderShowsItsScreenAndQLeaves) {
    TempDir dir;
    DoorProcess door(dir);
    ASSERT_TRUE(door.started());
    std::string screen = door.read_until("Press Q or Ctrl+Q to return.");
    EXPECT_NE(screen.find("\x1b[8;25H\x1b[1;31mNO NES ROMS FOUND"), std::string::npos);
    door.type("\rq");
    std::string last = door.read_until(FAREWELL);
    EXPECT_EQ(last, FAREWELL);
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST(DoorMenu, ATerminalWithoutSixelIsToldSoFirst) {
    TempDir dir;
    dir.write("roms/Game_One.nes", "NES\x1a");
    struct Case {
        const char* key;
        bool menu_follows;
    };
    for (const Case& c : {Case{"\r", true}, Case{"q", false}, Case{"Q", false}, Case{"\x11", false}}) {
        SCOPED_TRACE(c.key);
        DoorProcess door(dir);
        ASSERT_TRUE(door.started());
        door.type(XTERM_PLAIN.bytes);
        std::string screen = door.read_until("Q = return to the BBS\x1b[0m");
        EXPECT_EQ(screen.find("\x1b[s\x1b[999;999H\x1b[6n\x1b[u\x1b[16t\x1b[14t\x1b[<c\x1b[c"), 0u) << "the door asks first";
        EXPECT_NE(screen.find("This terminal does not show sixel pictures"), std::string::npos);
        EXPECT_EQ(screen.find("\x1bP"), std::string::npos) << "no sixel picture";
        door.type(c.key);
        if (c.menu_follows) {
            std::string menu = door.read_until(SCREEN_END);
            EXPECT_NE(menu.find("\x1b[8;9H\x1b[44;1;37m 1. Game One "), std::string::npos);
            // xterm said 24 rows: the footer ends on row 24.
            EXPECT_NE(menu.find("\x1b[24;4H\x1b[1;36mType to Search"), std::string::npos);
            door.type("\x11");
        }
        std::string last = door.read_until(FAREWELL);
        ASSERT_GE(last.size(), FAREWELL.size());
        EXPECT_EQ(last.substr(last.size() - FAREWELL.size()), FAREWELL);
        EXPECT_EQ(door.wait_exit(), 0);
    }
}

TEST(DoorMenu, ASixelTerminalGoesStraightToTheMenu) {
    TempDir dir;
    dir.write("roms/Game_One.nes", "NES\x1a");
    DoorProcess door(dir);
    ASSERT_TRUE(door.started());
    door.type(SYNCTERM_1332.bytes);
    // Its second round answered once asked, as the terminal does.
    door.read_until(DEVICE_ATTRIBUTES_QUERY, JXL_QUERY);
    door.type(SYNCTERM_1332.second);
    std::string menu = door.read_until(SCREEN_END);
    EXPECT_EQ(menu.find("sixel pictures"), std::string::npos);
    EXPECT_NE(menu.find("\x1b[23;4H\x1b[1;36mUP/DOWN choose"), std::string::npos) << "SyncTERM's 24 rows";
    door.type("\x11");
    door.read_until(FAREWELL);
    EXPECT_EQ(door.wait_exit(), 0);
}

}  // namespace
