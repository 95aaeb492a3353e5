// SPDX-License-Identifier: GPL-2.0-or-later
// The how-to-play screen over a real loopback connection on the fake clock: the
// bytes the caller receives, the controller picture read back by sixel2png (or by
// djxl for a terminal that draws JPEG XL), and the keys that answer it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/keys.h"
#include "door/terminal.h"
#include "library/howto.h"
#include "library/pad_picture.h"
#include "platform/platform.h"
#include "sixel/sixel.h"
#include "support/jxl_decode.h"
#include "support/scripted_caller.h"
#include "support/screen_rows.h"
#include "support/sixel_decode.h"
#include "support/terminal_answers.h"

namespace {

const std::string CLEAR = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
const std::string SUBTITLE = "\x1b[4;20H\x1b[1;33m1 or 2 players";
const std::string LEGEND =
    "\x1b[16;16H\x1b[1;33mARROWS/WASD"
    "\x1b[16;36H\x1b[1;33mTAB"
    "\x1b[16;47H\x1b[1;33mENTER"
    "\x1b[16;61H\x1b[1;33mZ"
    "\x1b[16;68H\x1b[1;33mX/SPACE"
    "\x1b[17;20H\x1b[0;37mD-PAD"
    "\x1b[17;34H\x1b[0;37mSELECT"
    "\x1b[17;46H\x1b[0;37mSTART"
    "\x1b[17;61H\x1b[0;37mB"
    "\x1b[17;71H\x1b[0;37mA"
    "\x1b[19;10H\x1b[1;31mIn the game:  Ctrl+Q or Esc Esc = back to the list     M = sound"
    "\x1b[21;9H\x1b[0;36mCtrl+S saves, Ctrl+L loads, Ctrl+R resets. Leaving saves automatically."
    "\x1b[23;20H\x1b[1;36mENTER = 1 player   2 = 2 players   Q = back to the list";
const std::string PICTURE_START =
    "\x1b[7;20H\x1bP0;1;0q\"1;1;336;136"
    "#16;2;0;0;0#17;2;31;35;45#18;2;15;16;23#19;2;5;5;7#20;2;51;71;100#21;2;55;98;59#22;2;27;47;86#23;2;31;75;35"
    "#24;2;16;16;19#25;2;41;41;46#16!336~-";

std::string title_line(const std::string& title) { return "\x1b[2;16H\x1b[1;32mHOW TO PLAY:  " + title; }

class HowtoScreen : public ::testing::Test {
protected:
    void SetUp() override {
        key_reset();
        sixel_reset_registers();
        plat_alloc_fail(0, 0);
    }
    void TearDown() override {
        plat_alloc_fail(0, 0);
        term_reset();
    }
    // Runs the screen with keys typed after it has been drawn.
    int run(const char* file, const std::string& keys) {
        caller_.type_at(1000, keys);
        int result = howto_run(file);
        out_ = caller_.received();
        return result;
    }

    ScriptedCaller caller_;
    std::string out_;
};

TEST_F(HowtoScreen, DrawsTitlePictureAndLegendInOrder) {
    EXPECT_EQ(run("Space_Race.NES", "\r"), 1);
    std::string head = CLEAR + title_line("Space Race") + SUBTITLE;
    ASSERT_EQ(out_.substr(0, head.size()), head);
    std::string rest = out_.substr(head.size());
    ASSERT_GT(rest.size(), LEGEND.size());
    EXPECT_EQ(rest.substr(rest.size() - LEGEND.size()), LEGEND);
    std::string picture = rest.substr(0, rest.size() - LEGEND.size());
    EXPECT_EQ(picture.substr(0, PICTURE_START.size()), PICTURE_START);
    EXPECT_EQ(picture.size(), std::string("\x1b[7;20H").size() + 3018);

    // A terminal shows exactly the controller.
    std::vector<unsigned char> canvas(PAD_PICTURE_WIDTH * PAD_PICTURE_HEIGHT * 3);
    pad_picture_draw(canvas.data());
    DecodedPicture decoded;
    ASSERT_TRUE(sixel_decode_independent(picture.substr(7), &decoded));
    ASSERT_EQ(decoded.width, PAD_PICTURE_WIDTH);
    ASSERT_EQ(decoded.height, PAD_PICTURE_HEIGHT);
    EXPECT_EQ(decoded.rgb, sixel_expected_colours(canvas.data(), PAD_PICTURE_WIDTH, PAD_PICTURE_HEIGHT));
}

TEST_F(HowtoScreen, ATerminalThatDrawsJpegXlGetsTheControllerInItsOwnColours) {
    answer_as(caller_, SYNCTERM_110_JXL);
    ASSERT_EQ(term_probe(), 1);
    caller_.received();
    EXPECT_EQ(run("Space_Race.nes", "\r"), 1);
    term_reset();
    const std::string head = CLEAR + title_line("Space Race") + SUBTITLE;
    ASSERT_EQ(out_.substr(0, head.size()), head);
    ASSERT_GT(out_.size(), head.size() + LEGEND.size());
    EXPECT_EQ(out_.substr(out_.size() - LEGEND.size()), LEGEND);
    const std::string picture = out_.substr(head.size(), out_.size() - head.size() - LEGEND.size());
    // Row 7, column 20 in cells of 8 x 16 pixels.
    const std::string draw = "\x1b_SyncTERM:C;DrawJXLBlob;DX=152;DY=96;";
    ASSERT_EQ(picture.substr(0, draw.size()), draw);
    ASSERT_EQ(picture.substr(picture.size() - 2), "\x1b\\");
    std::string codestream;
    ASSERT_TRUE(base64_decode(picture.substr(draw.size(), picture.size() - draw.size() - 2), &codestream));
    std::vector<unsigned char> canvas(PAD_PICTURE_WIDTH * PAD_PICTURE_HEIGHT * 3);
    pad_picture_draw(canvas.data());
    DecodedPicture decoded;
    ASSERT_TRUE(jxl_decode_independent(codestream, &decoded));
    ASSERT_EQ(decoded.width, PAD_PICTURE_WIDTH);
    ASSERT_EQ(decoded.height, PAD_PICTURE_HEIGHT);
    EXPECT_TRUE(decoded.rgb == canvas) << "every pixel in the picture's own colours";
}

TEST_F(HowtoScreen, FitsInSyncTermsTwentyFourRows) {
    // SyncTERM's status bar leaves 24 rows of 16 pixels.
    run("Space_Race.nes", "\r");
    EXPECT_LE(screen_last_row(out_, 16), 24);
}

TEST_F(HowtoScreen, LongTitleShowsItsFirst52Characters) {
    std::string title(60, 'x');
    for (size_t i = 0; i < title.size(); ++i) title[i] = char('A' + i % 26);
    run((title + ".nes").c_str(), "q");
    std::string head = CLEAR + title_line(title.substr(0, 52)) + SUBTITLE;
    EXPECT_EQ(out_.substr(0, head.size()), head);
}

struct MemoryCase {
    const char* name;
    long succeed_first;  // allocations that succeed before the rest fail
};

class HowtoWithoutMemory : public HowtoScreen, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(HowtoWithoutMemory, ShowsTheScreenWithoutThePicture) {
    sixel_free_work();
    plat_alloc_fail(GetParam().succeed_first, -1);
    int result = run("Zelda.nes", "\r");
    plat_alloc_fail(0, 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out_, CLEAR + title_line("Zelda") + SUBTITLE + LEGEND);
}

INSTANTIATE_TEST_SUITE_P(Moments, HowtoWithoutMemory,
                         ::testing::Values(MemoryCase{"NoCanvas", 0}, MemoryCase{"NoEncoding", 1}),
                         [](const auto& p) { return std::string(p.param.name); });

struct KeyCase {
    const char* name;
    std::string keys;
    int result;
};

class HowtoKeys : public HowtoScreen, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HowtoKeys, AnswerTheChoice) { EXPECT_EQ(run("Game.nes", GetParam().keys), GetParam().result); }

const std::string CONTINUE_LINE = "\x1b[22;25H\x1b[1;36mC = continue where you left off";

// With a saved spot the screen offers C on row 22, centred, after the legend; C or c
// continues, the other choices stay. Without one neither the line nor C is there.
TEST_F(HowtoScreen, OffersToContinueOnlyWithASavedSpot) {
    struct Case {
        int can_continue;
        std::string keys;
        int result;
    };
    const Case cases[] = {
        {1, "C", HOWTO_CONTINUE}, {1, "c", HOWTO_CONTINUE}, {1, "\r", HOWTO_ONE_PLAYER},
        {1, "2", HOWTO_TWO_PLAYERS}, {1, "q", HOWTO_BACK}, {0, "Cc\r", HOWTO_ONE_PLAYER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        sixel_reset_registers();
        caller_.type_at(caller_.clock().now_ms() + 1000, c.keys);
        EXPECT_EQ(howto_run("Game.nes", c.can_continue), c.result);
        const std::string out = caller_.received();
        if (c.can_continue) {
            ASSERT_GE(out.size(), CONTINUE_LINE.size());
            EXPECT_EQ(out.substr(out.size() - CONTINUE_LINE.size()), CONTINUE_LINE);
            EXPECT_EQ(out.substr(out.size() - CONTINUE_LINE.size() - LEGEND.size(), LEGEND.size()), LEGEND);
        } else {
            EXPECT_EQ(out.find("continue where"), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HowtoKeys,
    ::testing::Values(KeyCase{"EnterPlays", "\r", 1}, KeyCase{"UpperQGoesBack", "Q", 0},
                      KeyCase{"LowerQGoesBack", "q", 0}, KeyCase{"CtrlQGoesBack", "\x11", 0},
                      KeyCase{"OtherKeysAreIgnored", std::string("\x1b") + "\x1b[A\x1b[D" + "a w" + "\r", 1},
                      KeyCase{"IgnoredKeysBeforeGoingBack", "xz\x1b[Bq", 0},
                      KeyCase{"TwoOpensTheGameToASecondCaller", "2", 2},
                      KeyCase{"OtherDigitsAreIgnored", "1345\r", 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HowtoScreen, LostLinkGoesBack) {
    caller_.hang_up_at(2000);
    EXPECT_EQ(run("Game.nes", ""), 0);
}

}  // namespace
