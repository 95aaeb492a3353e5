// Save states and battery RAM in files: what is written and read back, what is
// left alone when saving fails, and file_read_all. Disks that fill up are in
// core_saves_posix_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/core.h"
#include "core/saves_fixture.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// ---- file_read_all ----

TEST(FileReadAll, GivesTheWholeFileAndItsLength) {
    TempDir dir;
    std::string content("a\0b\r\nc", 6);
    dir.write("f", content);
    size_t size = 0;
    unsigned char* data = file_read_all(dir.file("f").c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(bytes_of(data, size), content);
    plat_free(data);
}

TEST(FileReadAll, MissingEmptyOrUnallocatableFileGivesNothingAndLeavesTheSize) {
    TempDir dir;
    dir.write("empty", "");
    dir.write("full", "bytes");
    size_t size = 99;
    EXPECT_EQ(file_read_all(dir.file("absent").c_str(), &size), nullptr);
    EXPECT_EQ(file_read_all(dir.file("empty").c_str(), &size), nullptr);
    EXPECT_EQ(file_read_all(dir.path().c_str(), &size), nullptr);
    plat_alloc_fail(0, 1);
    EXPECT_EQ(file_read_all(dir.file("full").c_str(), &size), nullptr);
    plat_alloc_fail(0, 0);
    EXPECT_EQ(size, 99u);
}

// ---- save states ----

TEST_F(Saves, StateIsWrittenExactlyAsTheCoreSerialisedIt) {
    EXPECT_EQ(core_save_state(core, state.c_str()), 1);
    EXPECT_EQ(dir.read("Game.state"), bytes_of(ctl->state, 40));
    EXPECT_EQ(listing(dir.path()), "Game.state ");
}

TEST_F(Saves, StateReplacesAnEarlierSave) {
    dir.write("Game.state", std::string(100, 'x'));
    EXPECT_EQ(core_save_state(core, state.c_str()), 1);
    EXPECT_EQ(dir.read("Game.state"), bytes_of(ctl->state, 40));
}

TEST_F(Saves, StateTheCoreCannotGiveLeavesTheEarlierFileUntouched) {
    struct Case {
        const char* what;
        size_t size;
        bool fails;
        long alloc_fail;
    } cases[] = {{"size 0", 0, false, 0}, {"serialize fails", 40, true, 0}, {"no memory", 40, false, 1}};
    dir.write("Game.state", "earlier");
    for (const Case& c : cases) {
        ctl->state_size = c.size;
        ctl->serialize_fails = c.fails;
        plat_alloc_fail(0, c.alloc_fail);
        EXPECT_EQ(core_save_state(core, state.c_str()), 0) << c.what;
        plat_alloc_fail(0, 0);
        EXPECT_EQ(dir.read("Game.state"), "earlier") << c.what;
        EXPECT_EQ(listing(dir.path()), "Game.state ") << c.what;
    }
    ctl->state_size = 0;
    EXPECT_EQ(core_save_state(core, dir.file("new.state").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.file("new.state")));
}

TEST_F(Saves, StateIsHandedToTheCoreWholeAndItsAnswerIsTheResult) {
    dir.write("Game.state", "0123456789");  // another length than the core's own: the core judges
    EXPECT_EQ(core_load_state(core, state.c_str()), 1);
    EXPECT_EQ(ctl->unserialized_size, 10u);
    EXPECT_EQ(bytes_of(ctl->unserialized, 10), "0123456789");
    ctl->unserialize_refuses = true;
    EXPECT_EQ(core_load_state(core, state.c_str()), 0);
}

TEST_F(Saves, MissingOrEmptyStateFileNeverReachesTheCore) {
    EXPECT_EQ(core_load_state(core, state.c_str()), 0);
    dir.write("Game.state", "");
    EXPECT_EQ(core_load_state(core, state.c_str()), 0);
    EXPECT_FALSE(called("retro_unserialize"));
}

// ---- battery RAM ----

TEST_F(Saves, BatteryRamIsWrittenWholeFromMemoryAreaZero) {
    ctl->memory_id_asked = 99;
    EXPECT_EQ(core_save_sram(core, sram.c_str()), 1);
    EXPECT_EQ(ctl->memory_id_asked, unsigned{RETRO_MEMORY_SAVE_RAM});
    EXPECT_EQ(dir.read("Game.srm"), bytes_of(ctl->memory, 8192));
    EXPECT_EQ(listing(dir.path()), "Game.srm ");
}

TEST_F(Saves, GameWithoutBatteryRamWritesAndLoadsNothing) {
    struct Case {
        const char* what;
        bool has_memory;
        size_t size;
    } cases[] = {{"no area", false, 8192}, {"size 0", true, 0}};
    dir.write("Game.srm", "earlier");
    for (const Case& c : cases) {
        ctl->has_memory = c.has_memory;
        ctl->memory_size = c.size;
        EXPECT_EQ(core_save_sram(core, sram.c_str()), 0) << c.what;
        EXPECT_EQ(core_save_sram(core, dir.file("new.srm").c_str()), 0) << c.what;
        EXPECT_EQ(core_load_sram(core, sram.c_str()), 0) << c.what;
        EXPECT_EQ(dir.read("Game.srm"), "earlier") << c.what;
        EXPECT_EQ(listing(dir.path()), "Game.srm ") << c.what;
    }
}

TEST_F(Saves, BatteryRamLoadCopiesWhatFitsAndKeepsTheRest) {
    struct Case {
        size_t file_size;
        size_t replaced;
    } cases[] = {{4096, 4096}, {8192, 8192}, {16384, 8192}};
    for (const Case& c : cases) {
        for (int i = 0; i < 8192; ++i) ctl->memory[i] = 0x11;
        dir.write("Game.srm", std::string(c.file_size, '\x22'));
        EXPECT_EQ(core_load_sram(core, sram.c_str()), 1) << c.file_size;
        EXPECT_EQ(bytes_of(ctl->memory, c.replaced), std::string(c.replaced, '\x22')) << c.file_size;
        EXPECT_EQ(bytes_of(ctl->memory + c.replaced, 8192 - c.replaced), std::string(8192 - c.replaced, '\x11'));
    }
}

TEST_F(Saves, MissingOrEmptyBatteryRamFileChangesNothing) {
    EXPECT_EQ(core_load_sram(core, sram.c_str()), 0);
    dir.write("Game.srm", "");
    EXPECT_EQ(core_load_sram(core, sram.c_str()), 0);
    EXPECT_EQ(ctl->memory[1], 7);
}

// ---- failed saves ----

TEST_F(Saves, SaveIntoAMissingFolderFails) {
    std::string folder = dir.file("no-such-caller");
    EXPECT_EQ(core_save_state(core, (folder + "/Game.state").c_str()), 0);
    EXPECT_EQ(core_save_sram(core, (folder + "/Game.srm").c_str()), 0);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Saves, SaveOntoAFolderFailsAndLeavesNoTemporaryFile) {
    fs::create_directory(state);
    EXPECT_EQ(core_save_state(core, state.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(state));
    EXPECT_EQ(listing(dir.path()), "Game.state ");
}

// The temporary file cannot be made: the earlier save stays as it was.
TEST_F(Saves, SaveWhoseTemporaryNameIsTakenFailsAndKeepsTheEarlierSave) {
    dir.write("Game.state", "earlier");
    dir.write("Game.srm", "earlier");
    fs::create_directory(state + ".tmp");
    fs::create_directory(sram + ".tmp");
    EXPECT_EQ(core_save_state(core, state.c_str()), 0);
    EXPECT_EQ(core_save_sram(core, sram.c_str()), 0);
    EXPECT_EQ(dir.read("Game.state"), "earlier");
    EXPECT_EQ(dir.read("Game.srm"), "earlier");
    EXPECT_TRUE(fs::is_directory(state + ".tmp"));
    EXPECT_TRUE(fs::is_directory(sram + ".tmp"));
}

}  // namespace
