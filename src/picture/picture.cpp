// SPDX-License-Identifier: GPL-2.0-or-later
// The picture format chosen per terminal, and the bytes of one picture in it. A
// sixel picture is drawn at the cursor, so a cursor move goes before it. A JPEG XL
// picture goes inside SyncTERM's "draw a JPEG XL blob" command, which places it by
// pixels: the cell's pixel position is the cell's row and column less one, times
// the cell size. Either way the picture is added after bytes the caller already
// holds (its query goes in the same write).
#include "picture/picture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/base64.h"
#include "jxl/jxl.h"
#include "picture/picture_room.h"
#include "shell/config.h"

namespace {

// The command's text before the base64, with the pixel position; ends "ESC \".
constexpr char PICTURE_JXL_HEAD[] = "\x1b_SyncTERM:C;DrawJXLBlob;DX=%d;DY=%d;";
constexpr char PICTURE_JXL_TAIL[] = "\x1b\\";
constexpr size_t PICTURE_HEAD_MAX = 64;

// Base64 of a whole codestream is made a slice at a time on the stack.
constexpr size_t PICTURE_BASE64_SLICE = 3 * 1024;

// Back to the old bytes after a failure, as sixel_append_scaled leaves a buffer.
int picture_undo(ByteBuffer* out, uint32_t old_length) {
    if (old_length == 0) {
        byte_buffer_free(out);
    } else {
        out->length = old_length;
    }
    return 0;
}

int picture_append_sixel(const unsigned char* rgb, int width, int height, int out_width, int out_height, int row,
                         int column, ByteBuffer* out) {
    const uint32_t old_length = out->length;
    char head[PICTURE_HEAD_MAX];
    const int head_length = std::snprintf(head, sizeof head, "\x1b[%d;%dH", row, column);
    if (!byte_buffer_append(out, head, static_cast<size_t>(head_length)) ||
        !sixel_append_scaled(rgb, width, height, out_width, out_height, out))
        return picture_undo(out, old_length);
    return 1;
}

int picture_append_jxl(const PictureTarget& target, const unsigned char* rgb, int width, int height, int out_width,
                       int out_height, int row, int column, ByteBuffer* out) {
    ByteBuffer jxl;
    if (!jxl_encode_scaled(rgb, width, height, out_width, out_height, &jxl)) return picture_undo(out, out->length);
    const int ok = picture_append_jxl_blob(jxl, (column - 1) * target.cell_width, (row - 1) * target.cell_height, out);
    byte_buffer_free(&jxl);
    return ok;
}

}  // namespace

int picture_append_jxl_blob(const ByteBuffer& codestream, int x, int y, ByteBuffer* out) {
    const uint32_t old_length = out->length;
    char head[PICTURE_HEAD_MAX];
    const int head_length = std::snprintf(head, sizeof head, PICTURE_JXL_HEAD, x, y);
    int ok = byte_buffer_append(out, head, static_cast<size_t>(head_length));
    for (size_t at = 0; ok && at < codestream.length; at += PICTURE_BASE64_SLICE) {
        char text[base64_length(PICTURE_BASE64_SLICE)];
        const size_t n = codestream.length - at < PICTURE_BASE64_SLICE ? codestream.length - at : PICTURE_BASE64_SLICE;
        ok = byte_buffer_append(out, text, base64_encode(codestream.data + at, n, text));
    }
    ok = ok && byte_buffer_append(out, PICTURE_JXL_TAIL, sizeof PICTURE_JXL_TAIL - 1);
    return ok ? 1 : picture_undo(out, old_length);
}

PictureTarget picture_target(int setting, const TermInfo& terminal) {
    const int cell_told = terminal.cell_width > 0 && terminal.cell_height > 0;
    const PictureCell cell = picture_cell(terminal);
    // Sixel parts of a picture are placed on the caller's cells: only where the
    // terminal told their size (a guess would put them beside their places).
    PictureTarget sixel = {PICTURE_SIXEL, 0, 0};
    if (cell_told) sixel = {PICTURE_SIXEL, terminal.cell_width, terminal.cell_height};
    if (setting == VIDEO_FORMAT_SIXEL || terminal.jxl == 0) return sixel;
    if (setting == VIDEO_FORMAT_AUTO && (terminal.jxl != 1 || !cell_told)) return sixel;
    // Forced: a terminal that named itself is taken at its word; a silent one may be a SyncTERM.
    if (setting == VIDEO_FORMAT_JXL && terminal.answered && terminal.jxl != 1 && !term_may_draw_jxl(terminal))
        return sixel;
    return {PICTURE_JXL, cell.width, cell.height};
}

PictureTarget picture_target_now() { return picture_target(config().format, term_info()); }

const char* picture_format_name(int format) { return format == PICTURE_JXL ? "jxl" : "sixel"; }

int picture_append(const PictureTarget& target, const unsigned char* rgb, int width, int height, int out_width,
                   int out_height, int row, int column, ByteBuffer* out) {
    if (target.format == PICTURE_JXL)
        return picture_append_jxl(target, rgb, width, height, out_width, out_height, row, column, out);
    return picture_append_sixel(rgb, width, height, out_width, out_height, row, column, out);
}
