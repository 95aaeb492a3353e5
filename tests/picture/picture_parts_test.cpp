// SPDX-License-Identifier: GPL-2.0-or-later
// The change finder and the cutter as pure functions: which cells changed, and
// boxes that cover every changed pixel, on the caller's cells (or narrowed to
// the pixels), cut apart or joined by what they cost, or none for a whole picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/picture_parts.h"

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

}  // namespace
