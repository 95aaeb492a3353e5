// SPDX-License-Identifier: GPL-2.0-or-later
// Save states and battery RAM in files: what is written and read back, the order
// in which a save reaches the disk, what is left alone when saving fails at any
// file step or allocation, and file_read_all. Disks that really fill up are in
// core_saves_posix_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/saves_fixture.h"
#include "platform/platform.h"
#include "support/fault_sweep.h"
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

TEST(FileReadAll, MissingOrEmptyFileGivesNothingAndLeavesTheSize) {
    TempDir dir;
    dir.write("empty", "");
    size_t size = 99;
    EXPECT_EQ(file_read_all(dir.file("absent").c_str(), &size), nullptr);
    EXPECT_EQ(file_read_all(dir.file("empty").c_str(), &size), nullptr);
    EXPECT_EQ(file_read_all(dir.path().c_str(), &size), nullptr);
    EXPECT_EQ(size, 99u);
}

TEST(FileReadAll, FileThatCannotBeHeldGivesNothingAndLeavesTheSize) {
    TempDir dir;
    dir.write("full", "bytes");
    alloc_sweep([&](const AllocRun& run) {
        size_t size = 99;
        unsigned char* data = file_read_all(dir.file("full").c_str(), &size);
        if (run.refused()) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 99u);
        } else {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(bytes_of(data, size), "bytes");
        }
        plat_free(data);
    });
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
    } cases[] = {{"size 0", 0, false}, {"serialize fails", 40, true}};
    dir.write("Game.state", "earlier");
    for (const Case& c : cases) {
        ctl->state_size = c.size;
        ctl->serialize_fails = c.fails;
        EXPECT_EQ(core_save_state(core, state.c_str()), 0) << c.what;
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

// ---- what reaches the disk, and when ----

// The two saves, as the tests below run them.
struct SaveKind {
    const char* file;
    int (*save)(Core*, const char*);
};
constexpr SaveKind save_kinds[] = {{"Game.state", core_save_state}, {"Game.srm", core_save_sram}};

// A power cut must find either the earlier save or the whole new one under the
// save's name: the bytes are flushed before the rename. (Where the system keeps
// folder entries apart, the folder is flushed last; core_saves_posix_test.cpp.)
TEST_F(Saves, SaveIsOnTheDiskBeforeItTakesTheSavesName) {
    for (const SaveKind& kind : save_kinds) {
        SCOPED_TRACE(kind.file);
        dir.write(kind.file, "earlier");
        FileFaults faults;
        ASSERT_EQ(kind.save(core, dir.file(kind.file).c_str()), 1);
        std::string temp = std::string(kind.file) + ".tmp";
        size_t bytes = std::string(kind.file) == "Game.state" ? 40 : 8192;
        std::vector<std::string> expected = {"create " + temp, "write " + temp + " " + std::to_string(bytes),
                                             "flush " + temp, "close " + temp, "replace " + std::string(kind.file)};
        ASSERT_GE(faults.steps.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(faults.steps.begin(), faults.steps.begin() + 5), expected);
        for (size_t i = expected.size(); i < faults.steps.size(); ++i)
            EXPECT_EQ(faults.steps[i], "flush folder " + std::string(kind.file));
    }
}

// Every step failing in turn: a full disk or a short write, a flush, a close or a
// rename the system refuses. The earlier save stays byte for byte and no
// temporary file is left, on every system.
TEST_F(Saves, SaveFailingAtAnyFileStepKeepsTheEarlierSaveByteForByte) {
    for (const SaveKind& kind : save_kinds) {
        SCOPED_TRACE(kind.file);
        std::string path = dir.file(kind.file);
        std::string earlier(1000, 'e');
        std::set<std::string> failed;
        file_fault_sweep([&](const FileFaultRun& run) {
            dir.write(kind.file, earlier);
            int saved = kind.save(core, path.c_str());
            std::string now = dir.read(kind.file);
            bool written = std::string(kind.file) == "Game.state" ? now == bytes_of(ctl->state, 40)
                                                                  : now == bytes_of(ctl->memory, 8192);
            EXPECT_EQ(listing(dir.path()), std::string(kind.file) + " ");
            if (!run.failed_step()) {
                EXPECT_EQ(saved, 1);
                EXPECT_TRUE(written);
                return;
            }
            failed.insert(std::string(file_step_name(run.failed_step())) + (run.short_write ? " short" : ""));
            EXPECT_EQ(saved, 0);
            // Only the folder's flush comes after the rename: the new save is in its
            // place, but the caller is told it may not survive a power cut.
            if (run.failed_step() == PLAT_FILE_FLUSH_FOLDER)
                EXPECT_TRUE(written);
            else
                EXPECT_TRUE(now == earlier) << "earlier save changed";
        });
        for (const char* step : {"create", "write", "write short", "flush", "close", "replace"})
            EXPECT_EQ(failed.count(step), 1u) << step << " never failed";
        fs::remove(path);
    }
}

// Every allocation failing in turn (the state's buffer, the file's record).
TEST_F(Saves, SaveThatRunsOutOfMemoryKeepsTheEarlierSaveByteForByte) {
    for (const SaveKind& kind : save_kinds) {
        SCOPED_TRACE(kind.file);
        alloc_sweep([&](const AllocRun& run) {
            dir.write(kind.file, "earlier");
            int saved = kind.save(core, dir.file(kind.file).c_str());
            EXPECT_EQ(saved, run.refused() ? 0 : 1);
            EXPECT_EQ(dir.read(kind.file) == "earlier", run.refused());
            EXPECT_EQ(listing(dir.path()), std::string(kind.file) + " ");
        });
        fs::remove(dir.file(kind.file));
    }
}

TEST_F(Saves, LoadThatRunsOutOfMemoryLeavesTheCoreAlone) {
    dir.write("Game.state", "0123456789");
    dir.write("Game.srm", std::string(4096, '\x22'));
    alloc_sweep([&](const AllocRun& run) {
        ctl->calls[0] = '\0';
        int loaded = core_load_state(core, state.c_str());
        EXPECT_EQ(loaded, run.refused() ? 0 : 1);
        EXPECT_EQ(called("retro_unserialize"), !run.refused());
    });
    alloc_sweep([&](const AllocRun& run) {
        for (int i = 0; i < 8192; ++i) ctl->memory[i] = 0x11;
        int loaded = core_load_sram(core, sram.c_str());
        EXPECT_EQ(loaded, run.refused() ? 0 : 1);
        EXPECT_EQ(ctl->memory[0], run.refused() ? 0x11 : 0x22);
    });
}

}  // namespace
