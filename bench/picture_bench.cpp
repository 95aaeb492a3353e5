// SPDX-License-Identifier: GPL-2.0-or-later
// A picture as what changed against the whole picture, in one program and on the
// same frames: the door's CPU for each picture (finding the change, cutting it,
// encoding the parts or the whole) and the bytes on the wire as counters. The
// frames are 40 in a row of the real core on the sprites over a still scene and
// on the moving scene, each picture made from the frame after the last.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "core/core.h"
#include "jxl/jxl.h"
#include "picture/picture.h"
#include "picture/picture_screen.h"
#include "sixel/sixel.h"

namespace {

constexpr int PLAY_W = 461, PLAY_H = 360;
constexpr int FRAMES = 40;

using Frames = BenchFrames;

const Frames& sprites_frames() {
    static Frames frames = bench_record_frames(bench_open_sprites_rom(), FRAMES);
    return frames;
}

const Frames& scroll_frames() {
    static Frames frames = bench_record_frames(bench_open_scroll_rom(), FRAMES);
    return frames;
}

// range(0): 0 sixel, 1 JPEG XL; range(1): 1 what changed, 0 whole pictures.
void run(benchmark::State& state, const Frames& frames) {
    if (frames.rgb.empty()) {
        state.SkipWithError("no real core or ROM in the build folder");
        return;
    }
    const PictureTarget target = {state.range(0) ? PICTURE_JXL : PICTURE_SIXEL, 8, 16};
    const bool parts = state.range(1) != 0;
    size_t i = 0, pictures = 0;
    double bytes = 0;
    picture_forget();
    for (auto _ : state) {
        const std::vector<unsigned char>& rgb = frames.rgb[i++ % frames.rgb.size()];
        ByteBuffer out;
        const int made = parts ? picture_append_update(target, rgb.data(), frames.width, frames.height, PLAY_W,
                                                       PLAY_H, 2, 12, &out)
                               : picture_append(target, rgb.data(), frames.width, frames.height, PLAY_W, PLAY_H, 2,
                                                12, &out);
        if (!made) {
            state.SkipWithError("the picture could not be made");
            break;
        }
        bytes += out.length;
        ++pictures;
        byte_buffer_free(&out);
        // The run starts over at the first frame: a picture the caller's screen never had before it.
        if (i % frames.rgb.size() == 0) picture_forget();
    }
    state.counters["bytes_per_picture"] = pictures ? bytes / double(pictures) : 0;
    picture_free_screen();
}

void BM_PictureSprites(benchmark::State& state) { run(state, sprites_frames()); }
void BM_PictureScroll(benchmark::State& state) { run(state, scroll_frames()); }

BENCHMARK(BM_PictureSprites)->ArgsProduct({{0, 1}, {1, 0}})->ArgNames({"jxl", "parts"});
BENCHMARK(BM_PictureScroll)->ArgsProduct({{0, 1}, {1, 0}})->ArgNames({"jxl", "parts"});

}  // namespace
