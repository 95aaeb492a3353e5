// SPDX-License-Identifier: GPL-2.0-or-later
// Our JPEG XL codestreams read back by libjxl's djxl, the decoder a caller's
// SyncTERM loads: every pixel must come back exactly as the scaler made it, for
// made-up pictures of every kind and for the real cores' frames of our test ROMs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "jxl/jxl.h"
#include "jxl/jxl_pictures.h"
#include "shell/log.h"
#include "support/test_support.h"
#include "support/testrom_layout.h"

namespace {

bool have_djxl() { return std::system("command -v djxl >/dev/null 2>&1") == 0; }

// Decodes the codestream with djxl into packed RGB; false when djxl refuses it.
bool djxl_decode(const std::string& codestream, int* width, int* height, std::vector<unsigned char>* rgb) {
    TempDir dir;
    {
        std::ofstream f(dir.file("in.jxl"), std::ios::binary);
        f.write(codestream.data(), std::streamsize(codestream.size()));
    }
    std::string cmd = "djxl '" + dir.file("in.jxl") + "' '" + dir.file("out.ppm") + "' --num_threads=1 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream in(dir.file("out.ppm"), std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return false;
    rgb->assign(size_t(*width) * size_t(*height) * 3, 0);
    in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size()));
    return bool(in);
}

// Encodes the picture scaled to out_w x out_h and checks djxl gives back the
// scaler's pixels.
void expect_decodes_exactly(const unsigned char* rgb, int w, int h, int out_w, int out_h) {
    std::string codestream = jxl_codestream(rgb, w, h, out_w, out_h);
    ASSERT_FALSE(codestream.empty());
    int width = 0, height = 0;
    std::vector<unsigned char> decoded;
    ASSERT_TRUE(djxl_decode(codestream, &width, &height, &decoded)) << "djxl refused the codestream";
    ASSERT_EQ(width, out_w);
    ASSERT_EQ(height, out_h);
    std::vector<unsigned char> expected(size_t(out_w) * size_t(out_h) * 3);
    sixel_scale(rgb, w, h, out_w, out_h, expected.data());
    for (size_t i = 0; i < expected.size(); i += 3)
        ASSERT_TRUE(std::equal(&expected[i], &expected[i] + 3, &decoded[i]))
            << "pixel (" << i / 3 % size_t(out_w) << ", " << i / 3 / size_t(out_w) << ") of " << out_w << "x"
            << out_h;
}

class JxlDecodes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_djxl()) GTEST_SKIP() << "no djxl (Debian package libjxl-tools)";
    }
};

struct DecodeCase {
    const char* name;
    std::function<Picture()> make;
    int out_width, out_height;
};

class JxlDecodesPicture : public JxlDecodes, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(JxlDecodesPicture, ToTheScaledPicturesOwnColours) {
    const DecodeCase& c = GetParam();
    Picture pic = c.make();
    expect_decodes_exactly(pic.data(), pic.width, pic.height, c.out_width, c.out_height);
}

Picture random_of(int w, int h, RandomPictureKind kind) {
    std::mt19937 rng(uint32_t(w * 131 + h * 7 + kind.colours));
    return random_picture(rng, w, h, kind);
}

// Every pixel its own colour: the palette is no use.
Picture all_different(int w, int h) {
    Picture pic(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic.set(x, y, pool_colour(uint32_t(y * w + x)));
    return pic;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JxlDecodesPicture,
    ::testing::Values(
        DecodeCase{"OnePixel", [] { return Picture(1, 1, 0x102030); }, 1, 1},
        DecodeCase{"OneColourScaled", [] { return Picture(256, 240, 0x5C94FC); }, 461, 360},
        DecodeCase{"BlackIsColourZero", [] { return Picture(256, 224, 0x000000); }, 461, 360},
        DecodeCase{"FewColoursOddSizeUnscaled", [] { return random_of(37, 19, {5, 6, 20}); }, 37, 19},
        DecodeCase{"RunsScaledFrom256x224", [] { return random_of(256, 224, {25, 8, 33}); }, 461, 360},
        DecodeCase{"RunsScaledFrom256x240", [] { return random_of(256, 240, {40, 12, 10}); }, 461, 360},
        DecodeCase{"ScaledDown", [] { return random_of(300, 200, {9, 5, 0}); }, 150, 77},
        DecodeCase{"OneWideRow", [] { return random_of(999, 1, {17, 5, 0}); }, 999, 1},
        DecodeCase{"OneTallColumnWidened", [] { return random_of(1, 700, {3, 4, 0}); }, 3, 1000},
        DecodeCase{"TwoColumns", [] { return random_of(2, 50, {2, 1, 0}); }, 2, 50},
        DecodeCase{"PastHalfAGroup", [] { return random_of(257, 90, {30, 3, 20}); }, 257, 90},
        DecodeCase{"PastTwoHalves", [] { return random_of(100, 100, {30, 3, 20}); }, 513, 300},
        DecodeCase{"LargestPicture", [] { return random_of(256, 240, {64, 20, 50}); }, 1024, 1024},
        DecodeCase{"AFullPalette", [] { return random_of(64, 64, {256, 1, 0}); }, 128, 128},
        DecodeCase{"OneColourPastThePalette", [] { return random_of(64, 64, {257, 1, 0}); }, 128, 128},
        DecodeCase{"EveryPixelItsOwnColour", [] { return all_different(461, 360); }, 461, 360},
        DecodeCase{"ManyColoursScaled", [] { return random_of(256, 240, {3000, 3, 30}); }, 461, 360},
        DecodeCase{"ScrollingScene", [] { return scrolling_scene(0); }, 461, 360},
        DecodeCase{"ScrollingSceneMovedOn", [] { return scrolling_scene(77); }, 461, 360},
        DecodeCase{"ScrollingSceneUnscaled", [] { return scrolling_scene(13); }, 256, 240}),
    [](const auto& p) { return std::string(p.param.name); });

// The real cores' frames of both test ROMs: the still picture with its blocks and
// the moving scene, each frame of it different.
class JxlDecodesCoreFrames : public JxlDecodes, public ::testing::WithParamInterface<const char*> {
protected:
    void run_rom(const std::string& rom, int frames_before, int frames_checked) {
        std::string core_path = testrom::real_core_path(GetParam());
        for (const std::string& path : {rom, core_path})
            if (!std::filesystem::exists(path)) {
                if (std::getenv("CI")) FAIL() << "missing " << path;
                GTEST_SKIP() << "missing " << path << " (tools/install-deps.sh; Debian package cc65)";
            }
        testrom::CoreLeaksIgnored leaks_ignored;
        TempDir dir(true);
        Core* core = core_open(core_path.c_str(), rom.c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        for (int i = 0; i < frames_before; ++i) core_run_frame(core);
        for (int i = 0; i < frames_checked; ++i) {
            core_run_frame(core);
            unsigned w = 0, h = 0;
            const unsigned char* pixels = core_get_frame(core, &w, &h);
            ASSERT_NE(pixels, nullptr);
            SCOPED_TRACE("frame " + std::to_string(i));
            expect_decodes_exactly(pixels, int(w), int(h), 461, 360);
            if (HasFatalFailure()) break;
        }
        core_close(core);
        log_close();
    }
};

INSTANTIATE_TEST_SUITE_P(Cores, JxlDecodesCoreFrames, ::testing::ValuesIn(testrom::real_cores),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST_P(JxlDecodesCoreFrames, TheStillTestPicture) { run_rom(testrom::rom_path(), 10, 1); }

TEST_P(JxlDecodesCoreFrames, TheMovingScene) { run_rom(build_dir() + "/testrom/Tolvane_Scroll.nes", 10, 4); }

}  // namespace
