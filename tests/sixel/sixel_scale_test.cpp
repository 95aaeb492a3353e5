// The frame scaler: which source pixel each scaled pixel copies, and how it
// hands the result to the encoder, alone or after bytes already held.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/platform.h"
#include "sixel/sixel.h"
#include "sixel/sixel_pictures.h"

namespace {

// A picture whose pixel colour tells its own column (high bits) and row (low bits).
Picture coordinate_picture(int width, int height) {
    Picture pic(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pic.set(x, y, uint32_t(x) << 12 | uint32_t(y));
    return pic;
}

struct Scaled {
    std::vector<int> columns;  // source column of each scaled column (row 0)
    std::vector<int> rows;     // source row of each scaled row (column 0)
};

Scaled scale_coordinates(int src_w, int src_h, int dst_w, int dst_h) {
    Picture src = coordinate_picture(src_w, src_h);
    Picture dst(dst_w, dst_h);
    sixel_scale(src.data(), src_w, src_h, dst_w, dst_h, dst.rgb.data());
    Scaled s;
    for (int x = 0; x < dst_w; ++x) s.columns.push_back(int(dst.at(x, 0) >> 12));
    for (int y = 0; y < dst_h; ++y) s.rows.push_back(int(dst.at(0, y) & 0xFFF));
    // Every pixel follows its row's and its column's source.
    for (int y = 0; y < dst_h; ++y)
        for (int x = 0; x < dst_w; ++x)
            EXPECT_EQ(dst.at(x, y), uint32_t(s.columns[size_t(x)]) << 12 | uint32_t(s.rows[size_t(y)]));
    return s;
}

TEST(SixelScale, FrameToPlaySizeSamplesTheNearestSourcePixel) {
    Scaled s = scale_coordinates(256, 240, 461, 360);
    EXPECT_EQ(std::vector<int>(s.columns.begin(), s.columns.begin() + 12),
              (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6}));
    EXPECT_EQ(s.columns[460], 255);
    std::vector<int> uses(256);
    for (int c : s.columns) ++uses[size_t(c)];
    EXPECT_EQ(std::count(uses.begin(), uses.end(), 2), 205);
    EXPECT_EQ(std::count(uses.begin(), uses.end(), 1), 51);
    EXPECT_EQ(std::vector<int>(s.rows.begin(), s.rows.begin() + 8), (std::vector<int>{0, 0, 1, 2, 2, 3, 4, 4}));
    EXPECT_EQ(s.rows[359], 239);
    for (int r = 0; r < 240; ++r)
        EXPECT_EQ(std::count(s.rows.begin(), s.rows.end(), r), r % 2 == 0 ? 2 : 1) << "source row " << r;
}

struct ShrinkCase {
    int src, dst;
    std::vector<int> columns;
};

class SixelScaleColumns : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(SixelScaleColumns, TakeTruncatedProducts) {
    const ShrinkCase& c = GetParam();
    EXPECT_EQ(scale_coordinates(c.src, 2, c.dst, 2).columns, c.columns);
    EXPECT_EQ(scale_coordinates(2, c.src, 2, c.dst).rows, c.columns);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SixelScaleColumns,
                         ::testing::Values(ShrinkCase{4, 3, {0, 1, 2}}, ShrinkCase{3, 4, {0, 0, 1, 2}},
                                           ShrinkCase{1, 3, {0, 0, 0}}, ShrinkCase{5, 1, {0}}));

TEST(SixelScale, WideRowsBeyondOneStripOfColumns) {
    Scaled s = scale_coordinates(700, 3, 2100, 5);
    for (int x = 0; x < 2100; ++x) ASSERT_EQ(s.columns[size_t(x)], x / 3);
}

// Column and row times source size pass 2^32 here: the products must be formed
// in 64 bits on every system, 32-bit ones included.
TEST(SixelScale, ProductsBeyond32BitsPickTheRightSourcePixel) {
    const int src = 70001, dst = 69999;
    Picture wide(src, 1), tall(1, src);
    for (int i = 0; i < src; ++i) {
        wide.set(i, 0, uint32_t(i));
        tall.set(0, i, uint32_t(i));
    }
    Picture wide_out(dst, 1), tall_out(1, dst);
    sixel_scale(wide.data(), src, 1, dst, 1, wide_out.rgb.data());
    sixel_scale(tall.data(), 1, src, 1, dst, tall_out.rgb.data());
    for (int i = 0; i < dst; ++i) {
        uint32_t expected = uint32_t(int64_t(i) * src / dst);
        ASSERT_EQ(wide_out.at(i, 0), expected) << "column " << i;
        ASSERT_EQ(tall_out.at(0, i), expected) << "row " << i;
    }
}

class SixelEncodeScaled : public ::testing::Test {
protected:
    void SetUp() override {
        sixel_reset_registers();
        plat_alloc_fail(0, 0);
    }
    void TearDown() override { plat_alloc_fail(0, 0); }
};

TEST_F(SixelEncodeScaled, EncodesTheScaledPicture) {
    std::mt19937 rng(5);
    Picture src = random_picture(rng, 256, 240, {25, 8, 0});
    Picture dst(461, 360);
    sixel_scale(src.data(), 256, 240, 461, 360, dst.rgb.data());
    std::string direct = encode_picture(dst);
    sixel_reset_registers();
    ByteBuffer out;
    ASSERT_EQ(sixel_encode_scaled(src.data(), 256, 240, 461, 360, &out), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), direct);
    byte_buffer_free(&out);
}

TEST_F(SixelEncodeScaled, GivesTheBytesOfTheScaledPictureForAnySizes) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> side(1, 70), colours(1, 260), run(1, 9), repeat(0, 70);
    for (int i = 0; i < 150; ++i) {
        Picture src = random_picture(rng, side(rng), side(rng), {colours(rng), run(rng), repeat(rng)});
        int w = side(rng) + (i % 3 == 0 ? 400 : 0), h = side(rng);
        Picture dst(w, h);
        sixel_scale(src.data(), src.width, src.height, w, h, dst.rgb.data());
        sixel_reset_registers();
        std::string expected = encode_picture(dst);
        sixel_reset_registers();
        ByteBuffer out;
        ASSERT_EQ(sixel_encode_scaled(src.data(), src.width, src.height, w, h, &out), 1);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), expected)
            << src.width << "x" << src.height << " to " << w << "x" << h;
        byte_buffer_free(&out);
    }
}

TEST_F(SixelEncodeScaled, SameSizeIsEncodedWithoutACopy) {
    std::mt19937 rng(6);
    Picture src = random_picture(rng, 40, 30, {10, 4, 0});
    std::string direct = encode_picture(src);
    // Only the output block can be had.
    plat_alloc_fail(1, -1);
    ByteBuffer out;
    ASSERT_EQ(sixel_encode_scaled(src.data(), 40, 30, 40, 30, &out), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), direct);
    plat_alloc_fail(0, 0);
    byte_buffer_free(&out);
}

// Both ways in (same size and scaled) on every way out: the output is set empty at
// entry, so after a failure it is empty, and the block it held is forgotten, not freed.
struct OutputCase {
    const char* name;
    int dst_w, dst_h;
    bool cold;  // the working arrays given back first, so they are the first allocations
    long fail_count;
    int result;
};

TEST_F(SixelEncodeScaled, OutputIsSetEmptyAtEntryWhateverTheResult) {
    const OutputCase cases[] = {
        {"same size", 4, 4, false, 0, 1},
        {"scaled", 8, 8, false, 0, 1},
        {"same size, no working memory", 4, 4, true, 1, 0},
        {"scaled, no working memory", 8, 8, true, 1, 0},
        {"same size, no output memory", 4, 4, false, 1, 0},
        {"scaled, no output memory", 8, 8, false, 1, 0},
        {"refused size", -1, 8, false, 0, 0},
    };
    Picture src(4, 4, 0x123456);
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer warm;
        ASSERT_EQ(sixel_encode_scaled(src.data(), 4, 4, 8, 8, &warm), 1);
        byte_buffer_free(&warm);
        if (c.cold) sixel_free_work();
        unsigned char held[3] = {7, 8, 9};
        ByteBuffer out{held, 3, 3};
        plat_alloc_fail(0, c.fail_count);
        EXPECT_EQ(sixel_encode_scaled(src.data(), 4, 4, c.dst_w, c.dst_h, &out), c.result);
        plat_alloc_fail(0, 0);
        EXPECT_NE(out.data, held);
        if (c.result) {
            EXPECT_GT(out.length, 3u);
            byte_buffer_free(&out);
        } else {
            EXPECT_EQ(out.data, nullptr);
            EXPECT_EQ(out.length, 0u);
            EXPECT_EQ(out.capacity, 0u);
        }
    }
}

// Bytes that must leave with the picture go into its block first: the picture
// follows them as it would stand alone, and a failure leaves them as they were.
TEST_F(SixelEncodeScaled, AnAppendedPictureFollowsTheHeldBytesAndAFailureKeepsThem) {
    const OutputCase cases[] = {
        {"same size", 200, 60, false, 0, 1},
        {"scaled", 400, 90, false, 0, 1},
        {"same size, no working memory", 200, 60, true, 1, 0},
        {"scaled, no working memory", 400, 90, true, 1, 0},
        {"same size, no room to grow", 200, 60, false, 1, 0},
        {"scaled, no room to grow", 400, 90, false, 1, 0},
        {"refused size", -1, 60, false, 0, 0},
    };
    std::mt19937 rng(11);
    // Large enough to outgrow the block the held bytes took.
    const Picture src = random_picture(rng, 200, 60, {10, 3, 0});
    const std::string lead = "\x1b[2;12H";
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        sixel_reset_registers();
        ByteBuffer alone;
        std::string picture;
        if (c.result) {
            ASSERT_EQ(sixel_encode_scaled(src.data(), src.width, src.height, c.dst_w, c.dst_h, &alone), 1);
            picture.assign(reinterpret_cast<char*>(alone.data), alone.length);
            byte_buffer_free(&alone);
            sixel_reset_registers();
        }
        if (c.cold) sixel_free_work();
        ByteBuffer out;
        ASSERT_EQ(byte_buffer_append(&out, lead.data(), lead.size()), 1);
        plat_alloc_fail(0, c.fail_count);
        EXPECT_EQ(sixel_append_scaled(src.data(), src.width, src.height, c.dst_w, c.dst_h, &out), c.result);
        plat_alloc_fail(0, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), lead + picture);
        byte_buffer_free(&out);
    }
}

TEST(ByteBuffer, AppendAddsAfterWhatItHoldsAndKeepsThatWhenItCannotGrow) {
    ByteBuffer b;
    EXPECT_EQ(byte_buffer_append(&b, "", 0), 1);
    EXPECT_EQ(b.length, 0u);
    std::string want;
    for (size_t size : {size_t{2}, size_t{20000}, size_t{50000}}) {
        const std::string part(size, static_cast<char>('a' + want.size() % 26));
        ASSERT_EQ(byte_buffer_append(&b, part.data(), part.size()), 1);
        want += part;
        ASSERT_EQ(std::string(reinterpret_cast<char*>(b.data), b.length), want);
    }
    plat_alloc_fail(0, -1);
    const std::string more(b.capacity, 'z');  // more than the room left
    EXPECT_EQ(byte_buffer_append(&b, more.data(), more.size()), 0);
    plat_alloc_fail(0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), b.length), want);
    EXPECT_EQ(byte_buffer_append(nullptr, "x", 1), 0);
    byte_buffer_free(&b);
}

TEST_F(SixelEncodeScaled, SampledRowsAndColumnsBeyond32BitProductsMatchTheScaledPicture) {
    const int src = 70001, dst = 69999;
    Picture tall(2, src);
    for (int y = 0; y < src; ++y) tall.set(y % 2, y, pool_colour(uint32_t(y % 7)));
    Picture scaled(2, dst);
    sixel_scale(tall.data(), 2, src, 2, dst, scaled.rgb.data());
    std::string expected = encode_picture(scaled);
    sixel_reset_registers();
    ByteBuffer out;
    ASSERT_EQ(sixel_encode_scaled(tall.data(), 2, src, 2, dst, &out), 1);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(out.data), out.length) == expected);
    byte_buffer_free(&out);
}

// 80581 x 13325 is 2^30 + 1 pixels, within the pixel limit, but its runs need
// 2^32 + 4 bytes: where size_t has 32 bits that count wraps to 4. The picture is
// refused, and the working arrays are still whole for the pictures after it.
TEST_F(SixelEncodeScaled, PictureTooLargeToAddressIsRefusedAndTheNextStillEncodes) {
    if (sizeof(size_t) > 4) GTEST_SKIP() << "only a 32-bit size_t is too small for this picture";
    std::mt19937 rng(9);
    Picture frame = random_picture(rng, 461, 360, {200, 1, 0});
    std::string before = encode_picture(frame);
    ASSERT_FALSE(before.empty());
    Picture src = random_picture(rng, 1000, 2, {200, 1, 0});
    ByteBuffer out;
    EXPECT_EQ(sixel_encode_scaled(src.data(), 1000, 2, 80581, 13325, &out), 0);
    EXPECT_EQ(out.data, nullptr);
    sixel_reset_registers();
    EXPECT_TRUE(encode_picture(frame) == before);
}

TEST_F(SixelEncodeScaled, ZeroSizeStillEncodes) {
    Picture src(4, 4, 0x123456);
    ByteBuffer out;
    ASSERT_EQ(sixel_encode_scaled(src.data(), 4, 4, 0, 13, &out), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), "\x1bP0;1;0q\"1;1;0;13---\x1b\\");
    byte_buffer_free(&out);
    EXPECT_EQ(sixel_encode_scaled(nullptr, 0, 0, 5, 5, &out), 0);
}

}  // namespace
