// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures sent as what changed, over frames the real cores show for our ROMs:
// after every update, the caller's screen painted from the bytes as the terminal
// paints them (each part read back by sixel2png or djxl) must be the whole
// picture exactly, in every cell size, and nothing outside the picture painted.
// The test ROM lights blocks as buttons are held, the sprite ROM moves four
// sprites over a still landscape (over the edges too), the moving scene changes
// everywhere; pictures are taken one, two or three frames apart, as a slow
// caller skips some, and once the caller's screen is spoiled and forgotten.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/core.h"
#include "picture/picture_screen.h"
#include "picture/screen_paint.h"
#include "shell/log.h"
#include "sixel/sixel.h"
#include "support/sixel_decode.h"
#include "support/test_support.h"
#include "support/testrom_layout.h"

namespace {

constexpr int ROW = 2, COLUMN = 12;
constexpr int UPDATES = 36;
constexpr int FORGET_AT = 20;

struct Target {
    const char* name;
    int format, cell_width, cell_height;
    int width, height;  // the picture's, as the door fits it to such cells
};

constexpr Target TARGETS[] = {
    {"Sixel8x16", PICTURE_SIXEL, 8, 16, 461, 360}, {"Sixel10x20", PICTURE_SIXEL, 10, 20, 461, 360},
    {"Sixel9x14", PICTURE_SIXEL, 9, 14, 461, 360}, {"Sixel12x24", PICTURE_SIXEL, 12, 24, 691, 540},
    {"Jxl8x16", PICTURE_JXL, 8, 16, 461, 360},     {"Jxl9x14", PICTURE_JXL, 9, 14, 461, 360},
    {"Jxl12x24", PICTURE_JXL, 12, 24, 691, 540},
};

using Param = std::tuple<const char*, const char*, int>;  // ROM, core, target

class PictureUpdates : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        rom = build_dir() + "/testrom/" + std::get<0>(GetParam()) + ".nes";
        const std::string core_path = testrom::real_core_path(std::get<1>(GetParam()));
        std::string missing;
        for (const std::string& path : {rom, core_path})
            if (!std::filesystem::exists(path)) missing += " " + path;
        if (!missing.empty()) {
            if (std::getenv("CI")) FAIL() << "missing" << missing;
            GTEST_SKIP() << "missing" << missing << " (tools/install-deps.sh; Debian package cc65)";
        }
        core = core_open(core_path.c_str(), rom.c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        for (int i = 0; i < 10; ++i) core_run_frame(core);  // the ROMs wait two frames, then show
    }
    void TearDown() override {
        if (core) core_close(core);
        log_close();
        picture_free_screen();
    }

    testrom::CoreLeaksIgnored leaks_ignored;
    std::string rom;
    Core* core = nullptr;
};

TEST_P(PictureUpdates, PaintTheWholePictureExactlyAfterEveryUpdate) {
    const Target& t = TARGETS[std::get<2>(GetParam())];
    const int OUT_W = t.width, OUT_H = t.height;
    const PictureTarget target = {t.format, t.cell_width, t.cell_height};
    const bool test_rom = std::string(std::get<0>(GetParam())) == "Tolvane_Test";
    PaintedScreen screen = screen_new(80, 30, t.cell_width, t.cell_height);
    const int x0 = (COLUMN - 1) * t.cell_width, y0 = (ROW - 1) * t.cell_height;
    picture_forget();  // a new screen
    std::vector<unsigned char> scaled(size_t(OUT_W) * OUT_H * 3);
    int counts[3] = {};
    size_t bytes = 0, whole_bytes = 0;
    for (int u = 0; u < UPDATES; ++u) {
        SCOPED_TRACE("update " + std::to_string(u));
        if (test_rom) {
            // A button of one joypad or the other held for a few updates, then let go.
            const unsigned button = unsigned(u / 3) % 9;
            core_set_buttons(core, 0, u % 6 < 3 ? 1u << button : 0);
            core_set_buttons(core, 1, u % 6 >= 3 ? 1u << button : 0);
        }
        for (int f = 0; f <= u % 3; ++f) core_run_frame(core);
        unsigned w = 0, h = 0;
        const unsigned char* frame = core_get_frame(core, &w, &h);
        ASSERT_NE(frame, nullptr);
        if (u == FORGET_AT) {
            // The caller's screen lost the picture: the door is told, and the next goes whole.
            screen_spoil(&screen, x0, y0, OUT_W, OUT_H);
            picture_forget();
        }
        ByteBuffer out;
        ASSERT_EQ(picture_append_update(target, frame, int(w), int(h), OUT_W, OUT_H, ROW, COLUMN, &out), 1);
        const std::string sent(reinterpret_cast<const char*>(out.data), out.length);
        byte_buffer_free(&out);
        const int kind = picture_last_update();
        ++counts[kind];
        if (u == 0 || u == FORGET_AT) {
            EXPECT_EQ(kind, PICTURE_UPDATE_WHOLE);
        }
        EXPECT_EQ(sent.empty(), kind == PICTURE_UPDATE_NONE);
        bytes += sent.size();
        ByteBuffer whole;
        ASSERT_EQ(picture_append(target, frame, int(w), int(h), OUT_W, OUT_H, ROW, COLUMN, &whole), 1);
        whole_bytes += whole.length;
        byte_buffer_free(&whole);

        ASSERT_EQ(screen_paint(&screen, sent), "");
        sixel_scale(frame, int(w), int(h), OUT_W, OUT_H, scaled.data());
        const std::vector<unsigned char> want =
            t.format == PICTURE_SIXEL ? sixel_expected_colours(scaled.data(), OUT_W, OUT_H) : scaled;
        ASSERT_EQ(screen_differs(screen, want.data(), x0, y0, OUT_W, OUT_H), "");
    }
    std::printf("%s %s %s: %d whole, %d parts, %d nothing; %zu bytes against %zu whole (%.1f%%)\n",
                std::get<0>(GetParam()), std::get<1>(GetParam()), t.name, counts[PICTURE_UPDATE_WHOLE],
                counts[PICTURE_UPDATE_PARTS], counts[PICTURE_UPDATE_NONE], bytes, whole_bytes,
                100.0 * double(bytes) / double(whole_bytes));
    // Still scenes with a little moving are what parts are for: whole only when the
    // screen was new, but for the test ROM's JPEG XL pictures, whose whole picture
    // (a few hundred bytes) can cost less than one part; those still go mostly as parts.
    if (!std::string(std::get<0>(GetParam())).ends_with("Scroll")) {
        if (test_rom && t.format == PICTURE_JXL) {
            EXPECT_GT(counts[PICTURE_UPDATE_PARTS], counts[PICTURE_UPDATE_WHOLE]);
            EXPECT_LE(double(bytes), 0.4 * double(whole_bytes));
        } else {
            EXPECT_EQ(counts[PICTURE_UPDATE_WHOLE], 2);
        }
    }
    // A scene that moves everywhere falls back to whole pictures, at whatever size.
    EXPECT_LE(double(bytes), 1.05 * double(whole_bytes));
}

INSTANTIATE_TEST_SUITE_P(Roms, PictureUpdates,
                         ::testing::Combine(::testing::Values("Tolvane_Test", "Tolvane_Sprites", "Tolvane_Scroll"),
                                            ::testing::ValuesIn(testrom::real_cores),
                                            ::testing::Range(0, int(std::size(TARGETS)))),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param)).substr(8) + "_" + std::get<1>(test.param) +
                                    "_" + TARGETS[std::get<2>(test.param)].name;
                         });

}  // namespace
