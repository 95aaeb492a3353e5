// SPDX-License-Identifier: GPL-2.0-or-later
// Our sixel pictures read back by an independent decoder (libsixel's sixel2png):
// every pixel must come back in its own colour, as a terminal would show it.
#include <gtest/gtest.h>

#include "sixel/sixel.h"
#include "support/sixel_decode.h"
#include "sixel/sixel_pictures.h"

namespace {

// Decodes the picture's encoding and compares it with the picture, pixel for pixel.
void expect_decodes_to(const Picture& pic, const std::string& sixel) {
    ASSERT_FALSE(sixel.empty());
    DecodedPicture decoded;
    ASSERT_TRUE(sixel_decode_independent(sixel, &decoded));
    ASSERT_EQ(decoded.width, pic.width);
    ASSERT_EQ(decoded.height, pic.height);
    std::vector<unsigned char> expected = sixel_expected_colours(pic.data(), pic.width, pic.height);
    for (size_t i = 0; i < expected.size(); i += 3) {
        int x = int(i / 3 % size_t(pic.width)), y = int(i / 3 / size_t(pic.width));
        ASSERT_TRUE(std::equal(&expected[i], &expected[i] + 3, &decoded.rgb[i]))
            << "pixel (" << x << ", " << y << ") of " << pic.width << "x" << pic.height;
    }
}

struct DecodeCase {
    const char* name;
    int width, height, colours, longest_run, repeat_rows;
};

class SixelDecodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SixelDecodes, ToThePicturesOwnColours) {
    const DecodeCase& c = GetParam();
    sixel_reset_registers();
    std::mt19937 rng(c.width * 31 + c.colours);
    Picture pic = random_picture(rng, c.width, c.height, {c.colours, c.longest_run, c.repeat_rows});
    expect_decodes_to(pic, encode_picture(pic));
}

INSTANTIATE_TEST_SUITE_P(Pictures, SixelDecodes,
                         ::testing::Values(DecodeCase{"OnePixel", 1, 1, 1, 1, 0},
                                           DecodeCase{"SevenRowsTwoColours", 13, 7, 2, 3, 0},
                                           DecodeCase{"OddWidth25Colours", 37, 19, 25, 6, 20},
                                           DecodeCase{"FullFrameOneColour", 461, 360, 1, 8, 0},
                                           DecodeCase{"FullFrame25Colours", 461, 360, 25, 8, 33},
                                           DecodeCase{"FullFrame240Colours", 461, 360, 240, 3, 0},
                                           DecodeCase{"MoreThan240ColoursFallBack", 101, 50, 300, 2, 0},
                                           DecodeCase{"OneWideRow", 999, 1, 17, 5, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SixelDecodesAfterRestart, EveryColourKeepsItsOwnRegister) {
    sixel_reset_registers();
    Picture full(240, 1);
    for (int x = 0; x < 240; ++x) full.set(x, 0, pool_colour(uint32_t(x)));
    expect_decodes_to(full, encode_picture(full));
    // Register 16's colour first, then colours the full table lacks: without care the
    // first of them would take register 16 again and paint both alike.
    Picture pic(8, 6);
    const uint32_t colours[8] = {pool_colour(0), pool_colour(1000), pool_colour(1001), pool_colour(1),
                                 pool_colour(1002), pool_colour(0), pool_colour(2), pool_colour(1003)};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) pic.set(x, y, colours[(x + y) % 8]);
    expect_decodes_to(pic, encode_picture(pic));
}

// Any size and any content, one picture after another with the table carried
// along: the encoder must not fail, and what it writes must decode.
TEST(SixelDecodesRandomly, AnyPictureDecodes) {
    sixel_reset_registers();
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> width(1, 150), height(1, 40), kind(0, 3), colours(1, 400), run(1, 20);
    for (int i = 0; i < 60; ++i) {
        int w = width(rng), h = height(rng);
        Picture pic(w, h);
        if (kind(rng) == 0) {
            for (auto& byte : pic.rgb) byte = static_cast<unsigned char>(rng());
        } else {
            pic = random_picture(rng, w, h, {colours(rng), run(rng), int(rng() % 60)}, rng() % 2000);
        }
        SCOPED_TRACE(i);
        expect_decodes_to(pic, encode_picture(pic));
    }
}

// A part drawn over another picture: the bands of 6 rows overrun a height that
// is no multiple of 6, and nothing may be painted there (a taller decoded
// picture would say so), nor may the last band be followed by a new line.
TEST(SixelPartsDecode, ToTheirOwnRowsAndNoMore) {
    sixel_reset_registers();
    std::mt19937 rng(77);
    for (int height : {1, 5, 7, 14, 16, 20, 24, 37}) {
        SCOPED_TRACE(height);
        Picture pic = random_picture(rng, 29, height, {12, 4, 3});
        ByteBuffer out;
        ASSERT_EQ(sixel_append_part(pic.data(), pic.width, pic.height, &out), 1);
        const std::string sixel(reinterpret_cast<const char*>(out.data), out.length);
        byte_buffer_free(&out);
        ASSERT_GE(sixel.size(), 3u);
        EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
        EXPECT_NE(sixel[sixel.size() - 3], '-') << "a new line after the last band";
        expect_decodes_to(pic, sixel);
    }
}

}  // namespace
