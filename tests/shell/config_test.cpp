// SPDX-License-Identifier: GPL-2.0-or-later
// The five settings from tolvane.ini: defaults, the accepted ranges and their
// edges, and values that are no numbers.
#include <gtest/gtest.h>

#include <string>

#include "shell/config.h"
#include "support/test_support.h"

namespace {

struct SettingCase {
    const char* ini;  // nullptr: no tolvane.ini at all
    int dpad, button, start, select, fps;
};

constexpr SettingCase kSettingCases[] = {
    {nullptr, 20, 20, 6, 6, 20},
    {"", 20, 20, 6, 6, 20},
    {"[video]\nrender_fps=60\n", 20, 20, 6, 6, 60},
    {"[video]\nrender_fps=61\n", 20, 20, 6, 6, 20},
    {"[video]\nrender_fps=0\n", 20, 20, 6, 6, 20},
    {"[video]\nrender_fps=-5\n", 20, 20, 6, 6, 20},
    {"[video]\nrender_fps=fast\n", 20, 20, 6, 6, 20},
    {"[video]\nrender_fps=1\n", 20, 20, 6, 6, 1},
    {"[video]\nrender_fps=30fps\n", 20, 20, 6, 6, 30},
    {"[input]\ndpad_hold_frames=120\n", 120, 20, 6, 6, 20},
    {"[input]\ndpad_hold_frames=121\n", 20, 20, 6, 6, 20},
    {"[input]\nstart_hold_frames=1\n", 20, 20, 1, 6, 20},
    {"[INPUT]\r\nButton_Hold_Frames = 33\r\nselect_hold_frames=120\r\n", 20, 33, 6, 120, 20},
    {"[input]\nrender_fps=30\n[video]\ndpad_hold_frames=30\n", 20, 20, 6, 6, 20},
    {"[input]\ndpad_hold_frames=1\nbutton_hold_frames=2\nstart_hold_frames=3\nselect_hold_frames=4\n"
     "[video]\nrender_fps=5\n",
     1, 2, 3, 4, 5},
};

class Settings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Settings, TakeInRangeValuesAndDefaultTheRest) {
    TempDir dir(true);
    if (GetParam().ini) dir.write("tolvane.ini", GetParam().ini);
    Config c = config_read("./tolvane.ini");
    EXPECT_EQ(c.dpad_hold_frames, GetParam().dpad);
    EXPECT_EQ(c.button_hold_frames, GetParam().button);
    EXPECT_EQ(c.start_hold_frames, GetParam().start);
    EXPECT_EQ(c.select_hold_frames, GetParam().select);
    EXPECT_EQ(c.render_fps, GetParam().fps);
}

INSTANTIATE_TEST_SUITE_P(Table, Settings, ::testing::ValuesIn(kSettingCases));

TEST(Settings, HoldDefaultsBeforeAnythingIsRead) {
    const Config& c = config();
    EXPECT_EQ(c.dpad_hold_frames, 20);
    EXPECT_EQ(c.button_hold_frames, 20);
    EXPECT_EQ(c.start_hold_frames, 6);
    EXPECT_EQ(c.select_hold_frames, 6);
    EXPECT_EQ(c.render_fps, 20);
}

TEST(Settings, CoreModuleComesFromTheCoreSection) {
    TempDir dir(true);
    EXPECT_STREQ(config_read("./tolvane.ini").module, "fceumm_libretro.dll");
    dir.write("tolvane.ini", "[core]\n; module=commented.so\nmodule = /opt/cores/nestopia_libretro.so\n");
    EXPECT_STREQ(config_read("./tolvane.ini").module, "/opt/cores/nestopia_libretro.so");
    dir.write("tolvane.ini", "[core]\nmodule=\n");
    EXPECT_STREQ(config_read("./tolvane.ini").module, "fceumm_libretro.dll");
}

// The settings where 0 switches something off: a word or a value out of range
// must not switch it off by reading as 0.
struct ZeroOffCase {
    const char* ini;
    int autosave_seconds, time_limit, idle_minutes, volume;
};

constexpr ZeroOffCase kZeroOffCases[] = {
    {"", 30, 1, 5, 100},
    {"[core]\nsram_autosave_seconds=0\n[door]\ntime_limit=0\nidle_minutes=0\n[sound]\nvolume=0\n", 0, 0, 0, 0},
    {"[core]\nsram_autosave_seconds=3600\n[door]\ntime_limit=1\nidle_minutes=1440\n[sound]\nvolume=100\n", 3600, 1,
     1440, 100},
    {"[core]\nsram_autosave_seconds=3601\n[door]\ntime_limit=2\nidle_minutes=1441\n[sound]\nvolume=101\n", 30, 1, 5,
     100},
    {"[core]\nsram_autosave_seconds=-1\n[door]\ntime_limit=-1\nidle_minutes=-1\n[sound]\nvolume=-1\n", 30, 1, 5, 100},
    {"[core]\nsram_autosave_seconds=off\n[door]\ntime_limit=no\nidle_minutes=never\n[sound]\nvolume=off\n", 30, 1, 5,
     100},
    {"[core]\nsram_autosave_seconds=10s\n[door]\nidle_minutes= 12 \n[sound]\nvolume= 55 \n", 30, 1, 12, 55},
};

class ZeroOffSettings : public ::testing::TestWithParam<ZeroOffCase> {};

TEST_P(ZeroOffSettings, TakeZeroButNotWordsOrValuesOutOfRange) {
    TempDir dir(true);
    dir.write("tolvane.ini", GetParam().ini);
    Config c = config_read("./tolvane.ini");
    EXPECT_EQ(c.sram_autosave_seconds, GetParam().autosave_seconds);
    EXPECT_EQ(c.time_limit, GetParam().time_limit);
    EXPECT_EQ(c.idle_minutes, GetParam().idle_minutes);
    EXPECT_EQ(c.volume, GetParam().volume);
}

INSTANTIATE_TEST_SUITE_P(Table, ZeroOffSettings, ::testing::ValuesIn(kZeroOffCases));

TEST(Settings, PictureFormatIsOneOfThreeWordsAndAutoOtherwise) {
    struct Case {
        const char* ini;
        int format;
    };
    const Case cases[] = {
        {"", VIDEO_FORMAT_AUTO},
        {"[video]\nformat=auto\n", VIDEO_FORMAT_AUTO},
        {"[video]\nformat=sixel\n", VIDEO_FORMAT_SIXEL},
        {"[video]\nformat=jxl\n", VIDEO_FORMAT_JXL},
        {"[VIDEO]\nFormat = JXL\n", VIDEO_FORMAT_JXL},
        {"[video]\nformat=Sixel\n", VIDEO_FORMAT_SIXEL},
        {"[video]\nformat=jpegxl\n", VIDEO_FORMAT_AUTO},
        {"[video]\nformat=sixelsixel\n", VIDEO_FORMAT_AUTO},  // longer than any word: cut, matching none
        {"[video]\nformat=jxl2\n", VIDEO_FORMAT_AUTO},
        {"[video]\nformat=\n", VIDEO_FORMAT_AUTO},
        {"[input]\nformat=jxl\n", VIDEO_FORMAT_AUTO},
    };
    TempDir dir(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        dir.write("tolvane.ini", c.ini);
        EXPECT_EQ(config_read("./tolvane.ini").format, c.format);
    }
}

TEST(Settings, PicturePartsAreOnUnlessSetOff) {
    struct Case {
        const char* ini;
        int parts;
    };
    const Case cases[] = {
        {"", 1},
        {"[video]\nparts=on\n", 1},
        {"[video]\nparts=off\n", 0},
        {"[VIDEO]\nParts = OFF\n", 0},
        {"[video]\nparts=no\n", 1},
        {"[video]\nparts=0\n", 1},
        {"[input]\nparts=off\n", 1},
    };
    TempDir dir(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        dir.write("tolvane.ini", c.ini);
        EXPECT_EQ(config_read("./tolvane.ini").parts, c.parts);
    }
}

TEST(Settings, AreNeverWrittenBack) {
    TempDir dir(true);
    const std::string ini = "[video]\nrender_fps=99\n";
    dir.write("tolvane.ini", ini);
    config_read("./tolvane.ini");
    EXPECT_EQ(dir.read("tolvane.ini"), ini);
}

}  // namespace
