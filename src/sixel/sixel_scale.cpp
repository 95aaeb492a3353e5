// The frame scaler: resizes the core's frame to the size the play screen shows by
// nearest-neighbour sampling and hands it to the sixel encoder. Every pixel of the
// result is a copy of one source pixel, so no colour is made up.
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "sixel/sixel.h"

namespace {

constexpr int STRIP = 1024;  // columns whose source offsets are worked out at once

// Fills columns x0 to x1 - 1 of every destination row; cols holds their source
// byte offsets within a row.
void scale_strip(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, unsigned char* dst,
                 int x0, int x1, const uint32_t* cols) {
    const size_t src_row = size_t(src_w) * 3, dst_row = size_t(dst_w) * 3;
    int64_t prev_sy = -1;
    for (int y = 0; y < dst_h; ++y) {
        int64_t sy = int64_t(y) * src_h / dst_h;
        unsigned char* out = dst + y * dst_row + size_t(x0) * 3;
        if (sy == prev_sy) {
            // The row above came from the same source row.
            std::memcpy(out, out - dst_row, size_t(x1 - x0) * 3);
            continue;
        }
        prev_sy = sy;
        const unsigned char* in = rgb + size_t(sy) * src_row;
        int n = x1 - x0 - 1;
        if (sy + 1 < src_h) {
            // Moving 4 bytes is one load and one store; the 4th byte lands on the next
            // pixel, which is written after it, and the source has a row below to read.
            int i = 0;
            for (; i + 4 <= n; i += 4) {
                std::memcpy(out + i * 3, in + cols[i], 4);
                std::memcpy(out + i * 3 + 3, in + cols[i + 1], 4);
                std::memcpy(out + i * 3 + 6, in + cols[i + 2], 4);
                std::memcpy(out + i * 3 + 9, in + cols[i + 3], 4);
            }
            for (; i < n; ++i) std::memcpy(out + i * 3, in + cols[i], 4);
        } else {
            for (int i = 0; i < n; ++i) std::memcpy(out + i * 3, in + cols[i], 3);
        }
        std::memcpy(out + n * 3, in + cols[n], 3);
    }
}

}  // namespace

void sixel_scale(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, unsigned char* dst) {
    if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0) return;
    uint32_t cols[STRIP];
    for (int x0 = 0; x0 < dst_w; x0 += STRIP) {
        int x1 = dst_w - x0 < STRIP ? dst_w : x0 + STRIP;
        for (int x = x0; x < x1; ++x) cols[x - x0] = uint32_t(int64_t(x) * src_w / dst_w * 3);
        scale_strip(rgb, src_w, src_h, dst_w, dst_h, dst, x0, x1, cols);
    }
}

int sixel_encode_scaled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, ByteBuffer* out) {
    if (dst_w == src_w && dst_h == src_h) return sixel_encode(rgb, src_w, src_h, out);
    if (dst_w < 0 || dst_h < 0) return 0;
    bool fill = dst_w > 0 && dst_h > 0;
    // Nothing to sample from: a picture cannot be made.
    if (fill && (src_w <= 0 || src_h <= 0 || !rgb)) return 0;
    uint64_t bytes = uint64_t(dst_w) * uint64_t(dst_h) * 3;
    if (bytes > SIZE_MAX) return 0;
    auto* scaled = static_cast<unsigned char*>(plat_malloc(bytes ? size_t(bytes) : 1));
    if (!scaled) return 0;
    if (fill) sixel_scale(rgb, src_w, src_h, dst_w, dst_h, scaled);
    int ok = sixel_encode(scaled, dst_w, dst_h, out);
    plat_free(scaled);
    return ok;
}
