// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures in the terminal's format: which terminal gets which format under each
// setting, and the bytes that draw a picture at a cell in either format.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jxl/jxl.h"
#include "jxl/jxl_pictures.h"  // scrolling_scene, jxl_codestream
#include "platform/platform.h"
#include "picture/picture.h"
#include "shell/config.h"
#include "support/fault_sweep.h"
#include "support/jxl_decode.h"

namespace {

// What the probe leaves for each kind of terminal.
TermInfo terminal(int answered, int syncterm, int minor, int jxl, int cell_width, int cell_height) {
    TermInfo t = {answered, 1, syncterm, syncterm ? 1 : 0, minor, 24, 80, 0, jxl, cell_width, cell_height};
    return t;
}

struct TargetCase {
    const char* name;
    TermInfo terminal;
    int auto_format, sixel_format, jxl_format;  // the format under each setting
    int cell_width, cell_height;                 // the cell that parts and JPEG XL pictures are placed by
};

class PictureTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(PictureTargets, FollowTheSettingAndWhatTheTerminalSaid) {
    const TargetCase& c = GetParam();
    const struct {
        int setting, format;
    } settings[] = {{VIDEO_FORMAT_AUTO, c.auto_format}, {VIDEO_FORMAT_SIXEL, c.sixel_format},
                    {VIDEO_FORMAT_JXL, c.jxl_format}};
    for (const auto& s : settings) {
        SCOPED_TRACE(s.setting);
        const PictureTarget t = picture_target(s.setting, c.terminal);
        EXPECT_EQ(t.format, s.format);
        // Sixel takes only a cell the terminal told; JPEG XL guesses SyncTERM's.
        EXPECT_EQ(t.cell_width, t.format == PICTURE_JXL ? c.cell_width : c.terminal.cell_width);
        EXPECT_EQ(t.cell_height, t.format == PICTURE_JXL ? c.cell_height : c.terminal.cell_height);
    }
}

constexpr int S = PICTURE_SIXEL;
constexpr int J = PICTURE_JXL;

INSTANTIATE_TEST_SUITE_P(
    Terminals, PictureTargets,
    ::testing::Values(TargetCase{"SyncTermDrawingJxl", terminal(1, 1, 329, 1, 8, 16), J, S, J, 8, 16},
                      TargetCase{"SyncTermDrawingJxlInWideCells", terminal(1, 1, 332, 1, 9, 14), J, S, J, 9, 14},
                      TargetCase{"SyncTermThatCannot", terminal(1, 1, 332, 0, 8, 16), S, S, S, 8, 16},
                      // Said yes but not where its cells are: auto keeps to sixel, drawn at the cursor.
                      TargetCase{"SyncTermDrawingJxlWithoutCellSize", terminal(1, 1, 329, 1, 0, 0), S, S, J, 8, 16},
                      TargetCase{"SyncTermSilentOnJxl", terminal(1, 1, 329, -1, 0, 0), S, S, J, 8, 16},
                      TargetCase{"SyncTermTooOldToAsk", terminal(1, 1, 326, -1, 0, 0), S, S, S, 8, 16},
                      TargetCase{"AnotherTerminal", terminal(1, 0, 0, -1, 0, 0), S, S, S, 8, 16},
                      TargetCase{"AnotherTerminalInTallCells", terminal(1, 0, 0, -1, 10, 20), S, S, S, 10, 20},
                      TargetCase{"SilentTerminal", terminal(0, 0, 0, -1, 0, 0), S, S, J, 8, 16}),
    [](const auto& test) { return std::string(test.param.name); });

std::string bytes_of(const ByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

// The pictures drawn: a game frame scaled to the play screen, and the controller
// picture's size unscaled.
struct Drawn {
    const char* name;
    Picture source;
    int out_width, out_height;
};

// Every pixel a colour of its own: a codestream longer than one slice of base64.
Picture noise(int width, int height) {
    std::mt19937 rng(29);
    Picture pic(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pic.set(x, y, rng() & 0xFFFFFF);
    return pic;
}

std::vector<Drawn> drawn_pictures() {
    return {{"GameFrameScaled", scrolling_scene(0), 461, 360},
            {"Unscaled", scrolling_scene(40, 336, 136), 336, 136},
            {"NoiseLongerThanASlice", noise(96, 64), 96, 64}};
}

// What the buffer held before the picture: nothing, or bytes meant to leave with it.
const std::string HELD = "\x1b_SyncTERM:A;Flush;C=2\x1b\\";

TEST(PictureBytes, SixelIsACursorMoveThenThePictureAfterWhatWasHeld) {
    for (const Drawn& d : drawn_pictures()) {
        for (const std::string& held : {std::string(), HELD}) {
            SCOPED_TRACE(std::string(d.name) + (held.empty() ? " alone" : " after held bytes"));
            sixel_reset_registers();
            ByteBuffer sixel;
            ASSERT_EQ(sixel_encode_scaled(d.source.data(), d.source.width, d.source.height, d.out_width, d.out_height,
                                          &sixel),
                      1);
            const std::string expected = held + "\x1b[2;12H" + bytes_of(sixel);
            byte_buffer_free(&sixel);
            sixel_reset_registers();  // the same registers again
            ByteBuffer out;
            ASSERT_TRUE(byte_buffer_append(&out, held.data(), held.size()) || held.empty());
            ASSERT_EQ(picture_append({PICTURE_SIXEL, 0, 0}, d.source.data(), d.source.width, d.source.height,
                                     d.out_width, d.out_height, 2, 12, &out),
                      1);
            EXPECT_EQ(bytes_of(out), expected);
            byte_buffer_free(&out);
        }
    }
}

TEST(PictureBytes, JxlIsOneDrawCommandAtTheCellsPixel) {
    struct Case {
        int row, column, cell_width, cell_height;
        const char* head;
    };
    const Case cases[] = {
        {2, 12, 8, 16, "\x1b_SyncTERM:C;DrawJXLBlob;DX=88;DY=16;"},
        {7, 20, 8, 16, "\x1b_SyncTERM:C;DrawJXLBlob;DX=152;DY=96;"},
        {2, 12, 9, 14, "\x1b_SyncTERM:C;DrawJXLBlob;DX=99;DY=14;"},
        {1, 1, 8, 16, "\x1b_SyncTERM:C;DrawJXLBlob;DX=0;DY=0;"},
    };
    for (const Drawn& d : drawn_pictures()) {
        const std::string codestream =
            jxl_codestream(d.source.data(), d.source.width, d.source.height, d.out_width, d.out_height);
        ASSERT_FALSE(codestream.empty());
        if (std::string(d.name) == "NoiseLongerThanASlice") {
            ASSERT_GT(codestream.size(), 3 * 1024u);
        }
        for (const Case& c : cases) {
            for (const std::string& held : {std::string(), HELD}) {
                SCOPED_TRACE(std::string(d.name) + " " + c.head + (held.empty() ? "" : " after held bytes"));
                ByteBuffer out;
                ASSERT_TRUE(byte_buffer_append(&out, held.data(), held.size()) || held.empty());
                ASSERT_EQ(picture_append({PICTURE_JXL, c.cell_width, c.cell_height}, d.source.data(), d.source.width,
                                         d.source.height, d.out_width, d.out_height, c.row, c.column, &out),
                          1);
                const std::string bytes = bytes_of(out);
                byte_buffer_free(&out);
                const std::string head = held + c.head;
                ASSERT_EQ(bytes.substr(0, head.size()), head);
                ASSERT_EQ(bytes.substr(bytes.size() - 2), "\x1b\\");
                std::string decoded;
                ASSERT_TRUE(base64_decode(bytes.substr(head.size(), bytes.size() - head.size() - 2), &decoded));
                EXPECT_EQ(decoded, codestream);
            }
        }
    }
}

TEST(PictureBytes, APictureThatCannotBeMadeLeavesWhatWasHeld) {
    const Drawn d = drawn_pictures()[0];
    for (const PictureTarget target : {PictureTarget{PICTURE_SIXEL, 0, 0}, PictureTarget{PICTURE_JXL, 8, 16}}) {
        for (const std::string& held : {std::string(), HELD}) {
            SCOPED_TRACE(std::to_string(target.format) + (held.empty() ? " alone" : " after held bytes"));
            sixel_free_work();
            jxl_free_work();
            alloc_sweep([&](const AllocRun& run) {
                ByteBuffer out;
                plat_alloc_fail(0, 0);
                ASSERT_TRUE(byte_buffer_append(&out, held.data(), held.size()) || held.empty());
                plat_alloc_fail(run.fails_at - 1, run.for_good ? -1 : 1);  // as the sweep set it
                const int made = picture_append(target, d.source.data(), d.source.width, d.source.height, d.out_width,
                                                d.out_height, 2, 12, &out);
                plat_alloc_fail(0, 0);
                if (run.refused()) {
                    EXPECT_EQ(made, 0);
                    EXPECT_EQ(bytes_of(out), held);
                    if (held.empty()) {
                        EXPECT_EQ(out.data, nullptr);
                    }
                } else {
                    EXPECT_EQ(made, 1);
                    EXPECT_GT(out.length, held.size());
                }
                byte_buffer_free(&out);
                sixel_free_work();  // the encoders' arrays live on between pictures
                jxl_free_work();
            });
        }
    }
}

}  // namespace
