// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the moving scene (the scrolling test ROM on the real core, every
// frame different) in both formats: the time to scale and encode one, and its
// bytes on the wire, the drawing command around it included. Twenty frames in a
// row are taken from the core and encoded in turn, as the play loop would.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "core/core.h"
#include "jxl/jxl.h"
#include "play/picture.h"
#include "sixel/sixel.h"

namespace {

constexpr int PLAY_W = 461, PLAY_H = 360;
constexpr int FRAMES = 20;

struct Frames {
    int width = 0, height = 0;
    std::vector<std::vector<unsigned char>> rgb;
};

// Twenty frames of the scene a second into the game; empty when the core or the ROM is missing.
const Frames& scroll_frames() {
    static const Frames frames = [] {
        Frames f;
        Core* core = bench_open_rom("Tolvane_Scroll.nes");
        if (!core) return f;
        for (int i = 0; i < 60; ++i) core_run_frame(core);
        for (int i = 0; i < FRAMES; ++i) {
            core_run_frame(core);
            unsigned w = 0, h = 0;
            const unsigned char* pixels = core_get_frame(core, &w, &h);
            if (!pixels) break;
            f.width = int(w), f.height = int(h);
            f.rgb.emplace_back(pixels, pixels + size_t(w) * h * 3);
        }
        core_close(core);
        return f;
    }();
    return frames;
}

// Encodes the frames in turn; counts the mean bytes a picture.
template <typename Encode>
void frames_bench(benchmark::State& state, Encode encode) {
    const Frames& f = scroll_frames();
    if (f.rgb.size() != FRAMES) {
        state.SkipWithError("no scrolling test ROM or core in the build folder");
        return;
    }
    uint64_t bytes = 0, pictures = 0;
    size_t i = 0;
    for (auto _ : state) {
        ByteBuffer out;
        if (!encode(f.rgb[i].data(), f.width, f.height, &out)) {
            state.SkipWithError("encoding failed");
            return;
        }
        bytes += out.length;
        ++pictures;
        byte_buffer_free(&out);
        i = (i + 1) % f.rgb.size();
    }
    state.counters["bytes"] = double(bytes) / double(pictures ? pictures : 1);
}

void BM_ScrollFrameJxlCodestream(benchmark::State& state) {
    frames_bench(state, [](const unsigned char* rgb, int w, int h, ByteBuffer* out) {
        return jxl_encode_scaled(rgb, w, h, PLAY_W, PLAY_H, out);
    });
}
BENCHMARK(BM_ScrollFrameJxlCodestream)->Unit(benchmark::kMillisecond);

void BM_ScrollFrameJxlOnTheWire(benchmark::State& state) {
    frames_bench(state, [](const unsigned char* rgb, int w, int h, ByteBuffer* out) {
        return picture_encode({PICTURE_JXL, 8, 16}, rgb, w, h, PLAY_W, PLAY_H, 2, 12, out);
    });
}
BENCHMARK(BM_ScrollFrameJxlOnTheWire)->Unit(benchmark::kMillisecond);

void BM_ScrollFrameSixelOnTheWire(benchmark::State& state) {
    sixel_reset_registers();
    frames_bench(state, [](const unsigned char* rgb, int w, int h, ByteBuffer* out) {
        return picture_encode({PICTURE_SIXEL, 0, 0}, rgb, w, h, PLAY_W, PLAY_H, 2, 12, out);
    });
}
BENCHMARK(BM_ScrollFrameSixelOnTheWire)->Unit(benchmark::kMillisecond);

}  // namespace
