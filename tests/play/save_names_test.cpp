// SPDX-License-Identifier: GPL-2.0-or-later
// The names of one game: the ROM path, the caller's save folder and files, and
// the title on the play screen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "play/save_names.h"
#include "support/test_support.h"

namespace {

std::string path(const std::string& slashed) {
    std::string p = slashed;
    for (char& c : p)
        if (c == '/') c = PLAT_SEP;
    return p;
}

TEST(SaveNames, TitlesAndCallersBecomeSafeFileNames) {
    struct Case {
        const char* file;
        const char* caller;
        const char* title;
        const char* caller_dir;
        const char* save_name;
    };
    const Case cases[] = {
        {"Super_Mario_Bros.NES", "Ann ONeil-2", "Super Mario Bros", "saves/Ann_ONeil-2", "Super_Mario_Bros"},
        {"Zelda (USA) [!].nes", "J. Doe", "Zelda (USA) [!]", "saves/J__Doe", "Zelda__USA_____"},
        {".nes", "", ".nes", "saves/Player", "_nes"},
        {"Caf\xc3\xa9.nes", "..\\..\\etc/x", "Caf\xc3\xa9", "saves/______etc_x", "Caf__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GameNames n;
        play_names_build(c.file, c.caller, &n);
        EXPECT_EQ(std::string(n.rom_path), path(std::string("roms/") + c.file));
        EXPECT_STREQ(n.title, c.title);
        EXPECT_EQ(std::string(n.caller_dir), path(c.caller_dir));
        EXPECT_STREQ(n.save_name, c.save_name);
        EXPECT_EQ(std::string(n.state_path), path(std::string(c.caller_dir) + "/" + c.save_name + ".state"));
        EXPECT_EQ(std::string(n.sram_path), path(std::string(c.caller_dir) + "/" + c.save_name + ".srm"));
    }
}

TEST(SaveNames, TheCallersNameIsCutTo79Characters) {
    const std::string long_name(100, 'n');
    GameNames n;
    play_names_build("Game.nes", long_name.c_str(), &n);
    EXPECT_EQ(std::string(n.caller), std::string(79, 'n'));
}

TEST(SaveNames, TheTitleKeepsItsLengthAndTheScreenShowsItsStart) {
    const std::string title(70, 'T');
    GameNames n;
    play_names_build((title + ".nes").c_str(), "Ann", &n);
    EXPECT_EQ(std::string(n.title), title);
    char shown[80];
    std::snprintf(shown, sizeof shown, "%.55s", n.title);  // as the play screen prints it
    EXPECT_EQ(std::string(shown), title.substr(0, 55));
}

TEST(SaveNames, AVeryLongTitleStillGivesTwoDistinctSaveFiles) {
    // Cut at 259 bytes, both paths would end alike and the state would overwrite
    // the battery RAM.
    const std::string file = std::string(250, 'L') + ".nes";
    GameNames n;
    play_names_build(file.c_str(), std::string(79, 'c').c_str(), &n);
    const std::string state = n.state_path;
    const std::string sram = n.sram_path;
    EXPECT_LE(state.size(), 259u);
    EXPECT_EQ(state.substr(state.size() - 6), ".state");
    EXPECT_EQ(sram.substr(sram.size() - 4), ".srm");
    EXPECT_NE(state, sram);
    EXPECT_EQ(state.substr(0, state.size() - 6), sram.substr(0, sram.size() - 4));
}

TEST(SaveNames, SanitisingKeepsLettersDigitsDashAndUnderscoreOnly) {
    char all[256];
    for (int i = 1; i < 256; ++i) all[i - 1] = static_cast<char>(i);
    all[255] = '\0';
    play_sanitise(all);
    for (int i = 1; i < 256; ++i) {
        const bool keep = std::isalnum(i) && i < 128;
        const char want = keep || i == '-' || i == '_' ? static_cast<char>(i) : '_';
        EXPECT_EQ(all[i - 1], want) << "byte " << i;
    }
}

// The how-to screen offers to continue only where a state file with bytes in it is.
TEST(SaveNames, ASavedSpotIsAStateFileThatIsNotEmpty) {
    TempDir dir(true);
    EXPECT_EQ(play_has_saved_state("Zelda.nes", "Ann"), 0) << "no saves at all";
    dir.write("saves/Ann/Zelda.srm", "battery");
    EXPECT_EQ(play_has_saved_state("Zelda.nes", "Ann"), 0) << "battery RAM alone";
    dir.write("saves/Ann/Zelda.state", "");
    EXPECT_EQ(play_has_saved_state("Zelda.nes", "Ann"), 0) << "an empty state";
    dir.write("saves/Ann/Zelda.state", "state");
    EXPECT_EQ(play_has_saved_state("Zelda.nes", "Ann"), 1);
    EXPECT_EQ(play_has_saved_state("Zelda.zip", "Ann"), 1) << "the zip of the game saves by the same name";
    EXPECT_EQ(play_has_saved_state("Zelda.nes", "Bob"), 0) << "another caller's";
}

}  // namespace
