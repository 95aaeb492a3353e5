// SPDX-License-Identifier: GPL-2.0-or-later
// Picture sizes from the caller's screen: the game picture's room and size for
// each cell size and screen, the bounds every size keeps, and which terminals may
// have a picture end on their last row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "door/terminal.h"
#include "picture/picture.h"
#include "picture/picture_room.h"

namespace {

struct GameSizeCase {
    int rows, columns, cell_width, cell_height, ending;
    int width, height;  // the picture
};

// 80x25 and 80x24 screens, ending anywhere (JPEG XL), above the last row (1: a
// sixel terminal other than SyncTERM) or with a band to spare (2: SyncTERM's sixel).
const GameSizeCase game_size_cases[] = {
    {25, 80, 7, 14, 0, 403, 315},  {25, 80, 8, 16, 0, 461, 360},  {25, 80, 9, 18, 0, 518, 405},
    {25, 80, 10, 20, 0, 576, 450}, {25, 80, 12, 24, 0, 691, 540}, {25, 80, 7, 14, 1, 403, 315},
    {25, 80, 8, 16, 1, 461, 360},  {25, 80, 12, 24, 1, 691, 540}, {24, 80, 7, 14, 0, 403, 315},
    {24, 80, 8, 16, 0, 461, 360},  {24, 80, 9, 18, 0, 518, 405},  {24, 80, 10, 20, 0, 576, 450},
    {24, 80, 12, 24, 0, 691, 540}, {24, 80, 7, 14, 1, 385, 301},  {24, 80, 8, 16, 1, 440, 344},
    {24, 80, 9, 18, 1, 496, 387},  {24, 80, 10, 20, 1, 551, 430}, {24, 80, 12, 24, 1, 661, 516},
    // Noto Sans Mono at 12 px: narrow, tall cells; the width decides.
    {25, 80, 7, 17, 0, 403, 315},
    // A wider screen gives no more: the commands stand at column 71 whatever the width.
    {25, 132, 8, 16, 0, 461, 360},
    // A taller one neither: the width decides there.
    {50, 80, 8, 16, 0, 461, 360},
    // Fewer columns than the room wants: up to the last column.
    {25, 60, 8, 16, 0, 382, 298},
    // SyncTERM's sixel: 60 bands and one more take 366 of 368 rows, so unchanged there;
    // in cells of 8x14 on 24 rows 315 rows would want 324 of 322, so 312 high.
    {24, 80, 8, 16, 2, 461, 360},
    {25, 80, 8, 16, 2, 461, 360},
    {24, 80, 8, 14, 2, 399, 312},
    {24, 80, 8, 14, 0, 403, 315},
    {25, 80, 12, 24, 2, 691, 540},
};

class GamePictureSize : public ::testing::TestWithParam<GameSizeCase> {};

TEST_P(GamePictureSize, FillsItsRoomInTheRightShape) {
    const GameSizeCase& c = GetParam();
    const PictureCell cell = {c.cell_width, c.cell_height};
    const PictureSize size = picture_game_size(c.rows, c.columns, cell, c.ending);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    const PictureRoom room = picture_game_room(c.rows, c.columns, c.ending);
    EXPECT_EQ(room.top, 2);
    EXPECT_EQ(room.left, 12);
    EXPECT_EQ(room.bottom, c.ending == PICTURE_ENDS_ABOVE_LAST_ROW ? c.rows - 1 : c.rows);
    EXPECT_EQ(room.right, c.columns < 70 ? c.columns : 70);
    // Inside the room, 461:360 within 3%, and at least 75% of the largest that fits.
    const int room_w = (room.right - room.left + 1) * c.cell_width;
    const int room_h = (room.bottom - room.top + 1) * c.cell_height;
    EXPECT_LE(size.width, room_w);
    EXPECT_LE(size.height, room_h);
    if (c.ending == PICTURE_ENDS_BAND_ABOVE) {
        EXPECT_LE((size.height + 5) / 6 * 6 + 6, room_h) << "a band to spare";
    }
    const double shape = (double(size.width) / size.height) / (461.0 / 360.0);
    EXPECT_NEAR(shape, 1.0, 0.03);
    const double largest_w = std::min(double(room_w), room_h * 461.0 / 360.0);
    EXPECT_GE(size.width, 0.75 * largest_w);
}

INSTANTIATE_TEST_SUITE_P(Screens, GamePictureSize, ::testing::ValuesIn(game_size_cases), [](const auto& test) {
    const GameSizeCase& c = test.param;
    return std::to_string(c.columns) + "x" + std::to_string(c.rows) + "Cells" + std::to_string(c.cell_width) + "x" +
           std::to_string(c.cell_height) + (c.ending == 1 ? "LastRowLeft" : c.ending == 2 ? "BandToSpare" : "");
});

TEST(PictureFit, TheRoomAPictureWasMadeForGivesItExactly) {
    const PictureSize got = picture_fit({336, 136}, {336, 144}, {336, 144});
    EXPECT_EQ(got.width, 336);
    EXPECT_EQ(got.height, 136);
}

struct FitCase {
    const char* name;
    PictureSize room;
    int width, height;
};

// A 461x360 picture made for 472x368.
const FitCase fit_cases[] = {
    {"HugeCellsStopAtTheLargestSide", {59 * 64, 24 * 64}, 1024, 799},
    {"AbsurdRoomStopsThere", {1000000, 1000000}, 1024, 799},
    {"TallNarrowRoomTakesItsWidth", {236, 2000}, 230, 180},
    {"WideFlatRoomTakesItsHeight", {2000, 184}, 230, 180},
    {"RoomOfNothingStillGivesAPixel", {0, 0}, 1, 1},
    {"RoomOfLessThanNothingToo", {-8, -16}, 1, 1},
};

class PictureFitCases : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFitCases, KeepsEverySideBetweenOnePixelAndTheLargest) {
    const FitCase& c = GetParam();
    const PictureSize got = picture_fit({461, 360}, {472, 368}, c.room);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Table, PictureFitCases, ::testing::ValuesIn(fit_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PictureCellOf, IsTheTerminalsOwnOrSyncTermsUsual) {
    TermInfo t = {1, 1, 0, 0, 0, 25, 80, 0, -1, 12, 24};
    EXPECT_EQ(picture_cell(t).width, 12);
    EXPECT_EQ(picture_cell(t).height, 24);
    t.cell_width = t.cell_height = 0;
    EXPECT_EQ(picture_cell(t).width, 8);
    EXPECT_EQ(picture_cell(t).height, 16);
    t.cell_width = 9;  // half an answer is none
    EXPECT_EQ(picture_cell(t).width, 8);
    EXPECT_EQ(picture_cell(t).height, 16);
}

TEST(PictureEndingOf, SixelKeepsOffTheLastRowOrABandAboveIt) {
    const TermInfo xterm = {1, 1, 0, 0, 0, 24, 80, 0, -1, 10, 20};
    const TermInfo syncterm = {1, 1, 1, 1, 329, 24, 80, 0, 1, 8, 16};
    EXPECT_EQ(picture_ending(PICTURE_SIXEL, xterm), PICTURE_ENDS_ABOVE_LAST_ROW);
    EXPECT_EQ(picture_ending(PICTURE_SIXEL, syncterm), PICTURE_ENDS_BAND_ABOVE);
    EXPECT_EQ(picture_ending(PICTURE_JXL, syncterm), PICTURE_ENDS_ANYWHERE);
    EXPECT_EQ(picture_ending(PICTURE_JXL, xterm), PICTURE_ENDS_ANYWHERE);
}

}  // namespace
