// SPDX-License-Identifier: GPL-2.0-or-later
// A sysop's full library on a real folder: ten thousand games. Not in the 32-bit
// Windows build, where making the files under emulation takes minutes; the 64-bit
// one runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "library/roms.h"
#include "shell/log.h"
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

}  // namespace
