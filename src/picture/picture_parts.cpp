// SPDX-License-Identifier: GPL-2.0-or-later
// The change finder and the cutter. The change is found per cell of the
// caller's grid: a picture row equal to the shown one (most rows of a game with
// a still background) is passed over with one memcmp; a row that differs is
// compared a cell at a time. The cutter starts from each cell row's runs of
// changed cells, joins runs of a row across gaps cheaper than a part, then joins
// the two boxes whose joining saves the most until no join saves anything. A
// sprite then becomes one box, sprites far apart stay apart, and a change spread
// over the picture becomes one box the size of the picture, which goes whole.
#include "picture/picture_parts.h"

#include <cstdint>
#include <cstring>

namespace {

// Boxes before the joining; more runs than this are first taken one box a row.
constexpr int CUT_MOST_RUNS = 48;

// A box in cells: columns c0 to c1 and rows r0 to r1, the ends left out.
struct CellBox {
    int c0, r0, c1, r1;
};

int ceil_div(int a, int b) { return (a + b - 1) / b; }

int64_t box_pixels(const CellBox& b, const PictureGrid& g) {
    const int x1 = b.c1 * g.cell_width < g.width ? b.c1 * g.cell_width : g.width;
    const int y1 = b.r1 * g.cell_height < g.height ? b.r1 * g.cell_height : g.height;
    return int64_t{x1 - b.c0 * g.cell_width} * (y1 - b.r0 * g.cell_height);
}

int64_t box_cost(const CellBox& b, const PictureGrid& g, const PictureCost& cost) {
    return cost.part_bytes + box_pixels(b, g) * cost.pixel_millibytes / 1000;
}

CellBox box_union(const CellBox& a, const CellBox& b) {
    return {a.c0 < b.c0 ? a.c0 : b.c0, a.r0 < b.r0 ? a.r0 : b.r0, a.c1 > b.c1 ? a.c1 : b.c1,
            a.r1 > b.r1 ? a.r1 : b.r1};
}

// Each row's runs of changed cells, joined across gaps that cost less than a
// part; one box a row when that makes too many. The count of boxes.
int row_runs(const unsigned char* changed, const PictureGrid& g, const PictureCost& cost, CellBox* boxes) {
    const int columns = ceil_div(g.width, g.cell_width);
    const int rows = ceil_div(g.height, g.cell_height);
    const int64_t gap_cell_cost = int64_t{g.cell_width} * g.cell_height * cost.pixel_millibytes / 1000;
    int n = 0;
    for (int r = 0; r < rows && n <= CUT_MOST_RUNS; ++r) {
        const unsigned char* row = changed + size_t(r) * size_t(columns);
        for (int c = 0; c < columns; ++c) {
            if (!row[c]) continue;
            int end = c + 1;
            for (int k = end; k < columns; ++k) {
                if (!row[k]) continue;
                if ((k - end) * gap_cell_cost >= cost.part_bytes) break;
                end = k + 1;
            }
            if (n > CUT_MOST_RUNS) break;
            boxes[n++] = {c, r, end, r + 1};
            c = end;
        }
    }
    if (n <= CUT_MOST_RUNS) return n;
    // Rows in groups, so that no more boxes than runs are left to join.
    const int group = ceil_div(rows, CUT_MOST_RUNS);
    n = 0;
    for (int r0 = 0; r0 < rows; r0 += group) {
        const int r1 = r0 + group < rows ? r0 + group : rows;
        int first = columns, last = -1;
        for (int r = r0; r < r1; ++r) {
            const unsigned char* row = changed + size_t(r) * size_t(columns);
            for (int c = 0; c < columns; ++c) {
                if (!row[c]) continue;
                if (c < first) first = c;
                if (c > last) last = c;
            }
        }
        if (last >= 0) boxes[n++] = {first, r0, last + 1, r1};
    }
    return n;
}

// Joins the pair that saves most until none saves anything and the boxes are
// few enough. The count left.
int join_boxes(CellBox* boxes, int n, const PictureGrid& g, const PictureCost& cost) {
    int64_t each[CUT_MOST_RUNS + 1];
    for (int i = 0; i < n; ++i) each[i] = box_cost(boxes[i], g, cost);
    while (n > 1) {
        int64_t best = INT64_MIN;
        int bi = 0, bj = 1;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                const int64_t saving = each[i] + each[j] - box_cost(box_union(boxes[i], boxes[j]), g, cost);
                if (saving > best) best = saving, bi = i, bj = j;
            }
        }
        if (best <= 0 && n <= PICTURE_MOST_PARTS) break;
        boxes[bi] = box_union(boxes[bi], boxes[bj]);
        each[bi] = box_cost(boxes[bi], g, cost);
        boxes[bj] = boxes[n - 1];
        each[bj] = each[n - 1];
        --n;
    }
    return n;
}

// The box narrowed to the pixels inside it that differ; a box is never empty,
// as it was cut around a changed cell, but one whose cells changed only where
// another box already drew keeps its size.
PictureBox narrow(const PictureBox& b, const unsigned char* shown, const unsigned char* next, int width) {
    int x0 = b.x + b.width, x1 = b.x - 1, y0 = -1, y1 = -1;
    for (int y = b.y; y < b.y + b.height; ++y) {
        const size_t at = (size_t(y) * size_t(width) + size_t(b.x)) * 3;
        const unsigned char* s = shown + at;
        const unsigned char* t = next + at;
        if (std::memcmp(s, t, size_t(b.width) * 3) == 0) continue;
        if (y0 < 0) y0 = y;
        y1 = y;
        int first = 0;
        while (std::memcmp(s + first * 3, t + first * 3, 3) == 0) ++first;
        int last = b.width - 1;
        while (std::memcmp(s + last * 3, t + last * 3, 3) == 0) --last;
        if (b.x + first < x0) x0 = b.x + first;
        if (b.x + last > x1) x1 = b.x + last;
    }
    if (y0 < 0) return b;
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

int picture_changed_cells(const unsigned char* shown, const unsigned char* next, const PictureGrid& g,
                          unsigned char* changed) {
    const int columns = ceil_div(g.width, g.cell_width);
    const int rows = ceil_div(g.height, g.cell_height);
    std::memset(changed, 0, size_t(columns) * size_t(rows));
    const size_t row_bytes = size_t(g.width) * 3;
    const size_t cell_bytes = size_t(g.cell_width) * 3;
    int count = 0;
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* s = shown + size_t(y) * row_bytes;
        const unsigned char* t = next + size_t(y) * row_bytes;
        if (std::memcmp(s, t, row_bytes) == 0) continue;
        unsigned char* cells = changed + size_t(y / g.cell_height) * size_t(columns);
        for (int c = 0; c < columns; ++c) {
            if (cells[c]) continue;
            const size_t at = size_t(c) * cell_bytes;
            const size_t n = at + cell_bytes <= row_bytes ? cell_bytes : row_bytes - at;
            if (std::memcmp(s + at, t + at, n) != 0) cells[c] = 1, ++count;
        }
    }
    return count;
}

int picture_changed_cells_sampled(const unsigned char* shown, const unsigned char* next, int frame_width,
                                  int frame_height, const PictureGrid& g, int enough, unsigned char* changed) {
    const int columns = ceil_div(g.width, g.cell_width);
    const int rows = ceil_div(g.height, g.cell_height);
    std::memset(changed, 0, size_t(columns) * size_t(rows));
    const size_t row_bytes = size_t(frame_width) * 3;
    int count = 0;
    int64_t done_row = -1, done_cells = -1;  // the frame row and cell row handled last
    int64_t compared = -1;                   // the frame row compared last, and whether it differs
    bool differs = false;
    for (int y = 0; y < g.height; ++y) {
        const int64_t sy = int64_t(y) * frame_height / g.height;
        const int r = y / g.cell_height;
        if (sy == done_row && r == done_cells) continue;  // the row above showed the same frame row
        done_row = sy, done_cells = r;
        const unsigned char* s = shown + size_t(sy) * row_bytes;
        const unsigned char* t = next + size_t(sy) * row_bytes;
        if (sy != compared) compared = sy, differs = std::memcmp(s, t, row_bytes) != 0;
        if (!differs) continue;
        unsigned char* cells = changed + size_t(r) * size_t(columns);
        for (int c = 0; c < columns; ++c) {
            if (cells[c]) continue;
            const int x0 = c * g.cell_width;
            const int x1 = x0 + g.cell_width < g.width ? x0 + g.cell_width - 1 : g.width - 1;
            const size_t s0 = size_t(int64_t(x0) * frame_width / g.width);
            const size_t s1 = size_t(int64_t(x1) * frame_width / g.width);
            if (std::memcmp(s + s0 * 3, t + s0 * 3, (s1 - s0 + 1) * 3) != 0) cells[c] = 1, ++count;
        }
        if (enough > 0 && count >= enough) break;
    }
    return count;
}

PictureBox picture_narrow_sampled(const PictureBox& b, const unsigned char* shown, const unsigned char* next,
                                  int frame_width, int frame_height, const PictureGrid& g) {
    const size_t row_bytes = size_t(frame_width) * 3;
    const int64_t fw = frame_width, w = g.width;
    const int64_t s0 = b.x * fw / w, s1 = (b.x + b.width - 1) * fw / w;
    int x0 = b.x + b.width, x1 = b.x - 1, y0 = -1, y1 = -1;
    for (int y = b.y; y < b.y + b.height; ++y) {
        const int64_t sy = int64_t(y) * frame_height / g.height;
        const unsigned char* s = shown + size_t(sy) * row_bytes;
        const unsigned char* t = next + size_t(sy) * row_bytes;
        if (std::memcmp(s + s0 * 3, t + s0 * 3, size_t(s1 - s0 + 1) * 3) == 0) continue;
        int64_t first = s0, last = s1;
        while (std::memcmp(s + first * 3, t + first * 3, 3) == 0) ++first;
        while (std::memcmp(s + last * 3, t + last * 3, 3) == 0) --last;
        // The picture's columns that show frame columns first to last: x shows x * fw / w.
        int64_t from = (first * w + fw - 1) / fw, to = ((last + 1) * w + fw - 1) / fw - 1;
        if (from < b.x) from = b.x;
        if (to > b.x + b.width - 1) to = b.x + b.width - 1;
        if (from > to) continue;  // a frame column no picture column shows
        if (y0 < 0) y0 = y;
        y1 = y;
        if (from < x0) x0 = int(from);
        if (to > x1) x1 = int(to);
    }
    if (y0 < 0) return b;
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

int picture_cut(const unsigned char* changed, const unsigned char* shown, const unsigned char* next,
                const PictureGrid& g, const PictureCost& cost, int whole_share, PictureBox* boxes) {
    CellBox cells[CUT_MOST_RUNS + 1];
    int n = row_runs(changed, g, cost, cells);
    if (n == 0) return 0;
    n = join_boxes(cells, n, g, cost);
    int64_t parts = 0;
    for (int i = 0; i < n; ++i) parts += box_cost(cells[i], g, cost);
    const CellBox whole = {0, 0, ceil_div(g.width, g.cell_width), ceil_div(g.height, g.cell_height)};
    if (parts * 100 >= box_cost(whole, g, cost) * whole_share) return -1;
    for (int i = 0; i < n; ++i) {
        const int x = cells[i].c0 * g.cell_width;
        const int y = cells[i].r0 * g.cell_height;
        const int x1 = cells[i].c1 * g.cell_width < g.width ? cells[i].c1 * g.cell_width : g.width;
        const int y1 = cells[i].r1 * g.cell_height < g.height ? cells[i].r1 * g.cell_height : g.height;
        boxes[i] = {x, y, x1 - x, y1 - y};
        if (g.exact) boxes[i] = narrow(boxes[i], shown, next, g.width);
    }
    return n;
}
