// SPDX-License-Identifier: GPL-2.0-or-later
// A sysop's full library on a real folder: ten thousand games in the catalogue
// and in the menu. Not in the 32-bit Windows build, where making the files under
// emulation takes minutes; the 64-bit one runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/keys.h"
#include "door/terminal.h"
#include "library/menu.h"
#include "library/roms.h"
#include "shell/log.h"
#include "support/scripted_caller.h"
#include "support/test_support.h"
#include "support/zip_maker.h"

namespace {

class RomLibrary : public ::testing::Test {
protected:
    TempDir dir_{true};
};

// Ten thousand games, zips among them, in name order; one more is left out, and
// the run log says so.
TEST_F(RomLibrary, TakesTenThousandGamesAndSaysWhatItLeavesOut) {
    log_close();  // the run log of this test's folder
    const std::string zip = zip_make({{"g.nes", "NES\x1a"}});
    for (int i = 0; i <= ROM_MAX; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i % 100 ? "game%05d.nes" : "game%05d.zip", i);
        dir_.write(std::string("roms/") + name, i % 100 ? "NES\x1a" : zip);
    }
    rom_scan();
    log_close();
    ASSERT_EQ(rom_count(), ROM_MAX);
    EXPECT_STREQ(rom_name(0), "game00000.zip");
    EXPECT_STREQ(rom_name(1), "game00001.nes");
    EXPECT_STREQ(rom_name(100), "game00100.zip");
    EXPECT_STREQ(rom_name(ROM_MAX - 1), "game09999.nes");
    EXPECT_NE(dir_.read("tolvane.log").find("roms: 1 more games left out; the menu lists at most 10000\r\n"),
              std::string::npos);
}

// The menu on ten thousand games: End shows the last on its page, numbered in
// five columns; a search jumps to a game near the end; Enter picks it.
TEST_F(RomLibrary, TheMenuPagesAndSearchesTenThousandGames) {
    for (int i = 1; i <= ROM_MAX; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "roms/Game_%05d.nes", i);
        dir_.write(name, "NES\x1a");
    }
    rom_scan();
    ASSERT_EQ(rom_count(), ROM_MAX);
    key_reset();
    term_reset();
    ScriptedCaller caller;
    caller.type_at(1000, "\x1b[F");     // End
    caller.type_at(1500, "09990\r");    // a search, then Enter
    EXPECT_EQ(menu_run(), 9989);
    const std::string out = caller.received();
    EXPECT_NE(out.find("\x1b[6;4H\x1b[1;32m10000 games"), std::string::npos);
    // 14 to a page: the last page starts at entry 9997 (index 9996).
    EXPECT_NE(out.find("\x1b[8;11H\x1b[0;37m9997. Game 09997"), std::string::npos);
    EXPECT_NE(out.find("\x1b[11;9H\x1b[44;1;37m10000. Game 10000"), std::string::npos);
    EXPECT_NE(out.find("\x1b[23;58H\x1b[1;33m10000 of 10000"), std::string::npos);
    EXPECT_NE(out.find("\x1b[23;58H\x1b[1;33m9990 of 10000"), std::string::npos);
    term_reset();
}

}  // namespace
