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
// Each label centred under the column that shows its part's middle: the D-pad in
// column 29, the pills in 38 and 44, B in 51 and A in 57.
const std::string LEGEND =
    "\x1b[16;24H\x1b[1;33mARROWS/WASD"
    "\x1b[16;37H\x1b[1;33mTAB"
    "\x1b[16;42H\x1b[1;33mENTER"
    "\x1b[16;51H\x1b[1;33mZ"
    "\x1b[16;54H\x1b[1;33mX/SPACE"
    "\x1b[17;27H\x1b[0;37mD-PAD"
    "\x1b[17;35H\x1b[0;37mSELECT"
    "\x1b[17;42H\x1b[0;37mSTART"
    "\x1b[17;51H\x1b[0;37mB"
    "\x1b[17;57H\x1b[0;37mA"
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

// The column of the screen where a label's text stands on row (its keys on 16,
// its name on 17), or 0 when the screen has no such label.
int label_column(const std::string& out, int row, const std::string& text) {
    const std::string colour = row == 16 ? "\x1b[1;33m" : "\x1b[0;37m";
    const std::string head = "\x1b[" + std::to_string(row) + ";";
    const size_t at = out.find("H" + colour + text);
    if (at == std::string::npos) return 0;
    const size_t start = out.rfind(head, at);
    if (start == std::string::npos) return 0;
    return std::stoi(out.substr(start + head.size(), at - start - head.size()));
}

// The middle column (0-based, in the picture) of the pixels of one colour, taking
// only those left of split (or right of it, with right set); -1 when there are none.
double colour_middle(const DecodedPicture& p, const unsigned char* colour, int split, bool right) {
    int first = -1, last = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if ((x >= split) != right) continue;
            const unsigned char* c = &p.rgb[(size_t(y) * p.width + x) * 3];
            if (c[0] != colour[0] || c[1] != colour[1] || c[2] != colour[2]) continue;
            if (first < 0 || x < first) first = x;
            if (x > last) last = x;
        }
    return first < 0 ? -1 : (first + last) / 2.0;
}

struct CellCase {
    const char* name;
    std::string answers;  // the first round's, device attributes last
    int cell_width, cell_height;
    int width, height;  // the controller picture
};

const CellCase cell_cases[] = {
    {"Cells7x14", "\x1b[25;80R\x1b[6;14;7t\x1b[?62;4c", 7, 14, 294, 119},
    {"Untold", "\x1b[25;80R\x1b[?62;4c", 8, 16, 336, 136},
    // Taller than 1:2: the rows limit the picture, and every part moves left.
    {"Cells10x19", "\x1b[25;80R\x1b[6;19;10t\x1b[?62;4c", 10, 19, 399, 161},
    {"Cells12x24", "\x1b[25;80R\x1b[6;24;12t\x1b[?62;4c", 12, 24, 504, 204},
    {"Cells7x17", "\x1b[25;80R\x1b[6;17;7t\x1b[?62;4c", 7, 17, 294, 119},
};

class HowtoInCells : public HowtoScreen, public ::testing::WithParamInterface<CellCase> {};

TEST_P(HowtoInCells, LabelsStandUnderThePartsTheyNameAndThePictureAboveThem) {
    const CellCase& c = GetParam();
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, c.answers);
    ASSERT_EQ(term_probe(), 1);
    caller_.received();
    run("Space_Race.nes", "\r");
    term_reset();
    const std::string draw = "\x1b[7;20H";
    const size_t at = out_.find(draw + "\x1bP");
    ASSERT_NE(at, std::string::npos);
    const size_t end = out_.find("\x1b\\", at);
    ASSERT_NE(end, std::string::npos);
    DecodedPicture picture;
    ASSERT_TRUE(sixel_decode_independent(out_.substr(at + draw.size(), end + 2 - at - draw.size()), &picture));
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    // From row 7 to the bottom of row 15, above the keys on row 16.
    EXPECT_LE(6 * c.cell_height + picture.height, 15 * c.cell_height);

    // Each part found by its colour in the picture as decoded.
    std::vector<unsigned char> canvas(PAD_PICTURE_WIDTH * PAD_PICTURE_HEIGHT * 3);
    pad_picture_draw(canvas.data());
    const std::vector<unsigned char> shown =
        sixel_expected_colours(canvas.data(), PAD_PICTURE_WIDTH, PAD_PICTURE_HEIGHT);
    auto colour_at = [&shown](int x, int y) { return &shown[(size_t(y) * PAD_PICTURE_WIDTH + x) * 3]; };
    struct Part {
        const char* keys;
        const char* name;
        const unsigned char* colour;
        int side;  // the pills share a colour: Select is left of the gap between them (-1), Start right (1)
    };
    const Part parts[] = {
        {"ARROWS/WASD", "D-PAD", colour_at(72, 68), 0}, {"TAB", "SELECT", colour_at(148, 68), -1},
        {"ENTER", "START", colour_at(198, 68), 1},      {"Z", "B", colour_at(250, 68), 0},
        {"X/SPACE", "A", colour_at(298, 68), 0},
    };
    const int gap = picture.width * 173 / 336;
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        const double middle = colour_middle(picture, part.colour, part.side ? gap : picture.width, part.side > 0);
        ASSERT_GE(middle, 0);
        const int column = int((19 * c.cell_width + middle) / c.cell_width) + 1;
        for (const auto& [row, text] : {std::pair{16, std::string(part.keys)}, std::pair{17, std::string(part.name)}}) {
            const int at_column = label_column(out_, row, text);
            ASSERT_GT(at_column, 0) << text;
            EXPECT_NEAR(at_column + (text.size() - 1) / 2.0, column, 1.0) << text << " on row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, HowtoInCells, ::testing::ValuesIn(cell_cases),
                         [](const auto& test) { return std::string(test.param.name); });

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
