// SPDX-License-Identifier: GPL-2.0-or-later
// The change finder and the cutter as pure functions: which cells changed, and
// boxes that cover every changed pixel, on the caller's cells (or narrowed to
// the pixels), cut apart or joined by what they cost, or none for a whole picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jxl/jxl.h"
#include "picture/picture_parts.h"
#include "picture/picture_screen.h"
#include "platform/platform.h"
#include "shell/config.h"
#include "sixel/sixel.h"
#include "support/fault_sweep.h"

namespace {

struct Change {
    int x, y, width, height;
};

struct PartsCase {
    const char* name;
    int width, height, cell_width, cell_height;
    std::vector<Change> changes;
    int changed_cells;               // the finder's count
    int parts;                       // -1: the whole picture
    std::vector<PictureBox> on_cells;  // the boxes on cells, in any order; empty: not checked
};

// A background that differs from pixel to pixel, so that a box narrowed to
// the changed pixels is told from one that is not.
std::vector<unsigned char> background(int width, int height) {
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7 + i / 3);
    return rgb;
}

std::vector<unsigned char> changed_picture(const PartsCase& c) {
    std::vector<unsigned char> rgb = background(c.width, c.height);
    for (const Change& ch : c.changes)
        for (int y = ch.y; y < ch.y + ch.height; ++y)
            for (int x = ch.x; x < ch.x + ch.width; ++x) rgb[(size_t(y) * size_t(c.width) + size_t(x)) * 3 + 1] ^= 0x55;
    return rgb;
}

bool inside(const PictureBox& b, int x, int y) { return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height; }

std::string box_text(const PictureBox& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
           std::to_string(b.height);
}

// Costs of the order the door's are: a part costs as much as a few cells.
constexpr PictureCost COST = {300, 70};
constexpr int WHOLE_SHARE = 70;

class PictureParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(PictureParts, CoverEveryChangedPixelOnCellsAndNarrowedToPixels) {
    const PartsCase& c = GetParam();
    const std::vector<unsigned char> shown = background(c.width, c.height);
    const std::vector<unsigned char> next = changed_picture(c);
    for (int exact = 0; exact <= 1; ++exact) {
        SCOPED_TRACE(exact ? "narrowed to pixels" : "on cells");
        const PictureGrid grid = {c.width, c.height, c.cell_width, c.cell_height, exact};
        const int columns = (c.width + c.cell_width - 1) / c.cell_width;
        const int rows = (c.height + c.cell_height - 1) / c.cell_height;
        std::vector<unsigned char> cells(size_t(columns) * size_t(rows), 0xEE);
        ASSERT_EQ(picture_changed_cells(shown.data(), next.data(), grid, cells.data()), c.changed_cells);
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < columns; ++col) {
                bool any = false;
                for (const Change& ch : c.changes)
                    any |= ch.x < (col + 1) * c.cell_width && ch.x + ch.width > col * c.cell_width &&
                           ch.y < (r + 1) * c.cell_height && ch.y + ch.height > r * c.cell_height;
                ASSERT_EQ(cells[size_t(r) * size_t(columns) + size_t(col)], any ? 1 : 0) << "cell " << col << "," << r;
            }
        PictureBox boxes[PICTURE_MOST_PARTS];
        const int n = picture_cut(cells.data(), shown.data(), next.data(), grid, COST, WHOLE_SHARE, boxes);
        ASSERT_EQ(n, c.parts);
        std::vector<PictureBox> got(boxes, boxes + (n > 0 ? n : 0));
        for (const PictureBox& b : got) {
            SCOPED_TRACE(box_text(b));
            EXPECT_GT(b.width, 0);
            EXPECT_GT(b.height, 0);
            EXPECT_GE(b.x, 0);
            EXPECT_GE(b.y, 0);
            EXPECT_LE(b.x + b.width, c.width);
            EXPECT_LE(b.y + b.height, c.height);
            if (!exact) {
                EXPECT_EQ(b.x % c.cell_width, 0);
                EXPECT_EQ(b.y % c.cell_height, 0);
                EXPECT_TRUE((b.x + b.width) % c.cell_width == 0 || b.x + b.width == c.width);
                EXPECT_TRUE((b.y + b.height) % c.cell_height == 0 || b.y + b.height == c.height);
            }
        }
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const size_t at = (size_t(y) * size_t(c.width) + size_t(x)) * 3;
                if (shown[at + 1] == next[at + 1]) continue;
                bool covered = false;
                for (const PictureBox& b : got) covered |= inside(b, x, y);
                ASSERT_TRUE(covered || n < 0) << "pixel " << x << "," << y << " changed and is in no box";
            }
        if (exact && c.changes.size() == 1 && n == 1) {
            // One change: its own rectangle, to the pixel.
            const Change& ch = c.changes[0];
            EXPECT_EQ(box_text(got[0]), box_text({ch.x, ch.y, ch.width, ch.height}));
        }
        if (!exact && !c.on_cells.empty()) {
            ASSERT_EQ(got.size(), c.on_cells.size());
            for (const PictureBox& want : c.on_cells) {
                bool found = false;
                for (const PictureBox& b : got) found |= box_text(b) == box_text(want);
                EXPECT_TRUE(found) << "no box " << box_text(want);
            }
        }
    }
}

// The play screen's picture in SyncTERM's usual cells: 461 = 57 * 8 + 5 and
// 360 = 22 * 16 + 8, so its last column and row of cells are cut short.
constexpr int W = 461, H = 360;

INSTANTIATE_TEST_SUITE_P(
    Changes, PictureParts,
    ::testing::Values(
        PartsCase{"NoChange", W, H, 8, 16, {}, 0, 0, {}},
        PartsCase{"OnePixel", W, H, 8, 16, {{100, 50, 1, 1}}, 1, 1, {{96, 48, 8, 16}}},
        PartsCase{"SpriteAtTopLeft", W, H, 8, 16, {{0, 0, 29, 29}}, 8, 1, {{0, 0, 32, 32}}},
        PartsCase{"SpriteAtTopRight", W, H, 8, 16, {{W - 29, 0, 29, 29}}, 8, 1, {{432, 0, 29, 32}}},
        PartsCase{"SpriteAtBottomLeft", W, H, 8, 16, {{0, H - 29, 29, 29}}, 12, 1, {{0, 320, 32, 40}}},
        PartsCase{"SpriteAtBottomRight", W, H, 8, 16, {{W - 29, H - 29, 29, 29}}, 12, 1, {{432, 320, 29, 40}}},
        PartsCase{"SpriteAtTopEdge", W, H, 8, 16, {{203, 0, 29, 29}}, 8, 1, {{200, 0, 32, 32}}},
        PartsCase{"SpriteAtLeftEdge", W, H, 8, 16, {{0, 171, 29, 29}}, 12, 1, {{0, 160, 32, 48}}},
        PartsCase{"SpriteAtRightEdge", W, H, 8, 16, {{W - 29, 171, 29, 29}}, 12, 1, {{432, 160, 29, 48}}},
        PartsCase{"SpriteAtBottomEdge", W, H, 8, 16, {{203, H - 29, 29, 29}}, 12, 1, {{200, 320, 32, 40}}},
        PartsCase{"LastColumnAndRow", W, H, 8, 16, {{W - 1, H - 1, 1, 1}}, 1, 1, {{456, 352, 5, 8}}},
        PartsCase{"TwoSpritesFarApart", W, H, 8, 16, {{10, 10, 16, 16}, {420, 320, 16, 16}}, 9, 2,
                  {{8, 0, 24, 32}, {416, 320, 24, 16}}},
        PartsCase{"TwoSpritesSideBySide", W, H, 8, 16, {{100, 100, 16, 16}, {120, 100, 16, 16}}, 10, 1,
                  {{96, 96, 40, 32}}},
        PartsCase{"WholePicture", W, H, 8, 16, {{0, 0, W, H}}, 58 * 23, -1, {}},
        PartsCase{"MostOfThePicture", W, H, 8, 16, {{0, 0, W, 300}}, 58 * 19, -1, {}},
        PartsCase{"RowsAcrossThePicture", W, H, 8, 16, {{0, 40, W, 2}, {0, 200, W, 2}}, 2 * 58, 2,
                  {{0, 32, W, 16}, {0, 192, W, 16}}},
        // Cells of other terminals, none dividing the picture.
        PartsCase{"TallCells", W, H, 10, 20, {{W - 3, H - 3, 3, 3}, {0, 0, 1, 1}}, 3, 2,
                  {{450, 340, 11, 20}, {0, 0, 10, 20}}},
        PartsCase{"SmallCells", 100, 50, 6, 7, {{50, 20, 13, 9}}, 9, 1, {{48, 14, 18, 21}}},
        PartsCase{"PictureSmallerThanACell", 5, 3, 8, 16, {{4, 2, 1, 1}}, 1, -1, {}},
        // Far enough apart to be parts of their own, near enough in a row to be one.
        PartsCase{"ManySmallChanges", W, H, 8, 16,
                  {{0, 0, 1, 1}, {100, 0, 1, 1}, {200, 0, 1, 1}, {300, 0, 1, 1}, {400, 0, 1, 1},
                   {0, 100, 1, 1}, {100, 100, 1, 1}, {200, 100, 1, 1}, {300, 100, 1, 1}, {400, 100, 1, 1},
                   {0, 200, 1, 1}, {100, 200, 1, 1}, {200, 200, 1, 1}, {300, 200, 1, 1}, {400, 200, 1, 1},
                   {0, 300, 1, 1}, {100, 300, 1, 1}, {200, 300, 1, 1}, {300, 300, 1, 1}, {400, 300, 1, 1}},
                  20, 4, {{0, 0, 408, 16}, {0, 96, 408, 16}, {0, 192, 408, 16}, {0, 288, 408, 16}}}),
    [](const auto& test) { return std::string(test.param.name); });

// The finder over the frames the pictures are scaled from must find what it
// finds over the scaled pictures themselves: the same cells when every frame
// pixel is shown (a frame scaled up), at least those when some are not (scaled
// down); and each box narrowed to the same pixels.
TEST(PictureParts, FoundOnTheFramesAreThoseOfTheScaledPictures) {
    struct Scaling {
        int frame_width, frame_height, width, height, cell_width, cell_height;
    };
    const Scaling scalings[] = {{256, 224, 461, 360, 8, 16}, {256, 240, 691, 540, 12, 24}, {256, 224, 256, 224, 9, 14},
                                {300, 250, 200, 170, 8, 16}};
    const std::vector<Change> changes[] = {
        {{100, 50, 1, 1}}, {{0, 0, 16, 16}}, {{240, 200, 16, 24}}, {{30, 100, 3, 2}, {200, 10, 40, 1}}};
    for (const Scaling& sc : scalings) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::to_string(sc.frame_width) + "x" + std::to_string(sc.frame_height) + " to " +
                         std::to_string(sc.width) + "x" + std::to_string(sc.height) + ", first change at " +
                         std::to_string(change[0].x) + "," + std::to_string(change[0].y));
            PartsCase frames = {"", sc.frame_width, sc.frame_height, 1, 1, change, 0, 0, {}};
            const std::vector<unsigned char> shown = background(sc.frame_width, sc.frame_height);
            const std::vector<unsigned char> next = changed_picture(frames);
            std::vector<unsigned char> shown_scaled(size_t(sc.width) * size_t(sc.height) * 3), next_scaled = shown_scaled;
            sixel_scale(shown.data(), sc.frame_width, sc.frame_height, sc.width, sc.height, shown_scaled.data());
            sixel_scale(next.data(), sc.frame_width, sc.frame_height, sc.width, sc.height, next_scaled.data());
            const PictureGrid grid = {sc.width, sc.height, sc.cell_width, sc.cell_height, 1};
            const size_t n = size_t((sc.width + sc.cell_width - 1) / sc.cell_width) *
                             size_t((sc.height + sc.cell_height - 1) / sc.cell_height);
            std::vector<unsigned char> on_pictures(n), on_frames(n);
            picture_changed_cells(shown_scaled.data(), next_scaled.data(), grid, on_pictures.data());
            picture_changed_cells_sampled(shown.data(), next.data(), sc.frame_width, sc.frame_height, grid, 0,
                                          on_frames.data());
            const bool all_shown = sc.width >= sc.frame_width && sc.height >= sc.frame_height;
            for (size_t i = 0; i < n; ++i) {
                if (all_shown) {
                    ASSERT_EQ(on_frames[i], on_pictures[i]) << "cell " << i;
                } else {
                    ASSERT_GE(on_frames[i], on_pictures[i]) << "cell " << i;
                }
            }
            if (!all_shown) continue;
            PictureBox boxes[PICTURE_MOST_PARTS];
            PictureGrid cells_only = grid;
            cells_only.exact = 0;
            const int count = picture_cut(on_pictures.data(), nullptr, nullptr, cells_only, COST, 100, boxes);
            for (int i = 0; i < count; ++i) {
                PictureBox narrowed[PICTURE_MOST_PARTS];
                ASSERT_EQ(picture_cut(on_pictures.data(), shown_scaled.data(), next_scaled.data(), grid, COST, 100,
                                      narrowed),
                          count);
                EXPECT_EQ(box_text(picture_narrow_sampled(boxes[i], shown.data(), next.data(), sc.frame_width,
                                                          sc.frame_height, grid)),
                          box_text(narrowed[i]));
            }
        }
    }
}

// A frame as a core gives it: a few colours in tiles, and a block that moves.
std::vector<unsigned char> frame(int block_x, int block_y) {
    constexpr int FW = 256, FH = 224;
    std::vector<unsigned char> rgb(size_t(FW) * FH * 3);
    for (int y = 0; y < FH; ++y)
        for (int x = 0; x < FW; ++x) {
            unsigned char* p = &rgb[(size_t(y) * FW + size_t(x)) * 3];
            const bool block = x >= block_x && x < block_x + 16 && y >= block_y && y < block_y + 16;
            p[0] = block ? 250 : static_cast<unsigned char>(((x / 8 + y / 8) % 3) * 60);
            p[1] = block ? 20 : 90;
            p[2] = block ? 20 : static_cast<unsigned char>(200 - ((x / 16) % 2) * 100);
        }
    return rgb;
}

std::string update(const PictureTarget& t, const std::vector<unsigned char>& f, int row = 2) {
    ByteBuffer out;
    EXPECT_EQ(picture_append_update(t, f.data(), 256, 224, 461, 360, row, 12, &out), 1);
    std::string bytes(reinterpret_cast<const char*>(out.data), out.length);
    byte_buffer_free(&out);
    return bytes;
}

std::string whole(const PictureTarget& t, const std::vector<unsigned char>& f, int row = 2) {
    ByteBuffer out;
    EXPECT_EQ(picture_append(t, f.data(), 256, 224, 461, 360, row, 12, &out), 1);
    std::string bytes(reinterpret_cast<const char*>(out.data), out.length);
    byte_buffer_free(&out);
    return bytes;
}

constexpr PictureTarget SIXEL = {PICTURE_SIXEL, 8, 16};
constexpr PictureTarget JXL = {PICTURE_JXL, 8, 16};

TEST(PictureUpdates, GoWholeOnANewScreenThenOnlyWhatChanged) {
    for (const PictureTarget& t : {SIXEL, JXL}) {
        SCOPED_TRACE(t.format);
        picture_forget();
        const std::vector<unsigned char> a = frame(100, 100), b = frame(102, 100);
        EXPECT_EQ(update(t, a), whole(t, a)) << "the first picture of a screen, as a door without parts sends it";
        EXPECT_EQ(picture_last_update(), PICTURE_UPDATE_WHOLE);
        EXPECT_EQ(update(t, a), "") << "nothing changed";
        EXPECT_EQ(picture_last_update(), PICTURE_UPDATE_NONE);
        const std::string parts = update(t, b);
        EXPECT_EQ(picture_last_update(), PICTURE_UPDATE_PARTS);
        EXPECT_LT(parts.size() * 5, whole(t, b).size());
        // Source columns 100, 101, 116 and 117 changed, rows 100 to 115: picture
        // columns 181 to 184 and 209 to 212 (x * 256 / 461), rows 161 to 186
        // (y * 224 / 360). In cells, picture columns 22 to 26 and rows 10 and 11,
        // the screen's from column 34 and row 12 on; in pixels, from 88 + 181, 16 + 161.
        const std::string at = t.format == PICTURE_SIXEL ? "\x1b[12;34H\x1bP" : "\x1b_SyncTERM:C;DrawJXLBlob;DX=269;DY=177;";
        EXPECT_EQ(parts.compare(0, at.size(), at), 0) << parts.substr(0, 40);
        EXPECT_NE(update(t, a), "") << "back again";
        picture_forget();
        EXPECT_EQ(update(t, b), whole(t, b)) << "after the screen was forgotten";
        EXPECT_EQ(update(t, a, 3), whole(t, a, 3)) << "somewhere else";
        EXPECT_EQ(update(t, a, 3), "");
        PictureTarget other = t;
        other.cell_height = 20;
        EXPECT_EQ(update(other, b, 3), whole(other, b, 3)) << "in other cells";
        Config whole_only = config();
        whole_only.parts = 0;
        const Config before = config();
        config_set(whole_only);
        EXPECT_EQ(update(t, a, 3), whole(t, a, 3)) << "with parts off";
        config_set(before);
    }
    // A picture that changed everywhere: it goes whole, and so do the next few,
    // uncompared, until the last of them is compared with the one after it.
    for (const PictureTarget& t : {SIXEL, JXL}) {
        SCOPED_TRACE(t.format);
        picture_forget();
        std::vector<unsigned char> everywhere = frame(0, 0);
        EXPECT_EQ(update(t, everywhere), whole(t, everywhere));
        for (unsigned char& byte : everywhere) byte ^= 0x80;
        EXPECT_EQ(update(t, everywhere), whole(t, everywhere));
        int wholes = 0;
        for (int k = 1; k <= 20 && picture_last_update() == PICTURE_UPDATE_WHOLE; ++k) {
            const std::vector<unsigned char> f = frame(100 + 2 * k, 100);
            const std::string bytes = update(t, f);
            if (picture_last_update() == PICTURE_UPDATE_WHOLE) {
                EXPECT_EQ(bytes, whole(t, f));
                ++wholes;
            }
        }
        EXPECT_EQ(picture_last_update(), PICTURE_UPDATE_PARTS);
        EXPECT_GE(wholes, 1);
        EXPECT_LE(wholes, 10);
    }
    // A terminal that did not tell its cells: sixel parts would have no place.
    const PictureTarget untold = {PICTURE_SIXEL, 0, 0};
    picture_forget();
    for (int x : {100, 102, 104}) {
        const std::vector<unsigned char> f = frame(x, 100);
        EXPECT_EQ(update(untold, f), whole(untold, f));
        EXPECT_EQ(picture_last_update(), PICTURE_UPDATE_WHOLE);
    }
    picture_free_screen();
}

TEST(PictureUpdates, ThatFailForWantOfMemoryLeaveTheHeldBytesAndForget) {
    const std::string held = "\x1b_SyncTERM:A;Flush;C=2\x1b\\";
    const std::vector<unsigned char> a = frame(10, 200), b = frame(40, 30);
    for (const PictureTarget& t : {SIXEL, JXL}) {
        SCOPED_TRACE(t.format);
        picture_free_screen();
        sixel_free_work();
        jxl_free_work();
        alloc_sweep([&](const AllocRun& run) {
            plat_alloc_fail(0, 0);
            ByteBuffer out[2];
            for (ByteBuffer& o : out) ASSERT_EQ(byte_buffer_append(&o, held.data(), held.size()), 1);
            picture_forget();
            plat_alloc_fail(run.fails_at - 1, run.for_good ? -1 : 1);  // as the sweep set it
            // A new screen's first picture, then what changed from it.
            const int first = picture_append_update(t, a.data(), 256, 224, 461, 360, 2, 12, &out[0]);
            const int second = picture_append_update(t, b.data(), 256, 224, 461, 360, 2, 12, &out[1]);
            plat_alloc_fail(0, 0);
            for (int i = 0; i < 2; ++i) {
                const std::string bytes(reinterpret_cast<const char*>(out[i].data), out[i].length);
                if (!(i == 0 ? first : second)) {
                    EXPECT_EQ(bytes, held) << "update " << i;
                }
                byte_buffer_free(&out[i]);
            }
            if (second) {
                // What failed was never shown: the next picture had to go whole.
                EXPECT_EQ(picture_last_update(), first ? PICTURE_UPDATE_PARTS : PICTURE_UPDATE_WHOLE);
            } else {
                EXPECT_TRUE(run.refused());
                EXPECT_EQ(update(t, b), whole(t, b)) << "nothing remembered after a failure";
            }
            picture_free_screen();
            sixel_free_work();  // the encoders' arrays live on between pictures
            jxl_free_work();
        });
    }
}

}  // namespace
