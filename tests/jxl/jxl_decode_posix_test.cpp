// SPDX-License-Identifier: GPL-2.0-or-later
// Our JPEG XL pictures read back by libjxl's own decoder (djxl, as SyncTERM loads
// it): every pixel exactly the scaled source's, in its own 8-bit colours.
#include <gtest/gtest.h>

#include <string>

#include "jxl/jxl.h"
#include "jxl/jxl_pictures.h"
#include "support/jxl_decode.h"

namespace {

class JxlDecode : public ::testing::TestWithParam<JxlPicture> {};

TEST_P(JxlDecode, DjxlGivesBackTheScaledPictureExactly) {
    const JxlPicture& p = GetParam();
    ByteBuffer out;
    ASSERT_EQ(jxl_encode_scaled(p.rgb.data(), p.width, p.height, p.out_width, p.out_height, &out), 1);
    const std::string codestream(reinterpret_cast<const char*>(out.data), out.length);
    byte_buffer_free(&out);
    DecodedPicture decoded;
    ASSERT_TRUE(jxl_decode_independent(codestream, &decoded));
    EXPECT_EQ(decoded.width, p.out_width);
    EXPECT_EQ(decoded.height, p.out_height);
    EXPECT_TRUE(decoded.rgb == jxl_scaled(p)) << "the pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Pictures, JxlDecode, ::testing::ValuesIn(jxl_pictures()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
