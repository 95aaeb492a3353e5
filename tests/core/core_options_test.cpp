// SPDX-License-Identifier: GPL-2.0-or-later
// The core's options: what a fake core declares, what it is answered from the
// [core options] section of the settings file, and the run-log lines about what
// cannot be used. None of it ever stops a game from opening.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/fake_core.h"
#include "platform/platform.h"
#include "shell/log.h"
#include "support/test_support.h"

namespace {

class CoreOptions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(fake.control, nullptr);
        ctl = fake.control;
        ctl->variables[0] = {"fake_palette", "Colours; warm|cool|raw"};
        ctl->variables[1] = {"fake_crop", "Crop lines; 8|0|16"};
        ctl->variables[2] = {"fake_plain", "A description and no values"};
        log_close();  // the run log opens again in this test's folder
        dir.write("game.nes", "rom");
    }
    void TearDown() override {
        plat_alloc_fail(0, 0);
        core_close(core);
        core_options_file(nullptr);
        log_close();
    }
    // Opens the fake with a settings file holding ini, or with none when ini is null.
    void open(const char* ini) {
        if (ini) dir.write("tolvane.ini", ini);
        core_options_file(ini ? dir.file("tolvane.ini").c_str() : nullptr);
        core = core_open(fake.path.c_str(), dir.file("game.nes").c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
    }
    // The run log's lines, without their time.
    std::vector<std::string> log_lines() {
        log_close();
        std::vector<std::string> lines;
        std::istringstream in(std::filesystem::exists(dir.file("tolvane.log")) ? dir.read("tolvane.log") : "");
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(9, line.size() - 10));
        return lines;
    }

    TempDir dir{true};
    FakeModule fake;
    FakeCoreControl* ctl = nullptr;
    Core* core = nullptr;
};

struct OptionCase {
    const char* name;
    const char* ini;      // nullptr: no settings file
    const char* palette;  // what the core is answered
    const char* crop;
    std::vector<std::string> log;  // the run log's lines
};

class CoreOptionAnswers : public CoreOptions, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CoreOptionAnswers, AnswerTheSysopsAllowedValueElseTheDefaultAndLogWhatIsNotUsed) {
    const OptionCase& c = GetParam();
    open(c.ini);
    EXPECT_TRUE(ctl->variables_accepted);
    EXPECT_TRUE(ctl->variables_answered[0]);
    EXPECT_STREQ(ctl->variables_answer[0], c.palette);
    EXPECT_TRUE(ctl->variables_answered[1]);
    EXPECT_STREQ(ctl->variables_answer[1], c.crop);
    EXPECT_STREQ(core_option_value("fake_palette"), c.palette);
    // Declared without values, an option has nothing to answer.
    EXPECT_FALSE(ctl->variables_answered[2]);
    EXPECT_STREQ(ctl->variables_answer[2], "");
    // The options never change while the game runs.
    EXPECT_TRUE(ctl->update_answered);
    EXPECT_FALSE(ctl->update_flag);
    EXPECT_EQ(log_lines(), c.log);
}

const std::string not_allowed = "core option fake_palette: \"hot\" is not one of warm|cool|raw; using warm";

INSTANTIATE_TEST_SUITE_P(
    Table, CoreOptionAnswers,
    ::testing::Values(
        OptionCase{"NoSettingsFile", nullptr, "warm", "8", {}},
        OptionCase{"NoSection", "[video]\r\nrender_fps=20\r\n", "warm", "8", {}},
        OptionCase{"OtherSectionsIgnored", "[core]\r\nfake_palette=cool\r\n", "warm", "8", {}},
        OptionCase{"BothSet", "[core options]\r\nfake_palette=cool\r\nfake_crop=16\r\n", "cool", "16", {}},
        OptionCase{"KeyInAnyCaseValueInQuotes", "[Core Options]\nFAKE_Palette = \"raw\"\n", "raw", "8", {}},
        OptionCase{"EmptyValueIsUnset", "[core options]\r\nfake_palette=\r\n", "warm", "8", {}},
        OptionCase{"NotAllowed", "[core options]\r\nfake_palette=hot\r\nfake_crop=0\r\n", "warm", "0", {not_allowed}},
        OptionCase{"OnlyWholeValues", "[core options]\r\nfake_palette=coo\r\n", "warm", "8",
                   {"core option fake_palette: \"coo\" is not one of warm|cool|raw; using warm"}},
        OptionCase{"NotTwoValues", "[core options]\r\nfake_palette=warm|cool\r\n", "warm", "8",
                   {"core option fake_palette: \"warm|cool\" is not one of warm|cool|raw; using warm"}},
        OptionCase{"ValuesKeepTheirCase", "[core options]\r\nfake_palette=Cool\r\n", "warm", "8",
                   {"core option fake_palette: \"Cool\" is not one of warm|cool|raw; using warm"}},
        OptionCase{"UnknownKey", "[core options]\r\nfake_speed=fast\r\nfake_crop=16\r\n", "warm", "16",
                   {"core option fake_speed: this core has no such option"}},
        OptionCase{"EachProblemOneLine", "[core options]\r\nfake_palette=hot\r\nfake_speed=fast\r\n", "warm", "8",
                   {not_allowed, "core option fake_speed: this core has no such option"}}),
    [](const ::testing::TestParamInfo<OptionCase>& p) { return p.param.name; });

TEST_F(CoreOptions, AKeyTheCoreNeverDeclaredIsRefused) {
    open(nullptr);
    retro_variable var{"fake_speed", "left alone"};
    EXPECT_FALSE(ctl->environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var));
    EXPECT_EQ(var.value, nullptr);
    EXPECT_EQ(core_option_value("fake_speed"), nullptr);
}

TEST_F(CoreOptions, DeclaringAgainReplacesTheOptions) {
    open("[core options]\r\nfake_sound=off\r\n");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"core option fake_sound: this core has no such option"});
    const retro_variable again[] = {{"fake_sound", "Sound; on|off"}, {nullptr, nullptr}};
    EXPECT_TRUE(ctl->environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(again)));
    EXPECT_EQ(core_option_value("fake_palette"), nullptr);
    EXPECT_STREQ(core_option_value("fake_sound"), "off");
}

TEST_F(CoreOptions, TheCoresOwnStringsAreNotKept) {
    // A core may free what it declared as soon as the call returns.
    std::string key = "fake_temp", values = "Temporary; first|second";
    const retro_variable vars[] = {{key.c_str(), values.c_str()}, {nullptr, nullptr}};
    open(nullptr);
    ASSERT_TRUE(ctl->environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(vars)));
    key.assign(key.size(), 'x');
    values.assign(values.size(), 'x');
    EXPECT_STREQ(core_option_value("fake_temp"), "first");
}

TEST_F(CoreOptions, OptionsGoWithTheCore) {
    open(nullptr);
    ASSERT_STREQ(core_option_value("fake_palette"), "warm");
    core_close(core);
    core = nullptr;
    EXPECT_EQ(core_option_value("fake_palette"), nullptr);
}

TEST_F(CoreOptions, OutOfMemoryRefusesTheOptionsButNeverTheGame) {
    dir.write("tolvane.ini", "[core options]\r\nfake_palette=cool\r\n");
    core_options_file(dir.file("tolvane.ini").c_str());
    int refused = 0;
    for (long n = 0; n < 40; ++n) {
        plat_alloc_fail(n, 1);
        core = core_open(fake.path.c_str(), dir.file("game.nes").c_str());
        plat_alloc_fail(0, 0);
        if (!core) continue;  // the Core itself could not be had
        if (ctl->variables_accepted) {
            EXPECT_STREQ(ctl->variables_answer[0], "cool");
            EXPECT_GT(refused, 0) << "no failure fell inside the declaration";
            return;
        }
        ++refused;
        EXPECT_FALSE(ctl->variables_answered[0]) << n;
        EXPECT_EQ(core_option_value("fake_palette"), nullptr) << n;
        core_close(core);
        core = nullptr;
    }
    FAIL() << "the options were never accepted";
}

}  // namespace
