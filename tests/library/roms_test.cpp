// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM catalogue on a real folder, the display titles, and the search.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/roms.h"
#include "platform/platform.h"
#include "shell/log.h"
#include "support/fault_sweep.h"
#include "support/test_support.h"
#include "support/zip_maker.h"

namespace {

std::vector<std::string> catalogue() {
    std::vector<std::string> names;
    for (int i = 0; i < rom_count(); ++i) names.emplace_back(rom_name(i));
    return names;
}

class RomFolder : public ::testing::Test {
protected:
    void add(const std::string& name) { dir_.write("roms/" + name, "NES\x1a"); }
    TempDir dir_{true};
};

TEST_F(RomFolder, ListsNesFilesOfAnyCaseAndPassesOverTheRest) {
    for (const char* name : {"Space_Race.NES", "castle.nes", "Duck.Nes", "notes.txt", "game.nesx", "nes", ".nes"})
        add(name);
    std::filesystem::create_directory(dir_.file("roms/Folder.nes"));
    rom_scan();
    EXPECT_EQ(catalogue(), (std::vector<std::string>{".nes", "castle.nes", "Duck.Nes", "Space_Race.NES"}));
}

TEST_F(RomFolder, MissingFolderGivesAnEmptyCatalogue) {
    rom_scan();
    EXPECT_EQ(rom_count(), 0);
}

TEST_F(RomFolder, FolderWithoutRomsGivesAnEmptyCatalogue) {
    add("readme.txt");
    rom_scan();
    EXPECT_EQ(rom_count(), 0);
}

TEST_F(RomFolder, ScanningAgainStartsFromEmpty) {
    add("a.nes");
    add("b.nes");
    rom_scan();
    ASSERT_EQ(rom_count(), 2);
    std::filesystem::remove_all(dir_.file("roms"));
    add("c.nes");
    rom_scan();
    EXPECT_EQ(catalogue(), std::vector<std::string>{"c.nes"});
}

// Zips holding a game are listed by their own names among the .nes files; the
// others are not, and the run log says why, once each.
TEST_F(RomFolder, ListsZipsHoldingAGameAndLogsWhyOthersAreLeftOut) {
    log_close();
    const std::string rom = "NES\x1a and the rest of a game";
    dir_.write("roms/Beta_Game.zip", zip_make({{"readme.txt", "hi"}, {"beta.nes", rom}}));
    dir_.write("roms/alpha.NES", rom);
    dir_.write("roms/Gamma.ZIP", zip_make({{"Gamma.nes", rom, 0}}));
    dir_.write("roms/Broken.zip", "not a zip");
    dir_.write("roms/Locked.zip", zip_make({{"Locked.nes", rom, 8, 1}}));
    dir_.write("roms/Huge.zip", zip_make({{"Huge.nes", rom, 8, 0, 9 * 1024 * 1024}}));
    dir_.write("roms/Empty.zip", zip_make({}));
    dir_.write("roms/Notes.zip", zip_make({{"notes.txt", "hi"}}));
    std::filesystem::create_directory(dir_.file("roms/Folder.zip"));
    rom_scan();
    log_close();
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"alpha.NES", "Beta_Game.zip", "Gamma.ZIP"}));
    char title[300];
    rom_display_name(rom_name(1), title, sizeof title);
    EXPECT_STREQ(title, "Beta Game");
    const std::string log = dir_.read("tolvane.log");
    for (const char* line : {"roms: Broken.zip not listed: not a zip that can be read\r\n",
                             "roms: Locked.zip not listed: its game is encrypted\r\n",
                             "roms: Huge.zip not listed: its game is over 8 MB unpacked\r\n",
                             "roms: Empty.zip not listed: no .nes game in it\r\n",
                             "roms: Notes.zip not listed: no .nes game in it\r\n"}) {
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once: " << line;
    }
    EXPECT_EQ(log.find("Folder.zip"), std::string::npos);
}

// Every allocation of the folder's listing failing in turn (40 names grow it
// twice): the catalogue is empty, as for a missing folder, never a part of the
// list, and no block is left behind.
TEST_F(RomFolder, RunningOutOfMemoryWhileListingGivesAnEmptyCatalogue) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "game%02d.nes", i);
        add(name);
        names.emplace_back(name);
    }
    rom_scan();  // a full catalogue that a failed scan must not keep
    ASSERT_EQ(rom_count(), 40);
    long allocations = alloc_sweep([&](const AllocRun& run) {
        rom_scan();
        plat_alloc_fail(0, 0);
        if (run.refused())
            EXPECT_EQ(rom_count(), 0);
        else
            EXPECT_EQ(catalogue(), names);
    });
    EXPECT_GE(allocations, 3);
}

TEST_F(RomFolder, KeepsLongNamesWhole) {
    std::string name = std::string(200, 'x') + ".nes";
    add(name);
    rom_scan();
    ASSERT_EQ(rom_count(), 1);
    EXPECT_EQ(std::string(rom_name(0)), name);
}

struct TitleCase {
    const char* file;
    size_t size;
    const char* title;
};

class DisplayTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(DisplayTitle, LosesTheEndingAndTurnsUnderscoresIntoBlanks) {
    char out[300];
    std::memset(out, '#', sizeof out);
    rom_display_name(GetParam().file, out, GetParam().size);
    EXPECT_STREQ(out, GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayTitle,
    ::testing::Values(TitleCase{"Space_Race.NES", 300, "Space Race"}, TitleCase{"castle.nes", 300, "castle"},
                      TitleCase{"Duck.Nes", 300, "Duck"}, TitleCase{".nes", 300, ".nes"},
                      TitleCase{"a.nes", 300, "a"}, TitleCase{"game.nes.nes", 300, "game.nes"},
                      TitleCase{"_x_.nes", 300, " x "}, TitleCase{"readme.txt", 300, "readme.txt"},
                      // The copy is cut first; the ending is looked for in what is left.
                      TitleCase{"abc.nes", 6, "abc.n"}, TitleCase{"abcd.nes_more", 9, "abcd"},
                      TitleCase{"long_name.nes", 5, "long"},
                      // A zip is named as the game in it would be.
                      TitleCase{"Duck_Hunt.zip", 300, "Duck Hunt"}, TitleCase{"Duck.ZIP", 300, "Duck"},
                      TitleCase{".zip", 300, ".zip"}, TitleCase{"game.nes.zip", 300, "game.nes"}));

class RomSearch : public RomFolder {
protected:
    void make(std::initializer_list<const char*> names) {
        for (const char* name : names) add(name);
        rom_scan();
    }
};

struct FindCase {
    const char* text;
    int index;
};

TEST_F(RomSearch, PrefixBeatsAnEarlierEntryThatOnlyContainsTheText) {
    make({"Castle_Quest.nes", "Lost_Castle.nes"});
    for (FindCase c : {FindCase{"cas", 0}, FindCase{"lost", 1}, FindCase{"CASTLE", 0}, FindCase{"castle", 0},
                       FindCase{"castle q", 0}, FindCase{"quest", 0}, FindCase{"le", 0}, FindCase{"t c", 1},
                       FindCase{"st_c", -1}, FindCase{".nes", -1}, FindCase{"zelda", -1}, FindCase{"", -1}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rom_find(c.text), c.index);
    }
}

TEST_F(RomSearch, LaterPrefixWinsOverEarlierSubstring) {
    make({"Night_Patrol.nes", "Patrol_Boat.nes"});
    EXPECT_EQ(rom_find("patrol"), 1);
    EXPECT_EQ(rom_find("night"), 0);
    EXPECT_EQ(rom_find("rol"), 0);
}

TEST_F(RomSearch, LowestIndexWinsAmongEquals) {
    make({"Pac_Land.nes", "Pac_Man.nes", "pacific.nes"});
    EXPECT_EQ(rom_find("pac"), 0);
    EXPECT_EQ(rom_find("pac m"), 1);
    EXPECT_EQ(rom_find("a"), 0);
}

TEST_F(RomSearch, EmptyCatalogueFindsNothing) {
    make({});
    EXPECT_EQ(rom_find("a"), -1);
}

}  // namespace
