// SPDX-License-Identifier: GPL-2.0-or-later
// What changed between the picture the caller's screen shows and the next one,
// and how that change is cut into boxes that are drawn on their own over the
// rest. Pure functions over two RGB pictures of one size: the picture module
// decides with them whether a picture goes whole or as parts.
#pragma once

// A part in picture pixels: its top-left corner and its size.
struct PictureBox {
    int x, y;
    int width, height;
};

// What one part costs on the wire, roughly: bytes that any part pays (its
// placing, header, colours) and bytes per thousand of its pixels. The cutter
// joins two boxes when one box over both costs less than the two apart.
struct PictureCost {
    int part_bytes;
    int pixel_millibytes;
};

// The grid the change is found on and the parts are aligned to: cells of
// cell_width x cell_height pixels from the picture's top-left corner (the
// caller's character cells, since the picture starts on a cell). Parts start on
// cell boundaries and are whole cells wide and high except where the picture
// ends. With exact, each part is then narrowed to the changed pixels inside it
// (for a format placed by pixels).
struct PictureGrid {
    int width, height;  // the picture's
    int cell_width, cell_height;
    int exact;
};

// The most parts a picture is cut into; a change that needs more goes whole.
inline constexpr int PICTURE_MOST_PARTS = 16;

// Sets changed[row * columns + column] to 1 for each cell of the grid where the
// two pictures (grid.width x grid.height packed RGB) differ and 0 elsewhere,
// with columns = ceil(width / cell_width) and rows = ceil(height / cell_height);
// changed holds columns * rows bytes. The count of changed cells.
int picture_changed_cells(const unsigned char* shown, const unsigned char* next, const PictureGrid& grid,
                          unsigned char* changed);

// The same for pictures scaled from frames of frame_width x frame_height (packed
// RGB) to grid.width x grid.height by sixel_scale's rule, comparing the frames
// themselves: a cell changed where one of its pixels shows a frame pixel that
// differs. No scaled picture is made. With enough above 0 it stops once that many
// cells have changed (the rest of changed then says nothing).
int picture_changed_cells_sampled(const unsigned char* shown, const unsigned char* next, int frame_width,
                                  int frame_height, const PictureGrid& grid, int enough, unsigned char* changed);
// A box of such pictures narrowed to the pixels inside it that differ (the box
// itself when none does).
PictureBox picture_narrow_sampled(const PictureBox& box, const unsigned char* shown, const unsigned char* next,
                                  int frame_width, int frame_height, const PictureGrid& grid);

// Cuts the changed cells into at most PICTURE_MOST_PARTS boxes that together
// cover every changed pixel, joining boxes where cost says one costs less than
// two. With exact, shown and next narrow each box to its changed pixels (they
// may be null otherwise). The count of boxes in boxes (0 when nothing changed),
// or -1 when the parts would cost at least whole_share percent of the whole
// picture by cost: the picture should go whole.
int picture_cut(const unsigned char* changed, const unsigned char* shown, const unsigned char* next,
                const PictureGrid& grid, const PictureCost& cost, int whole_share, PictureBox* boxes);
