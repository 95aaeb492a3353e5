// SPDX-License-Identifier: GPL-2.0-or-later
// Opening and closing a core: the entry points looked up, the failures and their
// texts, the fps check, and every operation given no core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "core/core.h"
#include "core/fake_core.h"
#include "platform/platform.h"
#include "support/fault_sweep.h"
#include "support/test_support.h"

namespace {

constexpr const char* opening_calls =
    "retro_set_environment retro_set_video_refresh retro_set_audio_sample retro_set_audio_sample_batch "
    "retro_set_input_poll retro_set_input_state retro_init retro_load_game retro_set_controller_port_device "
    "retro_set_controller_port_device retro_get_system_av_info ";

class CoreOpen : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("game.nes", std::string("NES\x1a", 4) + "rom bytes");
        rom = dir.file("game.nes");
    }
    void TearDown() override { plat_alloc_fail(0, 0); }
    TempDir dir;
    std::string rom;
};

class MissingRequiredExport : public CoreOpen, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingRequiredExport, FailsNamingTheExportAndUnloadsTheModule) {
    FakeModule fake(std::string("no_") + GetParam());
    ASSERT_NE(fake.control, nullptr);
    EXPECT_EQ(core_open(fake.path.c_str(), rom.c_str()), nullptr);
    EXPECT_EQ(std::string(core_last_error()), std::string("Missing required libretro export: ") + GetParam());
    EXPECT_STREQ(fake.control->calls, "");
    EXPECT_FALSE(fake.still_loaded_after_release());
}

INSTANTIATE_TEST_SUITE_P(EachInTurn, MissingRequiredExport,
                         ::testing::Values("retro_init", "retro_deinit", "retro_run", "retro_load_game",
                                           "retro_unload_game", "retro_get_system_av_info",
                                           "retro_set_environment", "retro_set_video_refresh",
                                           "retro_set_audio_sample", "retro_set_audio_sample_batch",
                                           "retro_set_input_poll", "retro_set_input_state"));

TEST_F(CoreOpen, NamesTheFirstMissingExportInLookupOrder) {
    FakeModule fake("no_run_and_load");
    EXPECT_EQ(core_open(fake.path.c_str(), rom.c_str()), nullptr);
    EXPECT_STREQ(core_last_error(), "Missing required libretro export: retro_run");
    EXPECT_FALSE(fake.still_loaded_after_release());
}

TEST_F(CoreOpen, ModuleThatCannotBeLoadedGivesTheFixedLiteralWithTheSystemCodeAndText) {
    for (const char* module : {"fceumm_libretro.dll", "/no/such/folder/other_core.so"}) {
        EXPECT_EQ(core_open(module, rom.c_str()), nullptr) << module;
        char text[256] = {};
        unsigned long code = plat_module_error(text, sizeof text);
        char expected[512];
        std::snprintf(expected, sizeof expected, "LoadLibrary(fceumm_libretro.dll) failed (Win32 error %lu): %s",
                      code, text);
        EXPECT_STREQ(core_last_error(), expected) << module;
        EXPECT_NE(code, 0u);
        EXPECT_NE(std::string(core_last_error()).find("\r\n"), std::string::npos);
    }
}

TEST_F(CoreOpen, RefusedRomDeinitialisesWithoutUnloadingTheGameAndUnloadsTheModule) {
    FakeModule fake;
    fake.control->refuse_rom = true;
    EXPECT_EQ(core_open(fake.path.c_str(), rom.c_str()), nullptr);
    EXPECT_EQ(std::string(core_last_error()), "retro_load_game rejected ROM: " + rom);
    EXPECT_STREQ(fake.control->calls,
                 "retro_set_environment retro_set_video_refresh retro_set_audio_sample "
                 "retro_set_audio_sample_batch retro_set_input_poll retro_set_input_state retro_init "
                 "retro_load_game retro_deinit ");
    EXPECT_FALSE(fake.still_loaded_after_release());
}

TEST_F(CoreOpen, RegistersCallbacksThenLoadsTheRomBytesAndConnectsBothJoypads) {
    FakeModule fake;
    Core* core = core_open(fake.path.c_str(), rom.c_str());
    ASSERT_NE(core, nullptr) << core_last_error();
    EXPECT_STREQ(fake.control->calls, opening_calls);
    EXPECT_EQ(std::string(fake.control->game_path), rom);
    EXPECT_TRUE(fake.control->game_has_data);
    EXPECT_EQ(fake.control->game_size, 13u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fake.control->game_bytes), 13),
              std::string("NES\x1a", 4) + "rom bytes");
    EXPECT_FALSE(fake.control->game_meta);
    const unsigned devices[4] = {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_JOYPAD, 0, 0};
    EXPECT_TRUE(std::equal(devices, devices + 4, fake.control->port_devices)) << "both joypads, and no other port";
    EXPECT_STREQ(core_last_error(), "Unknown libretro error");

    fake.control->calls[0] = '\0';
    core_close(core);
    EXPECT_STREQ(fake.control->calls, "retro_unload_game retro_deinit ");
    EXPECT_FALSE(fake.still_loaded_after_release());
}

TEST_F(CoreOpen, RomThatCannotBeReadIsPassedByPathAlone) {
    FakeModule fake;
    std::string missing = dir.file("absent.nes");
    Core* core = core_open(fake.path.c_str(), missing.c_str());
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(std::string(fake.control->game_path), missing);
    EXPECT_FALSE(fake.control->game_has_data);
    EXPECT_EQ(fake.control->game_size, 0u);
    core_close(core);
}

// Every allocation failing in turn. Without the record nothing is loaded and the
// error says so; the ROM's bytes only help the core, so without them it opens
// with the path alone. The module is let go and no block is left behind.
TEST_F(CoreOpen, RunningOutOfMemoryAnywhereOpensWithThePathOrNotAtAll) {
    alloc_sweep([&](const AllocRun& run) {
        FakeModule fake;
        ASSERT_NE(fake.control, nullptr);
        Core* core = core_open(fake.path.c_str(), rom.c_str());
        plat_alloc_fail(0, 0);
        if (!core) {
            EXPECT_TRUE(run.refused());
            EXPECT_STREQ(core_last_error(), "Out of memory");
            EXPECT_STREQ(fake.control->calls, "");
        } else {
            EXPECT_STREQ(fake.control->calls, opening_calls);
            EXPECT_EQ(std::string(fake.control->game_path), rom);
            EXPECT_EQ(fake.control->game_has_data, !run.refused());
            EXPECT_EQ(fake.control->game_size, run.refused() ? 0u : 13u);
            core_close(core);
        }
        EXPECT_FALSE(fake.still_loaded_after_release());
    });
}

// A game already in memory (a zipped one): the core that takes games from memory
// gets the bytes under the given name, and nothing is written; one that reads only
// files (need_fullpath) finds them in the private file, which is gone once it has
// loaded; a core that cannot say is given the bytes.
TEST_F(CoreOpen, AGameInMemoryReachesEveryKindOfCore) {
    const std::string bytes = std::string("NES\x1a", 4) + "zipped game bytes";
    struct Case {
        const char* what;
        const char* variant;
        bool need_fullpath;
        bool file;  // the core was given the private file
    };
    const Case cases[] = {
        {"takes games from memory", "full", false, false},
        {"reads only files", "full", true, true},
        {"cannot say", "no_optional", false, false},
    };
    const std::string file = dir.file("Game-unzipped.nes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeModule fake(c.variant);
        ASSERT_NE(fake.control, nullptr);
        fake.control->need_fullpath = c.need_fullpath;
        auto* data = static_cast<unsigned char*>(plat_malloc(bytes.size()));
        ASSERT_NE(data, nullptr);
        std::memcpy(data, bytes.data(), bytes.size());
        Core* core = core_open_game(fake.path.c_str(), "roms/Game.zip#Game.nes", data, bytes.size(), file.c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        EXPECT_EQ(std::string(fake.control->game_path), c.file ? file : "roms/Game.zip#Game.nes");
        EXPECT_TRUE(fake.control->game_has_data);
        EXPECT_EQ(fake.control->game_size, bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(fake.control->game_bytes), 16), bytes.substr(0, 16));
        EXPECT_EQ(fake.control->game_file_read, c.file);
        if (c.file) {
            EXPECT_EQ(fake.control->game_file_size, bytes.size());
            EXPECT_EQ(std::string(reinterpret_cast<char*>(fake.control->game_file_bytes), 16), bytes.substr(0, 16));
        }
        EXPECT_FALSE(std::filesystem::exists(file)) << "the game is never left on disk";
        core_close(core);
    }
}

TEST_F(CoreOpen, AGameThatCannotBeWrittenForAFileCoreIsNotLoaded) {
    FakeModule fake;
    ASSERT_NE(fake.control, nullptr);
    fake.control->need_fullpath = true;
    auto* data = static_cast<unsigned char*>(plat_malloc(4));
    ASSERT_NE(data, nullptr);
    std::memcpy(data, "NES\x1a", 4);
    const std::string file = dir.file("no such folder/Game-unzipped.nes");
    EXPECT_EQ(core_open_game(fake.path.c_str(), "roms/Game.zip#Game.nes", data, 4, file.c_str()), nullptr);
    EXPECT_EQ(std::string(core_last_error()), "Couldn't write the game for the core: " + file);
    EXPECT_EQ(std::string(fake.control->calls).find("retro_load_game"), std::string::npos);
    EXPECT_FALSE(fake.still_loaded_after_release());
}

// The bytes handed over are the Core's in every case: freed with it, or at once
// when it cannot be had.
TEST_F(CoreOpen, RunningOutOfMemoryWithAGameInMemoryLeavesNothingBehind) {
    for (bool need_fullpath : {false, true}) {
        SCOPED_TRACE(need_fullpath);
        alloc_sweep([&](const AllocRun&) {
            FakeModule fake;
            ASSERT_NE(fake.control, nullptr);
            fake.control->need_fullpath = need_fullpath;
            auto* data = static_cast<unsigned char*>(plat_malloc(4));
            if (data) std::memcpy(data, "NES\x1a", 4);
            Core* core = data ? core_open_game(fake.path.c_str(), "g.zip#g.nes", data, 4, dir.file("g.nes").c_str())
                              : nullptr;
            plat_alloc_fail(0, 0);
            if (core) {
                EXPECT_TRUE(fake.control->game_has_data);
            }
            core_close(core);
            EXPECT_FALSE(std::filesystem::exists(dir.file("g.nes")));
            EXPECT_FALSE(fake.still_loaded_after_release());
        });
    }
}

TEST_F(CoreOpen, ModuleWithoutOptionalExportsOpensAndIgnoresResetAndSaves) {
    FakeModule fake("no_optional");
    Core* core = core_open(fake.path.c_str(), rom.c_str());
    ASSERT_NE(core, nullptr) << core_last_error();
    EXPECT_STREQ(fake.control->calls,
                 "retro_set_environment retro_set_video_refresh retro_set_audio_sample "
                 "retro_set_audio_sample_batch retro_set_input_poll retro_set_input_state retro_init "
                 "retro_load_game retro_get_system_av_info ");
    core_reset(core);
    std::string state = dir.file("x.state"), sram = dir.file("x.srm");
    dir.write("old.state", "old");
    EXPECT_EQ(core_save_state(core, state.c_str()), 0);
    EXPECT_EQ(core_load_state(core, dir.file("old.state").c_str()), 0);
    EXPECT_EQ(core_save_sram(core, sram.c_str()), 0);
    EXPECT_EQ(core_load_sram(core, dir.file("old.state").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(state));
    EXPECT_FALSE(std::filesystem::exists(sram));
    EXPECT_EQ(std::string(fake.control->calls).find("retro_reset"), std::string::npos);
    core_close(core);
}

TEST_F(CoreOpen, ResetAndRunFrameCallTheCore) {
    FakeModule fake;
    Core* core = core_open(fake.path.c_str(), rom.c_str());
    ASSERT_NE(core, nullptr);
    fake.control->calls[0] = '\0';
    core_reset(core);
    EXPECT_EQ(core_run_frame(core), 1);
    EXPECT_EQ(core_run_frame(core), 1);
    EXPECT_STREQ(fake.control->calls, "retro_reset retro_run retro_run ");
    core_close(core);
}

TEST_F(CoreOpen, DllNameIsFoundAsSharedObjectInTheWorkingDirectory) {
    TempDir work(true);
    // On Windows the module is a .dll already, found by its bare name.
    std::filesystem::copy_file(fake_core_path("full"), work.file(std::string("sysop_core") + FAKE_CORE_SUFFIX));
    Core* core = core_open("sysop_core.dll", rom.c_str());
    ASSERT_NE(core, nullptr) << core_last_error();
    EXPECT_EQ(core_run_frame(core), 1);
    core_close(core);
}

TEST_F(CoreOpen, SystemDirectoryIsTheAbsoluteSystemFolderOfTheWorkingDirectory) {
    TempDir work(true);
    FakeModule fake;
    Core* core = core_open(fake.path.c_str(), rom.c_str());
    ASSERT_NE(core, nullptr);
    const char* answer = nullptr;
    EXPECT_TRUE(fake.control->environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &answer));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(answer), (std::filesystem::current_path() / "system").string());
    EXPECT_TRUE(std::filesystem::path(answer).is_absolute());
    core_close(core);
}

struct FpsCase {
    bool fill_timing;
    double reported;
    double expected;
};

class CoreFps : public CoreOpen, public ::testing::WithParamInterface<FpsCase> {};

TEST_P(CoreFps, ReportedRateOutsideOneToAThousandBecomesNtsc) {
    FakeModule fake;
    fake.control->fill_timing = GetParam().fill_timing;
    fake.control->fps = GetParam().reported;
    fake.control->sample_rate = 44100.0;
    Core* core = core_open(fake.path.c_str(), rom.c_str());
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core_fps(core), GetParam().expected);
    EXPECT_EQ(core_sample_rate(core), GetParam().fill_timing ? 44100.0 : 0.0);
    core_close(core);
}

INSTANTIATE_TEST_SUITE_P(Table, CoreFps,
                         ::testing::Values(FpsCase{true, 0.0, 60.0988}, FpsCase{true, 0.5, 60.0988},
                                           FpsCase{true, 1.0, 1.0}, FpsCase{true, 60.0, 60.0},
                                           FpsCase{true, 1000.0, 1000.0}, FpsCase{true, 1000.5, 60.0988},
                                           FpsCase{true, -30.0, 60.0988},
                                           FpsCase{true, std::numeric_limits<double>::quiet_NaN(), 60.0988},
                                           FpsCase{false, 0.0, 60.0988}));

TEST(CoreWithoutCore, EveryOperationGivenNoCoreReturnsItsFailureValue) {
    TempDir dir;
    dir.write("file", "bytes");
    std::string path = dir.file("file");
    unsigned width = 11, height = 22;
    int16_t samples[4] = {5, 6, 7, 8};
    EXPECT_EQ(core_run_frame(nullptr), 0);
    EXPECT_EQ(core_get_frame(nullptr, &width, &height), nullptr);
    EXPECT_EQ(width, 11u);
    EXPECT_EQ(height, 22u);
    EXPECT_EQ(core_fps(nullptr), 0.0);
    EXPECT_EQ(core_sample_rate(nullptr), 0.0);
    EXPECT_EQ(core_take_audio(nullptr, samples, 2), 0u);
    EXPECT_EQ(samples[0], 5);
    EXPECT_EQ(core_save_state(nullptr, path.c_str()), 0);
    EXPECT_EQ(core_load_state(nullptr, path.c_str()), 0);
    EXPECT_EQ(core_save_sram(nullptr, path.c_str()), 0);
    EXPECT_EQ(core_load_sram(nullptr, path.c_str()), 0);
    EXPECT_EQ(dir.read("file"), "bytes");
    core_set_buttons(nullptr, 0, 0xFF);
    core_set_buttons(nullptr, 1, 0xFF);
    core_reset(nullptr);
    core_close(nullptr);
}

}  // namespace
