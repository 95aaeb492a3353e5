// The frame scaler: shows the core's frame at the size of the play screen by
// nearest-neighbour sampling. Every pixel of the result is a copy of one source
// pixel, so no colour is made up. The encoder samples a frame row by row as it
// maps it (sixel_add_sampled), so a frame is never held twice; sixel_scale
// makes the whole scaled picture the same way.
#include <cstring>

#include "platform/platform.h"
#include "sixel/sixel.h"
#include "sixel/sixel_internal.h"

namespace {

constexpr int STRIP = 1024;  // columns whose source offsets are worked out at once

}  // namespace

void sixel_scale_columns(uint32_t* cols, int first, int count, int src_w, int dst_w) {
    for (int i = 0; i < count; ++i) cols[i] = uint32_t(int64_t(first + i) * src_w / dst_w * 3);
}

void sixel_scale_row(const unsigned char* in, const uint32_t* cols, int count, unsigned char* out, bool slack) {
    int i = 0;
    if (slack) {
        // Moving 4 bytes is one load and one store; the 4th byte lands on the next
        // pixel, which is written after it, or on the slack.
        for (; i + 4 <= count; i += 4) {
            std::memcpy(out + i * 3, in + cols[i], 4);
            std::memcpy(out + i * 3 + 3, in + cols[i + 1], 4);
            std::memcpy(out + i * 3 + 6, in + cols[i + 2], 4);
            std::memcpy(out + i * 3 + 9, in + cols[i + 3], 4);
        }
        for (; i < count; ++i) std::memcpy(out + i * 3, in + cols[i], 4);
    } else {
        for (; i < count; ++i) std::memcpy(out + i * 3, in + cols[i], 3);
    }
}

void sixel_scale(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, unsigned char* dst) {
    if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0) return;
    const size_t src_row = size_t(src_w) * 3, dst_row = size_t(dst_w) * 3;
    uint32_t cols[STRIP];
    for (int x0 = 0; x0 < dst_w; x0 += STRIP) {
        int count = dst_w - x0 < STRIP ? dst_w - x0 : STRIP;
        sixel_scale_columns(cols, x0, count, src_w, dst_w);
        int64_t prev_sy = -1;
        for (int y = 0; y < dst_h; ++y) {
            int64_t sy = int64_t(y) * src_h / dst_h;
            unsigned char* out = dst + y * dst_row + size_t(x0) * 3;
            if (sy == prev_sy) {
                std::memcpy(out, out - dst_row, size_t(count) * 3);  // the row above came from the same source row
                continue;
            }
            prev_sy = sy;
            // The strip's last pixel is copied exactly, so nothing lands past it;
            // the source has a row below to read into except at its last row.
            sixel_scale_row(rgb + size_t(sy) * src_row, cols, count - 1, out, sy + 1 < src_h);
            std::memcpy(out + (count - 1) * 3, rgb + size_t(sy) * src_row + cols[count - 1], 3);
        }
    }
}

int sixel_encode_scaled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, ByteBuffer* out) {
    if (!out) return 0;
    *out = ByteBuffer{};
    return sixel_append_scaled(rgb, src_w, src_h, dst_w, dst_h, out);
}

int sixel_append_scaled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, ByteBuffer* out) {
    if (dst_w == src_w && dst_h == src_h) return sixel_add(rgb, src_w, src_h, out);
    return sixel_add_sampled(rgb, src_w, src_h, dst_w, dst_h, out);
}
