// SPDX-License-Identifier: GPL-2.0-or-later
// The moving scene (tools/testrom/scroll.s, built as build/testrom/Tolvane_Scroll.nes)
// through the core host with each real core: every frame is the one before moved
// one pixel to the left, in many colours and silent, so the pictures measured on it
// are never alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/core.h"
#include "shell/log.h"
#include "support/test_support.h"
#include "support/testrom_layout.h"

namespace {

std::string scroll_rom_path() { return build_dir() + "/testrom/Tolvane_Scroll.nes"; }

class ScrollRom : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string missing;
        for (const std::string& path : {scroll_rom_path(), testrom::real_core_path(GetParam())})
            if (!std::filesystem::exists(path)) missing += " " + path;
        if (!missing.empty()) {
            if (std::getenv("CI")) FAIL() << "missing" << missing;
            GTEST_SKIP() << "missing" << missing << " (tools/install-deps.sh; Debian package cc65)";
        }
        core = core_open(testrom::real_core_path(GetParam()).c_str(), scroll_rom_path().c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        for (int i = 0; i < 10; ++i) core_run_frame(core);  // the ROM waits two frames, then shows
        ASSERT_NE(core_get_frame(core, &width, &height), nullptr);
    }
    void TearDown() override {
        core_close(core);
        log_close();
    }

    // The next frame's pixels as packed RGB.
    std::vector<unsigned char> next() {
        core_run_frame(core);
        unsigned w = 0, h = 0;
        const unsigned char* pixels = core_get_frame(core, &w, &h);
        if (!pixels || w != width || h != height) return {};
        return std::vector<unsigned char>(pixels, pixels + size_t{w} * h * 3);
    }
    // The first pixel of `after` that is not the one right of it in `before`.
    std::string not_moved_left(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after) {
        if (before.empty() || after.empty()) return "no frame of the first frame's size";
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x + 1 < width; ++x)
                if (!std::equal(&after[(y * width + x) * 3], &after[(y * width + x) * 3 + 3],
                                &before[(y * width + x + 1) * 3]))
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
        return "";
    }

    testrom::CoreLeaksIgnored leaks_ignored;
    TempDir dir{true};
    Core* core = nullptr;
    unsigned width = 0, height = 0;
};

INSTANTIATE_TEST_SUITE_P(Cores, ScrollRom, ::testing::ValuesIn(testrom::real_cores),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST_P(ScrollRom, EveryFrameIsTheOneBeforeMovedOnePixelLeft) {
    std::vector<unsigned char> before = next();
    for (int frame = 0; frame < 120; ++frame) {
        uint32_t changes = core_frame_changes(core);
        std::vector<unsigned char> after = next();
        ASSERT_NE(after, before) << "frame " << frame;
        EXPECT_EQ(core_frame_changes(core), changes + 1) << "frame " << frame;
        ASSERT_EQ(not_moved_left(before, after), "") << "frame " << frame;
        before = after;
    }
}

TEST_P(ScrollRom, ComesBackWhereItStartedAfterBothNameTables) {
    std::vector<unsigned char> start = next(), half, whole;
    for (int frame = 1; frame <= 512; ++frame) {
        std::vector<unsigned char> picture = next();
        if (frame == 256) half = picture;
        if (frame == 512) whole = picture;
    }
    EXPECT_NE(half, start);  // the second name table holds a scene of its own
    EXPECT_EQ(whole, start);
}

TEST_P(ScrollRom, ShowsASceneOfManyColoursInEveryView) {
    std::set<std::tuple<unsigned char, unsigned char, unsigned char>> everywhere;
    size_t fewest = SIZE_MAX;
    for (int frame = 0; frame < 512; ++frame) {
        std::vector<unsigned char> picture = next();
        ASSERT_FALSE(picture.empty());
        if (frame % 32) continue;
        std::set<std::tuple<unsigned char, unsigned char, unsigned char>> here;
        for (size_t i = 0; i < picture.size(); i += 3) here.emplace(picture[i], picture[i + 1], picture[i + 2]);
        fewest = std::min(fewest, here.size());
        everywhere.insert(here.begin(), here.end());
    }
    EXPECT_GE(fewest, 8u);
    EXPECT_GE(everywhere.size(), 10u);
}

TEST_P(ScrollRom, IsSilent) {
    std::vector<int16_t> part(8192 * 2);
    while (core_take_audio(core, part.data(), 8192)) {
    }
    for (int i = 0; i < 60; ++i) core_run_frame(core);
    std::vector<int16_t> all;
    while (unsigned n = core_take_audio(core, part.data(), 8192))
        all.insert(all.end(), part.begin(), part.begin() + n * 2);
    ASSERT_GT(all.size(), 2u * 40000);  // a second of sound came, all of it quiet
    auto [low, high] = std::minmax_element(all.begin(), all.end());
    EXPECT_LE(*high - *low, 16);
}

}  // namespace
