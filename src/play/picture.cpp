// SPDX-License-Identifier: GPL-2.0-or-later
// The picture format chosen per terminal, and the bytes of one picture in it. A
// sixel picture is drawn at the cursor, so a cursor move goes before it. A JPEG XL
// picture goes inside SyncTERM's "draw a JPEG XL blob" command, which places it by
// pixels: the cell's pixel position is the cell's row and column less one, times
// the cell size. The codestream is base64-encoded straight into the output block.
#include "play/picture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "jxl/jxl.h"
#include "platform/platform.h"
#include "shell/config.h"

namespace {

// SyncTERM's usual cell (its 80 x 25 screen is 640 x 400 pixels).
constexpr int PICTURE_CELL_WIDTH = 8;
constexpr int PICTURE_CELL_HEIGHT = 16;
constexpr char PICTURE_BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The command's text before the base64, with the pixel position; ends "ESC \".
constexpr char PICTURE_JXL_HEAD[] = "\x1b_SyncTERM:C;DrawJXLBlob;DX=%d;DY=%d;";
constexpr char PICTURE_JXL_TAIL[] = "\x1b\\";
constexpr size_t PICTURE_HEAD_MAX = 64;

// RFC 4648 base64, standard alphabet, '=' padding, no line breaks; returns the length.
size_t picture_base64(const unsigned char* in, size_t n, unsigned char* out) {
    unsigned char* p = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        *p++ = PICTURE_BASE64[v >> 18];
        *p++ = PICTURE_BASE64[(v >> 12) & 63];
        *p++ = PICTURE_BASE64[(v >> 6) & 63];
        *p++ = PICTURE_BASE64[v & 63];
    }
    if (i < n) {
        const uint32_t v = uint32_t{in[i]} << 16 | (i + 1 < n ? uint32_t{in[i + 1]} << 8 : 0);
        *p++ = PICTURE_BASE64[v >> 18];
        *p++ = PICTURE_BASE64[(v >> 12) & 63];
        *p++ = i + 1 < n ? PICTURE_BASE64[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    return static_cast<size_t>(p - out);
}

// A block of exactly head + body + tail bytes, the head and tail copied in; nullptr
// when memory runs out. The body is left for the caller to fill.
unsigned char* picture_frame(const char* head, size_t head_length, size_t body_length, const char* tail,
                             ByteBuffer* out) {
    const uint64_t total = uint64_t{head_length} + body_length + std::strlen(tail);
    if (total >= UINT32_MAX) return nullptr;
    auto* block = static_cast<unsigned char*>(plat_malloc(static_cast<size_t>(total)));
    if (!block) return nullptr;
    std::memcpy(block, head, head_length);
    std::memcpy(block + head_length + body_length, tail, std::strlen(tail));
    out->data = block;
    out->length = static_cast<uint32_t>(total);
    out->capacity = static_cast<uint32_t>(total);
    return block + head_length;
}

int picture_encode_sixel(const unsigned char* rgb, int width, int height, int out_width, int out_height, int row,
                         int column, ByteBuffer* out) {
    ByteBuffer sixel;
    if (!sixel_encode_scaled(rgb, width, height, out_width, out_height, &sixel)) return 0;
    char head[PICTURE_HEAD_MAX];
    const int head_length = std::snprintf(head, sizeof head, "\x1b[%d;%dH", row, column);
    unsigned char* body = picture_frame(head, static_cast<size_t>(head_length), sixel.length, "", out);
    if (body) std::memcpy(body, sixel.data, sixel.length);
    byte_buffer_free(&sixel);
    return body != nullptr;
}

int picture_encode_jxl(const PictureTarget& target, const unsigned char* rgb, int width, int height, int out_width,
                       int out_height, int row, int column, ByteBuffer* out) {
    ByteBuffer jxl;
    if (!jxl_encode_scaled(rgb, width, height, out_width, out_height, &jxl)) return 0;
    char head[PICTURE_HEAD_MAX];
    const int head_length = std::snprintf(head, sizeof head, PICTURE_JXL_HEAD, (column - 1) * target.cell_width,
                                          (row - 1) * target.cell_height);
    const size_t body_length = (size_t{jxl.length} + 2) / 3 * 4;
    unsigned char* body = picture_frame(head, static_cast<size_t>(head_length), body_length, PICTURE_JXL_TAIL, out);
    if (body) picture_base64(jxl.data, jxl.length, body);
    byte_buffer_free(&jxl);
    return body != nullptr;
}

}  // namespace

PictureTarget picture_target(int setting, const TermInfo& terminal) {
    PictureTarget sixel = {PICTURE_SIXEL, 0, 0};
    if (setting == VIDEO_FORMAT_SIXEL || terminal.jxl == 0) return sixel;
    const int cell_told = terminal.cell_width > 0 && terminal.cell_height > 0;
    if (setting == VIDEO_FORMAT_AUTO && (terminal.jxl != 1 || !cell_told)) return sixel;
    // Forced: a terminal that named itself is taken at its word; a silent one may be a SyncTERM.
    if (setting == VIDEO_FORMAT_JXL && terminal.answered && terminal.jxl != 1 && !term_may_draw_jxl(terminal))
        return sixel;
    if (!cell_told) return {PICTURE_JXL, PICTURE_CELL_WIDTH, PICTURE_CELL_HEIGHT};
    return {PICTURE_JXL, terminal.cell_width, terminal.cell_height};
}

PictureTarget picture_target_now() { return picture_target(config().format, term_info()); }

const char* picture_format_name(int format) { return format == PICTURE_JXL ? "jxl" : "sixel"; }

int picture_encode(const PictureTarget& target, const unsigned char* rgb, int width, int height, int out_width,
                   int out_height, int row, int column, ByteBuffer* out) {
    *out = ByteBuffer{};
    if (target.format == PICTURE_JXL)
        return picture_encode_jxl(target, rgb, width, height, out_width, out_height, row, column, out);
    return picture_encode_sixel(rgb, width, height, out_width, out_height, row, column, out);
}
