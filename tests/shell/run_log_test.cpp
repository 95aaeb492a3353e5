// SPDX-License-Identifier: GPL-2.0-or-later
// The run log's story of a caller's terminal: for each kind of terminal, answering
// the start-up probe as it really does, the line of what it told and the line of
// what the door chose from it (the picture format and size, the sound).
#include <gtest/gtest.h>

#include <string>

#include "door/keys.h"
#include "door/terminal.h"
#include "play/play.h"
#include "shell/config.h"
#include "support/scripted_caller.h"
#include "support/terminal_answers.h"

namespace {

// A SyncTERM that draws JPEG XL, decodes FLAC and reports keys going down and up.
const TerminalAnswers kSynctermAll = {
    "SyncTERM_all", "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7;8c" + cterm_attributes("1;332"),
    "\x1b[=3;16;8n\x1b[=1;1-n\x1b[=7;101;23;1;1n" + cterm_attributes("1;332")};

struct TerminalLogCase {
    TerminalAnswers terminal;
    std::string told;    // the terminal's line
    std::string chosen;  // the door's choices
    int volume = 100;
    int format = VIDEO_FORMAT_AUTO;
    const char* name = nullptr;  // the case's name, when the terminal's is not enough
};

const std::string kSixelWav = "Chose: pictures as sixel 461x360, sound as WAV";
const std::string kSixelNone = "Chose: pictures as sixel 461x360, sound as none: the terminal plays none";

const TerminalLogCase kTerminalLogCases[] = {
    {kSynctermAll,
     "Terminal: SyncTERM (CTerm 1.332), screen 80x24, cells 8x16 px, sixel, JPEG XL yes, FLAC yes, key reports",
     "Chose: pictures as JPEG XL 461x360, sound as FLAC"},
    {SYNCTERM_1332, "Terminal: SyncTERM (CTerm 1.332), screen 80x24, cells 8x16 px, sixel, JPEG XL no, FLAC no",
     kSixelWav},
    {SYNCTERM_110_JXL, "Terminal: SyncTERM (CTerm 1.329), screen 80x24, cells 8x16 px, sixel, JPEG XL yes",
     "Chose: pictures as JPEG XL 461x360, sound as WAV"},
    {SYNCTERM_110_JXL, "Terminal: SyncTERM (CTerm 1.329), screen 80x24, cells 8x16 px, sixel, JPEG XL yes",
     "Chose: pictures as sixel 461x360, sound as none: volume 0", 0, VIDEO_FORMAT_SIXEL, "SixelAndNoSoundSet"},
    {SYNCTERM_110_MUTE, "Terminal: SyncTERM (CTerm 1.329), screen 80x24, sixel, JPEG XL not answered", kSixelWav},
    {SYNCTERM_1326, "Terminal: SyncTERM (CTerm 1.326), screen 80x24, sixel", kSixelNone},
    {SYNCTERM_OLD, "Terminal: SyncTERM (CTerm 1.198), screen 80x25, no sixel", kSixelNone},
    {XTERM_VT340, "Terminal: device attributes class 63, screen 80x25, sixel", kSixelNone},
    // 24 rows on a sixel terminal other than SyncTERM: the picture keeps off the last.
    {XTERM_PLAIN, "Terminal: device attributes class 64, screen 80x24, no sixel",
     "Chose: pictures as sixel 440x344, sound as none: the terminal plays none"},
    {MLTERM, "Terminal: device attributes class 63, screen 80x25, sixel", kSixelNone},
    // Cells told by the window reports size the picture: 59 columns by 23 rows of 10x20.
    {XTERM_CELLS, "Terminal: device attributes class 63, screen 80x25, cells 10x20 px, sixel",
     "Chose: pictures as sixel 576x450, sound as none: the terminal plays none"},
    {AREA_ONLY, "Terminal: device attributes class 62, screen 80x24, cells 12x24 px, sixel",
     "Chose: pictures as sixel 661x516, sound as none: the terminal plays none"},
    {{"size_only", "\x1b[30;100R"}, "Terminal: no device attributes, screen 100x30, no sixel", kSixelNone},
    {SILENT, "Terminal: no answer (taken as screen 80x25, sixel, sound)", kSixelWav},
};

class TerminalLog : public ::testing::TestWithParam<TerminalLogCase> {
protected:
    void SetUp() override {
        key_reset();
        term_reset();
    }
    void TearDown() override {
        config_set(Config{});
        term_reset();
        key_reset();
    }
};

TEST_P(TerminalLog, SaysWhatTheTerminalToldAndWhatTheDoorChose) {
    const TerminalLogCase& c = GetParam();
    Config settings;
    settings.volume = c.volume;
    settings.format = c.format;
    config_set(settings);
    ScriptedCaller caller;
    answer_as(caller, c.terminal, 20);
    term_probe();
    char line[256];
    term_describe(term_info(), line, sizeof line);
    EXPECT_EQ(std::string(line), c.told);
    play_choice_text(line, sizeof line);
    EXPECT_EQ(std::string(line), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalLog, ::testing::ValuesIn(kTerminalLogCases), [](const auto& test) {
    return std::string(test.param.name ? test.param.name : test.param.terminal.name);
});

TEST(TerminalLine, IsCutToItsBufferAndEnded) {
    TermInfo t = term_info();
    t.answered = 1;
    t.syncterm = 1;
    t.cterm_major = 1;
    t.cterm_minor = 332;
    char line[24];
    term_describe(t, line, sizeof line);
    EXPECT_EQ(std::string(line), "Terminal: SyncTERM (CTe");
}

}  // namespace
