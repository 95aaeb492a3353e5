// SPDX-License-Identifier: GPL-2.0-or-later
// The controller picture: how many pixels each colour covers, where the shapes'
// edges fall, and the order in which its colours are first met.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "library/pad_picture.h"

namespace {

constexpr uint32_t BLACK = 0x000000, BODY = 0x505874, FACE = 0x262A3A, DPAD = 0x0E0E12, DPAD_CENTRE = 0x282830,
                   PILL = 0x696976, B_RIM = 0x82B4FF, B_FACE = 0x4678DC, A_RIM = 0x8CFA96, A_FACE = 0x50BE5A;

class PadPicture : public ::testing::Test {
protected:
    void SetUp() override { pad_picture_draw(canvas_.data()); }
    uint32_t at(int x, int y) const {
        const unsigned char* p = &canvas_[size_t(y * PAD_PICTURE_WIDTH + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    std::vector<unsigned char> canvas_ = std::vector<unsigned char>(PAD_PICTURE_WIDTH * PAD_PICTURE_HEIGHT * 3);
};

TEST_F(PadPicture, EachColourCoversItsPixelCount) {
    std::map<uint32_t, int> counts;
    for (int y = 0; y < PAD_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PAD_PICTURE_WIDTH; ++x) ++counts[at(x, y)];
    const std::map<uint32_t, int> expected = {{FACE, 29043}, {BLACK, 6160}, {DPAD, 3432},  {BODY, 3316},
                                              {B_FACE, 1009}, {A_FACE, 1009}, {PILL, 850}, {B_RIM, 364},
                                              {A_RIM, 364},   {DPAD_CENTRE, 149}};
    EXPECT_EQ(counts, expected);
}

struct Sample {
    int x, y;
    uint32_t colour;
};

TEST_F(PadPicture, ShapeEdgesFallOnTheirPixels) {
    const Sample samples[] = {{0, 0, BLACK},      {335, 135, BLACK},     {4, 40, BODY},    {4, 39, BLACK},
                              {38, 6, BODY},      {37, 6, BLACK},        {8, 40, FACE},    {72, 68, DPAD_CENTRE},
                              {72, 28, DPAD},     {130, 68, PILL},       {130, 67, FACE},  {250, 47, B_RIM},
                              {229, 68, B_RIM},   {232, 68, B_FACE},     {298, 47, A_RIM}, {298, 68, A_FACE}};
    for (const Sample& s : samples) EXPECT_EQ(at(s.x, s.y), s.colour) << "(" << s.x << ", " << s.y << ")";
}

TEST_F(PadPicture, ColoursAreFirstMetInThePaletteOrder) {
    std::vector<uint32_t> order;
    for (int y = 0; y < PAD_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PAD_PICTURE_WIDTH; ++x)
            if (std::find(order.begin(), order.end(), at(x, y)) == order.end()) order.push_back(at(x, y));
    EXPECT_EQ(order, (std::vector<uint32_t>{BLACK, BODY, FACE, DPAD, B_RIM, A_RIM, B_FACE, A_FACE, DPAD_CENTRE, PILL}));
}

}  // namespace
