// SPDX-License-Identifier: GPL-2.0-or-later
// The JPEG XL encoder on the moving scene, against the sixel encoder on the same
// pictures: encode time, and bytes on the wire as counters (the codestream in
// base64 inside SyncTERM's DrawJXLBlob APC, the sixel picture as it is). The
// frames come from the real core running our scrolling test ROM, and from a
// made-up scene of 8 colours scrolled one pixel a picture. A last benchmark has
// libjxl's djxl, the caller's decoder, decode one of our pictures on one thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/core.h"
#include "jxl/jxl.h"
#include "jxl/jxl_pictures.h"
#include "sixel/sixel.h"
#include "support/test_support.h"

namespace {

constexpr int PLAY_W = 461, PLAY_H = 360;
constexpr int FRAMES = 20;

using Frames = BenchFrames;

// Twenty consecutive frames of the scrolling ROM on the real core; empty when the
// core or the ROM is missing.
const Frames& scroll_rom_frames() {
    static Frames frames = bench_record_frames(bench_open_scroll_rom(), FRAMES);
    return frames;
}

const Frames& synthetic_frames() {
    static Frames frames = [] {
        Frames f;
        for (int i = 0; i < FRAMES; ++i) {
            Picture pic = scrolling_scene(i);
            f.width = pic.width;
            f.height = pic.height;
            f.rgb.push_back(pic.rgb);
        }
        return f;
    }();
    return frames;
}

// What SyncTERM is sent for a codestream of n bytes: ESC _ SyncTERM:C;DrawJXLBlob;
// DX=..;DY=..; the base64, ESC backslash (two-digit places, as the door's are).
double wire_bytes(size_t n) { return double(sizeof "\x1b_SyncTERM:C;DrawJXLBlob;DX=10;DY=10;" - 1 + (n + 2) / 3 * 4 + 2); }

// The frames' average codestream and sixel sizes, once, outside the timing.
void count_bytes(benchmark::State& state, const Frames& frames) {
    double jxl = 0, wire = 0, sixel = 0;
    for (const auto& rgb : frames.rgb) {
        ByteBuffer out;
        if (jxl_encode_scaled(rgb.data(), frames.width, frames.height, PLAY_W, PLAY_H, &out)) {
            jxl += out.length;
            wire += wire_bytes(out.length);
        }
        byte_buffer_free(&out);
        if (sixel_encode_scaled(rgb.data(), frames.width, frames.height, PLAY_W, PLAY_H, &out)) sixel += out.length;
        byte_buffer_free(&out);
    }
    double n = double(frames.rgb.size());
    state.counters["jxl_bytes"] = jxl / n;
    state.counters["jxl_wire_bytes"] = wire / n;
    state.counters["sixel_bytes"] = sixel / n;
    state.counters["share_of_sixel_pct"] = sixel > 0 ? 100.0 * wire / sixel : 0;
}

using ScaledEncoder = int (*)(const unsigned char*, int, int, int, int, ByteBuffer*);

// Times one encoder over the frames, a frame a round. 0 when there are no frames.
int time_encoder(benchmark::State& state, const Frames& frames, ScaledEncoder encode) {
    if (frames.rgb.empty()) {
        state.SkipWithError("no frames (build the test ROM and fetch the core)");
        return 0;
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& rgb = frames.rgb[i++ % frames.rgb.size()];
        ByteBuffer out;
        benchmark::DoNotOptimize(encode(rgb.data(), frames.width, frames.height, PLAY_W, PLAY_H, &out));
        byte_buffer_free(&out);
    }
    return 1;
}

void encode_frames(benchmark::State& state, const Frames& frames) {
    if (time_encoder(state, frames, jxl_encode_scaled)) count_bytes(state, frames);
}

void BM_JxlEncodeScrollRom(benchmark::State& state) { encode_frames(state, scroll_rom_frames()); }
BENCHMARK(BM_JxlEncodeScrollRom)->Unit(benchmark::kMicrosecond);

void BM_JxlEncodeSyntheticScroll(benchmark::State& state) { encode_frames(state, synthetic_frames()); }
BENCHMARK(BM_JxlEncodeSyntheticScroll)->Unit(benchmark::kMicrosecond);

void BM_SixelEncodeScrollRom(benchmark::State& state) {
    time_encoder(state, scroll_rom_frames(), sixel_encode_scaled);
}
BENCHMARK(BM_SixelEncodeScrollRom)->Unit(benchmark::kMicrosecond);

// djxl's own timing of 50 decodes of one of our pictures on one thread (its
// process start and file writing left out): decode_ms from the geometric mean of
// its speeds, decode_best_ms from the fastest (steadier on a busy machine).
void BM_DjxlDecodeScrollRom(benchmark::State& state) {
    const Frames& frames = scroll_rom_frames();
    if (frames.rgb.empty() || std::system("command -v djxl >/dev/null 2>&1") != 0) {
        state.SkipWithError("no frames or no djxl");
        return;
    }
    TempDir dir;
    const auto& rgb = frames.rgb[3];
    {
        std::ofstream f(dir.file("in.jxl"), std::ios::binary);
        f << jxl_codestream(rgb.data(), frames.width, frames.height, PLAY_W, PLAY_H);
    }
    std::string cmd = "djxl '" + dir.file("in.jxl") + "' '" + dir.file("out.ppm") +
                      "' --num_threads=1 --num_reps=50 2>&1 | grep -o 'geomean: .*'";
    double mean = 0, slowest = 0, fastest = 0;
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        if (!p || std::fscanf(p, "geomean: %lf MP/s [%lf, %lf]", &mean, &slowest, &fastest) != 3) mean = 0;
        if (p) pclose(p);
    }
    if (mean <= 0 || fastest <= 0) {
        state.SkipWithError("djxl gave no speed");
        return;
    }
    const double megapixels = double(PLAY_W) * PLAY_H / 1e6;
    state.counters["decode_ms"] = megapixels / mean * 1e3;
    state.counters["decode_best_ms"] = megapixels / fastest * 1e3;
}
BENCHMARK(BM_DjxlDecodeScrollRom)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
