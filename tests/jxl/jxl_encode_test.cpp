// SPDX-License-Identifier: GPL-2.0-or-later
// The JPEG XL encoder's results on every system: what it refuses, that a picture's
// codestream does not depend on the pictures before it, and what it does when
// memory runs out.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "jxl/jxl.h"
#include "jxl/jxl_pictures.h"
#include "platform/platform.h"
#include "support/fault_sweep.h"

namespace {

struct UnusableCase {
    const char* name;
    bool pixels;
    int width, height, out_width, out_height;
};

class JxlUnusable : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(JxlUnusable, GivesNothing) {
    const UnusableCase& c = GetParam();
    Picture pic(8, 8, 0x123456);
    unsigned char held[4] = {};
    ByteBuffer out;
    out.data = held;  // forgotten, not freed
    out.length = out.capacity = 4;
    EXPECT_EQ(jxl_encode_scaled(c.pixels ? pic.data() : nullptr, c.width, c.height, c.out_width, c.out_height, &out),
              0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(out.capacity, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, JxlUnusable,
                         ::testing::Values(UnusableCase{"NoPixels", false, 8, 8, 8, 8},
                                           UnusableCase{"NoWidth", true, 0, 8, 8, 8},
                                           UnusableCase{"NegativeHeight", true, 8, -1, 8, 8},
                                           UnusableCase{"NoOutWidth", true, 8, 8, 0, 8},
                                           UnusableCase{"NegativeOutHeight", true, 8, 8, 8, -3},
                                           UnusableCase{"WiderThanOneGroup", true, 8, 8, 1025, 8},
                                           UnusableCase{"TallerThanOneGroup", true, 8, 8, 8, 1025}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JxlEncoder, RefusesNoOutput) {
    Picture pic(2, 2);
    EXPECT_EQ(jxl_encode_scaled(pic.data(), 2, 2, 2, 2, nullptr), 0);
}

// Working arrays and the colour table live from one picture to the next; nothing
// of an earlier picture may show in a later one.
TEST(JxlEncoder, APicturesBytesDoNotDependOnThePicturesBefore) {
    std::mt19937 rng(7);
    Picture few = random_picture(rng, 256, 224, {12, 9, 40});
    Picture many = random_picture(rng, 300, 200, {600, 2, 0});
    Picture tiny(3, 2, 0xABCDEF);
    jxl_free_work();
    std::string first = jxl_codestream(few.data(), 256, 224, 461, 360);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(jxl_codestream(many.data(), 300, 200, 1000, 700).empty());
    ASSERT_FALSE(jxl_codestream(tiny.data(), 3, 2, 3, 2).empty());
    EXPECT_EQ(jxl_codestream(few.data(), 256, 224, 461, 360), first);
}

struct SweepCase {
    const char* name;
    Picture pic;
    int out_width, out_height;
};

TEST(JxlEncoder, RunningOutOfMemoryGivesNothingAndLeaksNothing) {
    std::mt19937 rng(11);
    const SweepCase cases[] = {
        {"ScaledScene", scrolling_scene(5), 461, 360},
        {"ManyColours", random_picture(rng, 40, 30, {400, 2, 10}), 77, 45},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        jxl_free_work();
        const std::string expected =
            jxl_codestream(c.pic.data(), c.pic.width, c.pic.height, c.out_width, c.out_height);
        ASSERT_FALSE(expected.empty());
        jxl_free_work();
        long allocations = alloc_sweep([&](const AllocRun& run) {
            jxl_free_work();  // so the working arrays are asked for again
            ByteBuffer out;
            int encoded = jxl_encode_scaled(c.pic.data(), c.pic.width, c.pic.height, c.out_width, c.out_height, &out);
            plat_alloc_fail(0, 0);
            if (run.refused()) {
                EXPECT_EQ(encoded, 0);
                EXPECT_EQ(out.data, nullptr);
                EXPECT_EQ(out.length, 0u);
                ASSERT_EQ(jxl_encode_scaled(c.pic.data(), c.pic.width, c.pic.height, c.out_width, c.out_height,
                                            &out),
                          1);
            }
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.length), expected);
            byte_buffer_free(&out);
            jxl_free_work();
        });
        // Working arrays, the section's bits and the codestream's block at least.
        EXPECT_GE(allocations, 4);
    }
}

}  // namespace
