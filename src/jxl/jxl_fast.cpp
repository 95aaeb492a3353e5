// SPDX-License-Identifier: GPL-2.0-or-later
// jxl_encode_scaled on libjxl's fast lossless encoder (built from its pinned
// source, cmake/jxl-fast-lossless.cmake). The picture is scaled by the sixel
// path's own scaler into one block, handed to the encoder whole, and its output
// copied into a ByteBuffer so that callers free it as they free a sixel picture.
#include "jxl/jxl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/jxl/enc_fast_lossless.h"
#include "platform/platform.h"

namespace {

// The encoder's effort 2: its palette and run-length modes, at a few ms a picture.
constexpr int JXL_EFFORT = 2;
// Sizes a ByteBuffer can hold, and far beyond any screen.
constexpr int64_t JXL_LARGEST_SIDE = 1 << 14;

}  // namespace

int jxl_encode_scaled(const unsigned char* rgb, int width, int height, int out_width, int out_height,
                      ByteBuffer* out) {
    *out = ByteBuffer{};
    if (!rgb || width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0 ||
        out_width > JXL_LARGEST_SIDE || out_height > JXL_LARGEST_SIDE)
        return 0;
    const size_t row = static_cast<size_t>(out_width) * 3;
    unsigned char* scaled = nullptr;
    const unsigned char* pixels = rgb;
    if (out_width != width || out_height != height) {
        scaled = static_cast<unsigned char*>(plat_malloc(row * static_cast<size_t>(out_height)));
        if (!scaled) return 0;
        sixel_scale(rgb, width, height, out_width, out_height, scaled);
        pixels = scaled;
    }
    unsigned char* encoded = nullptr;
    const size_t length = JxlFastLosslessEncode(pixels, static_cast<size_t>(out_width), row,
                                                static_cast<size_t>(out_height), 3, 8, false, JXL_EFFORT,
                                                &encoded, nullptr, nullptr);
    plat_free(scaled);
    int ok = 0;
    if (encoded && length > 0 && length < UINT32_MAX) {
        out->data = static_cast<unsigned char*>(plat_malloc(length));
        if (out->data) {
            std::memcpy(out->data, encoded, length);
            out->length = static_cast<uint32_t>(length);
            out->capacity = static_cast<uint32_t>(length);
            ok = 1;
        }
    }
    // The encoder's output is its own malloc block.
    std::free(encoded);
    return ok;
}
