// SPDX-License-Identifier: GPL-2.0-or-later
// The JPEG XL encoder on every system: what it gives back, a bare codestream, and
// how it refuses pictures it cannot encode and fails cleanly when memory runs out.
#include <gtest/gtest.h>

#include <string>

#include "jxl/jxl.h"
#include "jxl/jxl_pictures.h"
#include "platform/platform.h"
#include "support/fault_sweep.h"

namespace {

std::string bytes_of(const ByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

class JxlEncode : public ::testing::TestWithParam<JxlPicture> {};

TEST_P(JxlEncode, GivesABareCodestream) {
    const JxlPicture& p = GetParam();
    ByteBuffer out;
    ASSERT_EQ(jxl_encode_scaled(p.rgb.data(), p.width, p.height, p.out_width, p.out_height, &out), 1);
    ASSERT_GE(out.length, 2u);
    EXPECT_EQ(out.data[0], 0xFF);
    EXPECT_EQ(out.data[1], 0x0A);
    EXPECT_EQ(out.capacity, out.length);
    const std::string first = bytes_of(out);
    byte_buffer_free(&out);
    ASSERT_EQ(jxl_encode_scaled(p.rgb.data(), p.width, p.height, p.out_width, p.out_height, &out), 1);
    EXPECT_EQ(bytes_of(out), first) << "nothing carries over from one picture to the next";
    byte_buffer_free(&out);
}

INSTANTIATE_TEST_SUITE_P(Pictures, JxlEncode, ::testing::ValuesIn(jxl_pictures()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(JxlEncodeRefuses, PicturesItCannotEncode) {
    const std::vector<unsigned char> rgb = jxl_blocks(16, 16);
    struct Case {
        const char* name;
        const unsigned char* rgb;
        int width, height, out_width, out_height;
    };
    const Case cases[] = {
        {"NoPixels", nullptr, 16, 16, 16, 16},      {"NoWidth", rgb.data(), 0, 16, 16, 16},
        {"NegativeHeight", rgb.data(), 16, -1, 16, 16}, {"NoOutputWidth", rgb.data(), 16, 16, 0, 16},
        {"NoOutputHeight", rgb.data(), 16, 16, 16, 0},  {"OutputBeyondAnyScreen", rgb.data(), 16, 16, 16385, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer out;
        out.length = 5;  // whatever it held is forgotten
        EXPECT_EQ(jxl_encode_scaled(c.rgb, c.width, c.height, c.out_width, c.out_height, &out), 0);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.length, 0u);
        EXPECT_EQ(out.capacity, 0u);
    }
}

TEST(JxlEncodeRefuses, NothingLeaksWhenMemoryRunsOut) {
    const JxlPicture p = jxl_pictures()[1];
    ByteBuffer whole;
    ASSERT_EQ(jxl_encode_scaled(p.rgb.data(), p.width, p.height, p.out_width, p.out_height, &whole), 1);
    alloc_sweep([&](const AllocRun& run) {
        ByteBuffer out;
        const int encoded = jxl_encode_scaled(p.rgb.data(), p.width, p.height, p.out_width, p.out_height, &out);
        plat_alloc_fail(0, 0);
        if (run.refused()) {
            EXPECT_EQ(encoded, 0);
            EXPECT_EQ(out.data, nullptr);
            EXPECT_EQ(out.length, 0u);
        } else {
            EXPECT_EQ(encoded, 1);
            EXPECT_EQ(bytes_of(out), bytes_of(whole));
        }
        byte_buffer_free(&out);
    });
    byte_buffer_free(&whole);
}

}  // namespace
