// SPDX-License-Identifier: GPL-2.0-or-later
// The sixel encoder's bytes, its colour-register table across pictures, its
// output block and what it does when memory runs out.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "sixel/sixel.h"
#include "sixel/sixel_pictures.h"
#include "support/fault_sweep.h"

namespace {

constexpr uint32_t RED = 0xFF0000, BLUE = 0x0000FF, WHITE = 0xFFFFFF;

class SixelEncoder : public ::testing::Test {
protected:
    void SetUp() override {
        sixel_reset_registers();
        plat_alloc_fail(0, 0);
    }
    void TearDown() override { plat_alloc_fail(0, 0); }
};

// A picture of 240 distinct colours, one per column: fills an empty table.
Picture full_table_picture(uint32_t pool_offset) {
    Picture pic(240, 1);
    for (int x = 0; x < 240; ++x) pic.set(x, 0, pool_colour(pool_offset + uint32_t(x)));
    return pic;
}

// The register that a picture's definitions give the colour, or -1.
int defined_register(const std::string& sixel, uint32_t key) {
    char def[64];
    std::snprintf(def, sizeof def, ";2;%u;%u;%u", ((key >> 16) * 100 + 127) / 255,
                  (((key >> 8) & 255) * 100 + 127) / 255, ((key & 255) * 100 + 127) / 255);
    size_t at = sixel.find(def);
    if (at == std::string::npos) return -1;
    size_t hash = sixel.rfind('#', at);
    return std::stoi(sixel.substr(hash + 1, at - hash - 1));
}

TEST_F(SixelEncoder, WritesTheTwoExamplePicturesByteForByte) {
    Picture first(2, 2, BLUE);
    first.set(0, 0, RED);
    EXPECT_EQ(encode_picture(first), "\x1bP0;1;0q\"1;1;2;2#16;2;100;0;0#17;2;0;0;100#16@$#17AB-\x1b\\");

    Picture second(5, 7, WHITE);
    for (int y = 0; y < 7; ++y) second.set(4, y, BLUE);
    EXPECT_EQ(encode_picture(second),
              "\x1bP0;1;0q\"1;1;5;7#18;2;100;100;100#17;2;0;0;100#18!4~$#17!4?~-#18!4@$#17!4?@-\x1b\\");
}

struct BytesCase {
    const char* name;
    int width, height;
    std::vector<uint32_t> row;  // the colours of every row, left to right
    const char* expected;
};

class SixelBytes : public SixelEncoder, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(SixelBytes, WritesThePictureAsDefined) {
    const BytesCase& c = GetParam();
    Picture pic(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) pic.set(x, y, c.row[size_t(x)]);
    EXPECT_EQ(encode_picture(pic), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SixelBytes,
    ::testing::Values(
        BytesCase{"HeightZeroIsHeaderAndTerminator", 5, 0, {}, "\x1bP0;1;0q\"1;1;5;0\x1b\\"},
        BytesCase{"WidthZeroWritesOnlyBandEnds", 0, 13, {}, "\x1bP0;1;0q\"1;1;0;13---\x1b\\"},
        BytesCase{"RunOfThreeStaysLiteral", 4, 1, {RED, RED, RED, BLUE},
                  "\x1bP0;1;0q\"1;1;4;1#16;2;100;0;0#17;2;0;0;100#16@@@$#17???@-\x1b\\"},
        BytesCase{"RunOfFourIsARepeat", 5, 1, {RED, RED, RED, RED, BLUE},
                  "\x1bP0;1;0q\"1;1;5;1#16;2;100;0;0#17;2;0;0;100#16!4@$#17!4?@-\x1b\\"},
        BytesCase{"SevenRowsMakeASecondBandOfOneRow", 2, 7, {RED, BLUE},
                  "\x1bP0;1;0q\"1;1;2;7#16;2;100;0;0#17;2;0;0;100#16~$#17?~-#16@$#17?@-\x1b\\"},
        BytesCase{"ColourMissingFromABandIsSkipped", 3, 1, {BLUE, BLUE, BLUE},
                  "\x1bP0;1;0q\"1;1;3;1#16;2;0;0;100#16@@@-\x1b\\"},
        BytesCase{"PercentagesRoundAsDefined", 7, 1,
                  {0x000000, 0x010101, 0x020202, 0x808080, 0x818181, 0xFEFEFE, 0xFFFFFF},
                  "\x1bP0;1;0q\"1;1;7;1#16;2;0;0;0#17;2;0;0;0#18;2;1;1;1#19;2;50;50;50#20;2;51;51;51"
                  "#21;2;100;100;100#22;2;100;100;100#16@$#17?@$#18??@$#19???@$#20!4?@$#21!5?@$#22!6?@-\x1b\\"},
        BytesCase{"LongRepeatCounts", 1201, 1, std::vector<uint32_t>(1201, RED),
                  "\x1bP0;1;0q\"1;1;1201;1#16;2;100;0;0#16!1201@-\x1b\\"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SixelEncoder, DrawsThe241stColourInTheFirstColourWithoutDefiningIt) {
    Picture pic(241, 1);
    for (int x = 0; x < 241; ++x) pic.set(x, 0, pool_colour(uint32_t(x)));
    std::string bytes = encode_picture(pic);
    EXPECT_EQ(defined_register(bytes, pool_colour(239)), 255);
    EXPECT_EQ(defined_register(bytes, pool_colour(240)), -1);
    // Register 16 is drawn at column 0 and again at column 240.
    EXPECT_NE(bytes.find("#16@!239?@$#17"), std::string::npos);

    // The table took 240 colours, no more: the next new colour starts it over.
    Picture next(1, 1, pool_colour(240));
    EXPECT_EQ(defined_register(encode_picture(next), pool_colour(240)), 16);
}

TEST_F(SixelEncoder, KeepsRegistersFromPictureToPicture) {
    Picture a(2, 1, RED);
    a.set(1, 0, BLUE);
    encode_picture(a);
    Picture b(3, 1, WHITE);
    b.set(1, 0, BLUE);
    b.set(2, 0, RED);
    std::string bytes = encode_picture(b);
    EXPECT_EQ(defined_register(bytes, WHITE), 18);
    EXPECT_EQ(defined_register(bytes, BLUE), 17);
    EXPECT_EQ(defined_register(bytes, RED), 16);
    EXPECT_NE(bytes.find("#18;2;100;100;100#17;2;0;0;100#16;2;100;0;0"), std::string::npos);
}

TEST_F(SixelEncoder, FullTableStartsOverAtRegister16) {
    encode_picture(full_table_picture(0));
    // Two colours the table lacks, then one it held before the restart.
    Picture pic(3, 1, pool_colour(1000));
    pic.set(1, 0, pool_colour(1001));
    pic.set(2, 0, pool_colour(5));
    std::string bytes = encode_picture(pic);
    EXPECT_EQ(defined_register(bytes, pool_colour(1000)), 16);
    EXPECT_EQ(defined_register(bytes, pool_colour(1001)), 17);
    EXPECT_EQ(defined_register(bytes, pool_colour(5)), 18);
}

TEST_F(SixelEncoder, RestartInsideAPictureKeepsEveryColourOnItsOwnRegister) {
    encode_picture(full_table_picture(0));
    // Register 16's colour comes first, then two new colours start the table over.
    Picture pic(4, 1, pool_colour(0));
    pic.set(1, 0, pool_colour(1000));
    pic.set(2, 0, pool_colour(1001));
    pic.set(3, 0, pool_colour(7));  // register 23 before the restart, new after it
    std::string bytes = encode_picture(pic);
    EXPECT_EQ(defined_register(bytes, pool_colour(0)), 16);
    EXPECT_EQ(defined_register(bytes, pool_colour(1000)), 17);
    EXPECT_EQ(defined_register(bytes, pool_colour(1001)), 18);
    EXPECT_EQ(defined_register(bytes, pool_colour(7)), 19);

    // The table after it: the first colour kept register 16 in its slot.
    Picture again(2, 1, pool_colour(1000));
    again.set(1, 0, pool_colour(0));
    std::string next = encode_picture(again);
    EXPECT_EQ(defined_register(next, pool_colour(1000)), 17);
    EXPECT_EQ(defined_register(next, pool_colour(0)), 16);
}

struct GrowthCase {
    const char* name;
    int width, height, colours;
    uint32_t at_least;  // the picture's length is known to reach this
};

class SixelOutputBlock : public SixelEncoder, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(SixelOutputBlock, GrowsFrom16KiBByDoubling) {
    const GrowthCase& c = GetParam();
    std::mt19937 rng(7);
    Picture pic = random_picture(rng, c.width, c.height, {c.colours, 3, 0});
    ByteBuffer out;
    ASSERT_EQ(sixel_encode(pic.data(), pic.width, pic.height, &out), 1);
    EXPECT_GE(out.length, c.at_least);
    uint32_t smallest = 16384;
    while (smallest < out.length) smallest *= 2;
    EXPECT_EQ(out.capacity, smallest);
    byte_buffer_free(&out);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(out.capacity, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SixelOutputBlock,
                         ::testing::Values(GrowthCase{"Small", 10, 10, 5, 0},
                                           GrowthCase{"Over16KiB", 200, 60, 10, 16385},
                                           GrowthCase{"FullFrame", 461, 360, 240, 262145}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SixelEncoder, FreeingAnEmptyBufferIsAllowed) {
    ByteBuffer empty;
    byte_buffer_free(&empty);
    EXPECT_EQ(empty.data, nullptr);
    byte_buffer_free(nullptr);
}

TEST_F(SixelEncoder, OutputIsSetEmptyAtEntry) {
    unsigned char stale[4] = {1, 2, 3, 4};
    ByteBuffer out{stale, 4, 4};
    ASSERT_EQ(sixel_encode(nullptr, 0, 0, &out), 1);
    EXPECT_NE(out.data, stale);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), "\x1bP0;1;0q\"1;1;0;0\x1b\\");
    byte_buffer_free(&out);
}

TEST_F(SixelEncoder, RefusesSizesItCannotEncode) {
    unsigned char pixel[3] = {};
    ByteBuffer out;
    EXPECT_EQ(sixel_encode(pixel, -1, 1, &out), 0);
    EXPECT_EQ(sixel_encode(pixel, 1, -1, &out), 0);
    EXPECT_EQ(sixel_encode(nullptr, 1, 1, &out), 0);
    EXPECT_EQ(sixel_encode(pixel, 70000, 70000, &out), 0);
    EXPECT_EQ(sixel_encode(pixel, 65536, 32768, &out), 0);  // 2^31 pixels, one past the limit
    EXPECT_EQ(sixel_encode_scaled(pixel, 1, 1, 65536, 32768, &out), 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(sixel_encode(pixel, 1, 1, nullptr), 0);
}

TEST_F(SixelEncoder, NoWorkingMemoryLeavesTableAndOutputUntouched) {
    sixel_free_work();
    plat_alloc_fail(0, -1);
    Picture pic(3, 1, RED);
    ByteBuffer out;
    EXPECT_EQ(sixel_encode(pic.data(), 3, 1, &out), 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0u);
    plat_alloc_fail(0, 0);
    // Red was not taken into the table: blue, met first now, gets register 16.
    Picture next(2, 1, BLUE);
    next.set(1, 0, RED);
    std::string bytes = encode_picture(next);
    EXPECT_EQ(defined_register(bytes, BLUE), 16);
    EXPECT_EQ(defined_register(bytes, RED), 17);
}

// Every allocation failing in turn, working arrays and output block alike, for a
// picture encoded as it is and one scaled on the way: the encoder gives 0 and an
// empty output and frees what it took. The table keeps either nothing of the
// picture or all its colours, so the picture then encodes to the bytes a fresh
// table gives, and a new colour comes after its 40.
TEST_F(SixelEncoder, RunningOutOfMemoryAnywhereFailsCleanly) {
    std::mt19937 rng(3);
    Picture big = random_picture(rng, 300, 200, {40, 2, 0});
    struct Case {
        const char* what;
        int (*encode)(const Picture&, ByteBuffer*);
    } cases[] = {
        {"as it is", [](const Picture& p, ByteBuffer* out) { return sixel_encode(p.data(), p.width, p.height, out); }},
        {"scaled", [](const Picture& p, ByteBuffer* out) {
             return sixel_encode_scaled(p.data(), p.width, p.height, 461, 360, out);
         }},
    };
    auto bytes_of = [](const ByteBuffer& out) { return std::string(reinterpret_cast<char*>(out.data), out.length); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sixel_reset_registers();
        ByteBuffer fresh;
        ASSERT_EQ(c.encode(big, &fresh), 1);
        std::string expected = bytes_of(fresh);
        byte_buffer_free(&fresh);
        sixel_free_work();
        long allocations = alloc_sweep([&](const AllocRun& run) {
            sixel_free_work();  // so the working arrays are asked for again
            sixel_reset_registers();
            ByteBuffer out;
            int encoded = c.encode(big, &out);
            plat_alloc_fail(0, 0);
            if (run.refused()) {
                EXPECT_EQ(encoded, 0);
                EXPECT_EQ(out.data, nullptr);
                EXPECT_EQ(out.length, 0u);
                EXPECT_EQ(out.capacity, 0u);
                ASSERT_EQ(c.encode(big, &out), 1);
            }
            EXPECT_EQ(bytes_of(out), expected);
            byte_buffer_free(&out);
            Picture next(2, 1, pool_colour(500));
            next.set(1, 0, big.at(0, 0));
            std::string bytes = encode_picture(next);
            EXPECT_EQ(defined_register(bytes, big.at(0, 0)), 16);
            EXPECT_EQ(defined_register(bytes, pool_colour(500)), 56);
            sixel_free_work();
        });
        // Six working arrays at least, and an output block grown more than once.
        EXPECT_GE(allocations, 9);
    }
}

}  // namespace
