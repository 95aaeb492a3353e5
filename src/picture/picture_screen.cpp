// SPDX-License-Identifier: GPL-2.0-or-later
// The remembered screen and the updates made against it. The frame each
// picture was made from is kept; a frame whose changed rows span most of it goes
// whole at once, with nothing scaled or compared (a scene that moves everywhere
// costs a row compare more than before). Otherwise the new frame is scaled into a
// block of its own and compared with the block that holds what the caller has
// (scaled from the kept frame only when a whole picture went last); the two
// blocks trade places when parts go, so nothing is copied whole. A whole picture
// is encoded from the frame as before (the same bytes a door without parts
// sends); a part from its box of the scaled picture, as sixel placed at its cell
// (the box starts on one) or as a JPEG XL blob placed at its pixel.
#include "picture/picture_screen.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "jxl/jxl.h"
#include "picture/picture_parts.h"
#include "platform/platform.h"
#include "shell/config.h"

namespace {

// What a part costs beside its pixels, and its pixels, as measured on our ROMs'
// pictures at 461 x 360 (tests/picture, bench/play_bench.py): sixel pays for its
// colour definitions and a run of each colour per band, JPEG XL for its headers
// and codes; sixel's pixels cost several times JPEG XL's.
constexpr PictureCost SIXEL_COST = {300, 70};
constexpr PictureCost JXL_COST = {150, 20};
// Parts go only when their estimate is under this share of the whole picture's.
// The estimate takes every pixel at one price, but what stays out of the parts is
// mostly the cheapest (a plain sky), so a change over half the picture costs as
// much as the whole: the moving scene's parts at 40% to 50% of the sixel
// estimate came to 103% of its whole pictures' bytes.
constexpr int SIXEL_WHOLE_SHARE = 40;
constexpr int JXL_WHOLE_SHARE = 50;

constexpr int SCREEN_HEAD_MAX = 32;

struct Place {
    int format;
    int cell_width, cell_height;
    int width, height;
    int row, column;
};

struct Screen {
    unsigned char* shown = nullptr;  // what the caller has, width x height RGB, once scaled
    unsigned char* next = nullptr;   // the picture being sent, scaled
    unsigned char* part = nullptr;   // one part's pixels, packed
    unsigned char* changed = nullptr;
    unsigned char* frame = nullptr;  // the frame the caller's picture was scaled from
    size_t capacity = 0;        // bytes of each of shown, next and part
    size_t cells = 0;           // bytes of changed
    size_t frame_capacity = 0;  // bytes of frame
    int frame_width = 0, frame_height = 0;
    int shown_scaled = 0;  // shown holds frame scaled; after a whole picture it is scaled when needed
    int remembered = 0;
    Place place = {};
    int last = PICTURE_UPDATE_NONE;
};
Screen screen;

bool same_place(const Place& a, const Place& b) {
    return a.format == b.format && a.cell_width == b.cell_width && a.cell_height == b.cell_height &&
           a.width == b.width && a.height == b.height && a.row == b.row && a.column == b.column;
}

bool grow_block(unsigned char** block, size_t bytes) {
    void* grown = plat_realloc(*block, bytes);
    if (!grown) return false;
    *block = static_cast<unsigned char*>(grown);
    return true;
}

// Room for pictures of place's size; what is remembered is kept, being that size.
bool screen_reserve(const Place& place) {
    const size_t bytes = size_t(place.width) * size_t(place.height) * 3;
    const size_t cells = place.cell_width > 0 && place.cell_height > 0
                             ? size_t((place.width + place.cell_width - 1) / place.cell_width) *
                                   size_t((place.height + place.cell_height - 1) / place.cell_height)
                             : 0;
    if (bytes > screen.capacity) {
        if (!grow_block(&screen.shown, bytes) || !grow_block(&screen.next, bytes) ||
            !grow_block(&screen.part, bytes))
            return false;
        screen.capacity = bytes;
    }
    if (cells > screen.cells) {
        if (!grow_block(&screen.changed, cells)) return false;
        screen.cells = cells;
    }
    return true;
}

bool keep_frame(const unsigned char* rgb, int width, int height) {
    const size_t bytes = size_t(width) * size_t(height) * 3;
    if (bytes > screen.frame_capacity) {
        if (!grow_block(&screen.frame, bytes)) return false;
        screen.frame_capacity = bytes;
    }
    std::memcpy(screen.frame, rgb, bytes);
    screen.frame_width = width;
    screen.frame_height = height;
    return true;
}

// 1 when the frame's changed rows, each from its first to its last changed pixel,
// cover at least half of it: a scene that moves everywhere goes whole without
// being scaled and compared first.
int frame_mostly_changed(const unsigned char* rgb, int width, int height) {
    const size_t row_bytes = size_t(width) * 3;
    uint64_t spans = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* a = screen.frame + size_t(y) * row_bytes;
        const unsigned char* b = rgb + size_t(y) * row_bytes;
        if (std::memcmp(a, b, row_bytes) == 0) continue;
        size_t first = 0, last = row_bytes - 1;
        while (a[first] == b[first]) ++first;
        while (a[last] == b[last]) --last;
        spans += last - first + 1;
    }
    return spans * 2 >= uint64_t{row_bytes} * uint64_t(height);
}

void copy_box(const PictureBox& b, int width) {
    const size_t row_bytes = size_t(b.width) * 3;
    for (int y = 0; y < b.height; ++y)
        std::memcpy(screen.part + size_t(y) * row_bytes,
                    screen.next + ((size_t(b.y) + size_t(y)) * size_t(width) + size_t(b.x)) * 3, row_bytes);
}

int append_part(const Place& p, const PictureBox& b, ByteBuffer* out) {
    copy_box(b, p.width);
    if (p.format == PICTURE_JXL) {
        ByteBuffer jxl;
        if (!jxl_encode_scaled(screen.part, b.width, b.height, b.width, b.height, &jxl)) return 0;
        const int ok = picture_append_jxl_blob(jxl, (p.column - 1) * p.cell_width + b.x,
                                               (p.row - 1) * p.cell_height + b.y, out);
        byte_buffer_free(&jxl);
        return ok;
    }
    char head[SCREEN_HEAD_MAX];
    const int n = std::snprintf(head, sizeof head, "\x1b[%d;%dH", p.row + b.y / p.cell_height,
                                p.column + b.x / p.cell_width);
    return byte_buffer_append(out, head, size_t(n)) && sixel_append_part(screen.part, b.width, b.height, out);
}

// The update as parts: 1 with them added (none when nothing changed) and their
// count in *count, 0 when one could not be made, -1 when the picture should go
// whole instead.
int append_parts(const Place& p, ByteBuffer* out, int* count) {
    const PictureGrid grid = {p.width, p.height, p.cell_width, p.cell_height, p.format == PICTURE_JXL};
    *count = 0;
    if (picture_changed_cells(screen.shown, screen.next, grid, screen.changed) == 0) return 1;
    PictureBox boxes[PICTURE_MOST_PARTS];
    const int n = picture_cut(screen.changed, screen.shown, screen.next, grid,
                              p.format == PICTURE_JXL ? JXL_COST : SIXEL_COST,
                              p.format == PICTURE_JXL ? JXL_WHOLE_SHARE : SIXEL_WHOLE_SHARE, boxes);
    if (n < 0) return -1;
    for (int i = 0; i < n; ++i)
        if (!append_part(p, boxes[i], out)) return 0;
    *count = n;
    return 1;
}

void undo(ByteBuffer* out, uint32_t old_length) {
    if (old_length == 0) byte_buffer_free(out);
    else out->length = old_length;
}

}  // namespace

void picture_forget() { screen.remembered = 0; }

int picture_append_update(const PictureTarget& target, const unsigned char* rgb, int width, int height,
                          int out_width, int out_height, int row, int column, ByteBuffer* out) {
    const uint32_t old_length = out->length;
    const Place place = {target.format, target.cell_width, target.cell_height, out_width, out_height, row, column};
    // Parts need the caller's cells.
    int compare = config().parts && place.cell_width > 0 && place.cell_height > 0 && screen.remembered &&
                  same_place(place, screen.place) &&
                  width == screen.frame_width && height == screen.frame_height;
    screen.remembered = 0;
    if (!rgb || width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0 || !screen_reserve(place)) {
        undo(out, old_length);
        return 0;
    }
    compare = compare && !frame_mostly_changed(rgb, width, height);
    int parts = 0;
    int made = -1;
    if (compare) {
        if (!screen.shown_scaled) sixel_scale(screen.frame, width, height, out_width, out_height, screen.shown);
        screen.shown_scaled = 1;
        sixel_scale(rgb, width, height, out_width, out_height, screen.next);
        made = append_parts(place, out, &parts);
    }
    if (made == 0 || !keep_frame(rgb, width, height)) {
        undo(out, old_length);
        return 0;
    }
    if (made < 0) {
        if (!picture_append(target, rgb, width, height, out_width, out_height, row, column, out)) return 0;
        screen.last = PICTURE_UPDATE_WHOLE;
        // What the caller has is the frame now; scaled only if the next picture is compared.
        screen.shown_scaled = 0;
    } else {
        screen.last = parts ? PICTURE_UPDATE_PARTS : PICTURE_UPDATE_NONE;
        unsigned char* was = screen.shown;
        screen.shown = screen.next;
        screen.next = was;
    }
    screen.place = place;
    screen.remembered = 1;
    return 1;
}

int picture_last_update() { return screen.last; }

void picture_free_screen() {
    plat_free(screen.shown);
    plat_free(screen.next);
    plat_free(screen.part);
    plat_free(screen.changed);
    plat_free(screen.frame);
    screen = Screen{};
}
