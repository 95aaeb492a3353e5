// SPDX-License-Identifier: GPL-2.0-or-later
// The remembered screen and the updates made against it. What the caller has is
// kept as the frame its picture was scaled from (the picture is that frame
// scaled, so nothing is lost); a new frame is compared with it directly, cell by
// cell of the scaled picture, through the scaler's rule, so nothing is scaled for
// a picture that goes whole. A whole picture is encoded from the frame as before
// (the same bytes a door without parts sends); a part is sampled from the new
// frame into a block of its own and goes as sixel placed at its cell (the box
// starts on one) or as a JPEG XL blob placed at its pixel.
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
// much as the whole: with parts let go up to 50% of the estimate, the moving
// scene's sixel parts came to 103% of its whole pictures' bytes, and up to 70%,
// its JPEG XL parts to 145%.
constexpr int SIXEL_WHOLE_SHARE = 40;
constexpr int JXL_WHOLE_SHARE = 50;

// A picture that changed too much for parts is most likely followed by more of
// its kind (a scene moving everywhere): so many pictures after it go whole without
// being compared, and only the last of them is kept to compare the next with.
constexpr int WHOLE_RUN = 7;

constexpr int SCREEN_HEAD_MAX = 32;

struct Place {
    int format;
    int cell_width, cell_height;
    int width, height;
    int row, column;
};

struct Screen {
    unsigned char* frame = nullptr;    // the frame the caller's picture was scaled from
    unsigned char* part = nullptr;     // one part's pixels, packed
    unsigned char* changed = nullptr;  // the change's cells
    size_t frame_capacity = 0;         // bytes of each block
    size_t part_capacity = 0;
    size_t cells = 0;
    int frame_width = 0, frame_height = 0;
    int remembered = 0;
    int whole_run = 0;  // pictures still to go whole without being compared
    size_t whole_bytes = 0;  // what the last whole picture here came to; 0 before one
    Place place = {};
    int last = PICTURE_UPDATE_NONE;
};
Screen screen;

bool same_place(const Place& a, const Place& b) {
    return a.format == b.format && a.cell_width == b.cell_width && a.cell_height == b.cell_height &&
           a.width == b.width && a.height == b.height && a.row == b.row && a.column == b.column;
}

bool grow_block(unsigned char** block, size_t* capacity, size_t bytes) {
    if (bytes <= *capacity) return true;
    void* grown = plat_realloc(*block, bytes);
    if (!grown) return false;
    *block = static_cast<unsigned char*>(grown);
    *capacity = bytes;
    return true;
}

// Room for the parts of pictures of place's size and their cells.
bool screen_reserve(const Place& place) {
    const size_t cells = place.cell_width > 0 && place.cell_height > 0
                             ? size_t((place.width + place.cell_width - 1) / place.cell_width) *
                                   size_t((place.height + place.cell_height - 1) / place.cell_height)
                             : 0;
    return grow_block(&screen.part, &screen.part_capacity, size_t(place.width) * size_t(place.height) * 3) &&
           grow_block(&screen.changed, &screen.cells, cells);
}

bool keep_frame(const unsigned char* rgb, int width, int height) {
    const size_t bytes = size_t(width) * size_t(height) * 3;
    if (!grow_block(&screen.frame, &screen.frame_capacity, bytes)) return false;
    std::memcpy(screen.frame, rgb, bytes);
    screen.frame_width = width;
    screen.frame_height = height;
    return true;
}

// The box's pixels of the frame scaled to the picture, by sixel_scale's rule.
void sample_box(const PictureBox& b, const unsigned char* rgb, int width, int height, const Place& p) {
    unsigned char* out = screen.part;
    for (int y = b.y; y < b.y + b.height; ++y) {
        const unsigned char* row = rgb + size_t(int64_t(y) * height / p.height) * size_t(width) * 3;
        for (int x = b.x; x < b.x + b.width; ++x, out += 3)
            std::memcpy(out, row + size_t(int64_t(x) * width / p.width) * 3, 3);
    }
}

int append_part(const Place& p, const PictureBox& b, const unsigned char* rgb, int width, int height,
                ByteBuffer* out) {
    sample_box(b, rgb, width, height, p);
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

// The update from the remembered frame to rgb as parts: 1 with them added (none
// when nothing changed) and their count in *count, 0 when one could not be
// made, -1 when the picture should go whole instead. *spread is 1 when the change
// covers a quarter of the cells or more.
int append_parts(const Place& p, const unsigned char* rgb, int width, int height, ByteBuffer* out, int* count,
                 int* spread) {
    const PictureGrid grid = {p.width, p.height, p.cell_width, p.cell_height, 0};
    const PictureCost& cost = p.format == PICTURE_JXL ? JXL_COST : SIXEL_COST;
    const int share = p.format == PICTURE_JXL ? JXL_WHOLE_SHARE : SIXEL_WHOLE_SHARE;
    // Changed cells whose pixels alone cost the whole picture's share: no cut pays,
    // and the finder need look no further.
    const int64_t whole = cost.part_bytes + int64_t(p.width) * p.height * cost.pixel_millibytes / 1000;
    const int64_t cell = int64_t(p.cell_width) * p.cell_height * cost.pixel_millibytes;
    const int enough = int((whole * share * 10 + cell - 1) / cell);
    *count = 0;
    const int changed = picture_changed_cells_sampled(screen.frame, rgb, width, height, grid, enough, screen.changed);
    const int64_t cells = int64_t((p.width + p.cell_width - 1) / p.cell_width) *
                          ((p.height + p.cell_height - 1) / p.cell_height);
    *spread = int64_t(changed) * 4 >= cells;
    if (changed == 0) return 1;
    if (changed >= enough) return -1;
    PictureBox boxes[PICTURE_MOST_PARTS];
    const int n = picture_cut(screen.changed, nullptr, nullptr, grid, cost, share, boxes);
    if (n < 0) return -1;
    for (int i = 0; i < n; ++i) {
        // JPEG XL places by pixels: only the pixels that changed go.
        if (p.format == PICTURE_JXL) boxes[i] = picture_narrow_sampled(boxes[i], screen.frame, rgb, width, height, grid);
        if (!append_part(p, boxes[i], rgb, width, height, out)) return 0;
    }
    *count = n;
    return 1;
}

void undo(ByteBuffer* out, uint32_t old_length) {
    if (old_length == 0) byte_buffer_free(out);
    else out->length = old_length;
}

}  // namespace

void picture_forget() {
    screen.remembered = 0;
    screen.whole_run = 0;
}

int picture_append_update(const PictureTarget& target, const unsigned char* rgb, int width, int height,
                          int out_width, int out_height, int row, int column, ByteBuffer* out) {
    const uint32_t old_length = out->length;
    const Place place = {target.format, target.cell_width, target.cell_height, out_width, out_height, row, column};
    // Parts need the caller's cells.
    const int may_compare = config().parts && place.cell_width > 0 && place.cell_height > 0 &&
                            same_place(place, screen.place) && width == screen.frame_width &&
                            height == screen.frame_height;
    int compare = may_compare && screen.remembered;
    int keep = 1;
    if (may_compare && screen.whole_run > 0) {
        --screen.whole_run;
        compare = 0;
        keep = screen.whole_run == 0;
    }
    screen.remembered = 0;
    if (!rgb || width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0 || !screen_reserve(place)) {
        undo(out, old_length);
        return 0;
    }
    int parts = 0;
    int spread = 0;
    int made = compare ? append_parts(place, rgb, width, height, out, &parts, &spread) : -1;
    if (made == 0 || (keep && !keep_frame(rgb, width, height))) {
        undo(out, old_length);
        return 0;
    }
    // Parts that came to as much as the last whole picture did are not worth it:
    // the estimate takes every pixel at one price, but a whole picture may cost far
    // less (a scaled-up scene of repeated tiles, which JPEG XL copies; a still scene
    // so plain that the whole of it is smaller than a part's headers), so the whole
    // picture goes instead. Only a change spread over the picture makes the next few
    // go whole uncompared, as a change the finder gave up on does.
    const int dearer = made > 0 && parts > 0 && screen.whole_bytes > 0 && out->length - old_length >= screen.whole_bytes;
    if (dearer) {
        out->length = old_length;
        made = -1;
    }
    if (compare && made < 0 && (!dearer || spread)) screen.whole_run = WHOLE_RUN;
    if (made < 0) {
        const uint32_t whole_from = out->length;
        if (!picture_append(target, rgb, width, height, out_width, out_height, row, column, out)) return 0;
        screen.whole_bytes = out->length - whole_from;
        screen.last = PICTURE_UPDATE_WHOLE;
    } else {
        screen.last = parts ? PICTURE_UPDATE_PARTS : PICTURE_UPDATE_NONE;
    }
    screen.place = place;
    screen.remembered = keep;
    return 1;
}

int picture_last_update() { return screen.last; }

void picture_free_screen() {
    plat_free(screen.frame);
    plat_free(screen.part);
    plat_free(screen.changed);
    screen = Screen{};
}
