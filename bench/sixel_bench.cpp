// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of the frame scaler and the sixel encoder on the pictures the door sends:
// an NES-like game frame scaled to the play size, a worst case of 240 colours in
// short runs, and a flat picture; and libsixel doing the same job on the same
// pictures (from RGB with the picture's own palette, and from the indexed
// picture), for comparison. libsixel is used here only, never by the door.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/core.h"
#include "sixel/sixel.h"

#if TOLVANE_BENCH_LIBSIXEL
#include <sixel.h>
#endif

namespace {

constexpr int NES_W = 256, NES_H = 240, PLAY_W = 461, PLAY_H = 360;

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Image(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3) {}
    void set(int x, int y, uint32_t c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
    void fill(int x0, int y0, int w, int h, uint32_t c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) set(x, y, c);
    }
};

// A frame laid out like a side-scrolling NES game, in colours of the NES palette:
// a status bar of text, a flat sky with clouds and hills, floating bricks, pipes,
// a waterfall of 1- and 2-pixel dither, sprites and a ground of 16-pixel tiles.
Image nes_like_frame() {
    enum : uint32_t {
        BLACK = 0x000000, WHITE = 0xFCFCFC, SKY = 0x5C94FC, CLOUD_EDGE = 0xA4E4FC, HILL = 0x00A800,
        HILL_DARK = 0x005800, BRICK = 0xC84C0C, BRICK_LIGHT = 0xFC9838, GROUND = 0x881400, GROUND_TOP = 0xE45C10,
        PIPE = 0x00A844, PIPE_LIGHT = 0xB8F818, PIPE_DARK = 0x007800, GOLD = 0xF8B800, WATER = 0x0078F8,
        WATER_LIGHT = 0x3CBCFC, FOAM = 0xBCBCBC, SKIN = 0xFCA044, RED = 0xD82800, BROWN = 0x503000,
        PURPLE = 0x6844FC, PINK = 0xF878F8, GREY = 0x7C7C7C, TEAL = 0x008888, YELLOW = 0xF8D878,
    };
    Image f(NES_W, NES_H);
    std::mt19937 rng(1985);
    f.fill(0, 0, NES_W, NES_H, SKY);
    // Status bar: letters and digits as 8x8 cells of text pixels on black.
    f.fill(0, 0, NES_W, 24, BLACK);
    for (int cell = 0; cell < 28; ++cell) {
        if (cell % 7 == 6) continue;
        uint32_t ink = cell < 14 ? WHITE : GOLD;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                if (rng() % 3 == 0) f.set(16 + cell * 8 + x, 8 + y, ink);
    }
    // Clouds: white blobs with a pale edge.
    for (int c = 0; c < 3; ++c) {
        int cx = 30 + c * 80, cy = 50 + (c % 2) * 20;
        for (int y = -10; y <= 10; ++y)
            for (int x = -22; x <= 22; ++x) {
                int d = x * x / 4 + y * y;
                if (d <= 100) f.set(cx + x, cy + y, d > 80 ? CLOUD_EDGE : WHITE);
            }
    }
    // Hills with spots.
    for (int x = 0; x < NES_W; ++x) {
        int top = 160 - int(40.0 * (1.0 + std::sin(x / 18.0)) / 2.0);
        for (int y = top; y < 208; ++y) f.set(x, y, (x * 7 + y * 3) % 23 == 0 ? HILL_DARK : HILL);
        f.set(x, top, BLACK);
    }
    // Floating bricks and question blocks.
    for (int b = 0; b < 8; ++b) {
        int bx = 64 + b * 16, by = 120;
        bool block = b % 3 == 1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint32_t c = block ? GOLD : BRICK;
                if (block && (x == 0 || y == 0)) c = BRICK_LIGHT;
                if (block && x > 5 && x < 10 && y > 3 && y < 12 && (x + y) % 3) c = BROWN;
                if (!block && (y % 4 == 3 || (x + (y / 4) * 8) % 16 == 0)) c = BLACK;
                if (!block && y == 0) c = BRICK_LIGHT;
                f.set(bx + x, by + y, c);
            }
    }
    // Pipes: vertical shading bands.
    for (int p = 0; p < 2; ++p) {
        int px = 24 + p * 176;
        for (int y = 176; y < 208; ++y)
            for (int x = 0; x < 32; ++x) {
                uint32_t c = x < 3 ? PIPE_DARK : x < 8 ? PIPE_LIGHT : x < 26 ? PIPE : x < 29 ? PIPE_DARK : BLACK;
                f.set(px + x, y, y < 178 ? BLACK : c);
            }
    }
    // Waterfall: a busy dither of 1 to 2 pixel runs.
    for (int y = 24; y < 208; ++y)
        for (int x = 232; x < 248;) {
            uint32_t c = (rng() % 3 == 0) ? WATER_LIGHT : (rng() % 5 == 0 ? FOAM : WATER);
            for (int n = 1 + int(rng() % 2); n > 0 && x < 248; --n) f.set(x++, y, c);
        }
    // Sprites: 16x16 figures with busy pixel patterns.
    const uint32_t sprite_colours[4][3] = {{RED, SKIN, BROWN}, {PURPLE, PINK, WHITE}, {TEAL, YELLOW, BLACK},
                                           {GREY, RED, WHITE}};
    for (int s = 0; s < 4; ++s) {
        int sx = 40 + s * 48, sy = 192 - (s % 2) * 40;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16;) {
                int run = 1 + int(rng() % 4);
                uint32_t c = rng() % 4 == 0 ? 0 : sprite_colours[s][rng() % 3];
                for (; run > 0 && x < 16; --run, ++x)
                    if (c) f.set(sx + x, sy + y, c);
            }
    }
    // Ground: 16x16 tiles with a lit top edge and cracks of 1 to 8 pixels.
    for (int y = 208; y < NES_H; ++y)
        for (int x = 0; x < NES_W;) {
            int run = 1 + int(rng() % 8);
            uint32_t c = (y - 208) % 16 == 0 ? GROUND_TOP : (rng() % 4 == 0 ? BLACK : GROUND);
            if (x % 16 == 15) c = BLACK;
            for (; run > 0 && x < NES_W; --run) f.set(x++, y, c);
        }
    return f;
}

// 240 colours in runs of 1 to 3 pixels: the most the table gives one picture.
Image many_colours() {
    Image f(PLAY_W, PLAY_H);
    std::mt19937 rng(240);
    for (int y = 0; y < PLAY_H; ++y)
        for (int x = 0; x < PLAY_W;) {
            uint32_t c = (uint32_t(rng() % 240) * 0x9E3779u + 0x123456u) & 0xFFFFFFu;
            for (int n = 1 + int(rng() % 3); n > 0 && x < PLAY_W; --n) f.set(x++, y, c);
        }
    // Make sure every one of the 240 appears.
    for (int i = 0; i < 240; ++i) f.set(i, 0, (uint32_t(i) * 0x9E3779u + 0x123456u) & 0xFFFFFFu);
    return f;
}

Image flat() {
    Image f(PLAY_W, PLAY_H);
    f.fill(0, 0, PLAY_W, PLAY_H, 0x5C94FC);
    return f;
}

Image scaled(const Image& src, int w, int h) {
    Image dst(w, h);
    sixel_scale(src.rgb.data(), src.width, src.height, w, h, dst.rgb.data());
    return dst;
}

int colour_count(const Image& f) {
    std::map<uint32_t, int> seen;
    for (size_t i = 0; i < f.rgb.size(); i += 3) seen[uint32_t(f.rgb[i]) << 16 | f.rgb[i + 1] << 8 | f.rgb[i + 2]]++;
    return int(seen.size());
}

const Image& nes_frame() {
    static const Image f = nes_like_frame();
    return f;
}
const Image& nes_play() {
    static const Image f = scaled(nes_frame(), PLAY_W, PLAY_H);
    return f;
}
const Image& colours240() {
    static const Image f = many_colours();
    return f;
}
const Image& flat_picture() {
    static const Image f = flat();
    return f;
}

void report(benchmark::State& state, const Image& f, uint32_t bytes) {
    state.counters["colours"] = colour_count(f);
    state.counters["bytes"] = bytes;
}

void BM_ScaleNesFrame(benchmark::State& state) {
    const Image& src = nes_frame();
    Image dst(PLAY_W, PLAY_H);
    for (auto _ : state) {
        sixel_scale(src.rgb.data(), NES_W, NES_H, PLAY_W, PLAY_H, dst.rgb.data());
        benchmark::DoNotOptimize(dst.rgb.data());
    }
}
BENCHMARK(BM_ScaleNesFrame);

void BM_ScaleAndEncodeNesFrame(benchmark::State& state) {
    const Image& src = nes_frame();
    sixel_reset_registers();
    uint32_t bytes = 0;
    for (auto _ : state) {
        ByteBuffer out;
        sixel_encode_scaled(src.rgb.data(), NES_W, NES_H, PLAY_W, PLAY_H, &out);
        bytes = out.length;
        byte_buffer_free(&out);
    }
    report(state, nes_play(), bytes);
}
BENCHMARK(BM_ScaleAndEncodeNesFrame);

// The real core's own picture: the test ROM after a second of play, as the play
// loop scales and encodes it (BM_RealCoreFrame gives the cost of emulating a frame).
void BM_ScaleAndEncodeRealCoreFrame(benchmark::State& state) {
    Core* core = bench_open_test_rom();
    if (!core) {
        state.SkipWithError(core_last_error());
        return;
    }
    for (int i = 0; i < 60; ++i) core_run_frame(core);
    unsigned w = 0, h = 0;
    const unsigned char* frame = core_get_frame(core, &w, &h);
    std::vector<unsigned char> copy(frame, frame + size_t(w) * h * 3);
    core_close(core);
    sixel_reset_registers();
    uint32_t bytes = 0;
    for (auto _ : state) {
        ByteBuffer out;
        sixel_encode_scaled(copy.data(), int(w), int(h), PLAY_W, PLAY_H, &out);
        bytes = out.length;
        byte_buffer_free(&out);
    }
    Image shown{int(w), int(h)};
    shown.rgb = copy;
    report(state, shown, bytes);
}
BENCHMARK(BM_ScaleAndEncodeRealCoreFrame);

void encode_bench(benchmark::State& state, const Image& f) {
    sixel_reset_registers();
    uint32_t bytes = 0;
    for (auto _ : state) {
        ByteBuffer out;
        sixel_encode(f.rgb.data(), f.width, f.height, &out);
        bytes = out.length;
        byte_buffer_free(&out);
    }
    report(state, f, bytes);
}

void BM_EncodeNesFrame(benchmark::State& state) { encode_bench(state, nes_play()); }
void BM_Encode240Colours(benchmark::State& state) { encode_bench(state, colours240()); }
void BM_EncodeFlat(benchmark::State& state) { encode_bench(state, flat_picture()); }
BENCHMARK(BM_EncodeNesFrame);
BENCHMARK(BM_Encode240Colours);
BENCHMARK(BM_EncodeFlat);

#if TOLVANE_BENCH_LIBSIXEL

int count_bytes(char*, int size, void* priv) {
    *static_cast<uint64_t*>(priv) += uint64_t(size);
    return 0;
}

// libsixel given the picture's own colours as its palette and no dithering, from
// RGB (it looks every pixel up) or from the indexed picture.
void libsixel_bench(benchmark::State& state, const Image& f, bool indexed) {
    std::map<uint32_t, int> index;
    std::vector<unsigned char> palette;
    for (size_t i = 0; i < f.rgb.size(); i += 3) {
        uint32_t key = uint32_t(f.rgb[i]) << 16 | f.rgb[i + 1] << 8 | f.rgb[i + 2];
        if (index.emplace(key, int(index.size())).second) palette.insert(palette.end(), &f.rgb[i], &f.rgb[i] + 3);
    }
    std::vector<unsigned char> pixels;
    if (indexed) {
        for (size_t i = 0; i < f.rgb.size(); i += 3)
            pixels.push_back(uint8_t(index[uint32_t(f.rgb[i]) << 16 | f.rgb[i + 1] << 8 | f.rgb[i + 2]]));
    } else {
        pixels = f.rgb;
    }
    sixel_dither_t* dither = nullptr;
    sixel_output_t* output = nullptr;
    uint64_t bytes = 0;
    if (SIXEL_FAILED(sixel_dither_new(&dither, int(index.size()), nullptr)) ||
        SIXEL_FAILED(sixel_output_new(&output, count_bytes, &bytes, nullptr))) {
        state.SkipWithError("libsixel could not start");
        return;
    }
    sixel_dither_set_palette(dither, palette.data());
    sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    sixel_dither_set_pixelformat(dither, indexed ? SIXEL_PIXELFORMAT_PAL8 : SIXEL_PIXELFORMAT_RGB888);
    uint64_t per_picture = 0;
    for (auto _ : state) {
        bytes = 0;
        // libsixel may rewrite its input while it works: give it a fresh copy each time.
        state.PauseTiming();
        std::vector<unsigned char> work = pixels;
        state.ResumeTiming();
        sixel_encode(work.data(), f.width, f.height, 3, dither, output);
        per_picture = bytes;
    }
    report(state, f, uint32_t(per_picture));
    sixel_output_unref(output);
    sixel_dither_unref(dither);
}

void BM_LibsixelRgbNesFrame(benchmark::State& state) { libsixel_bench(state, nes_play(), false); }
void BM_LibsixelIndexedNesFrame(benchmark::State& state) { libsixel_bench(state, nes_play(), true); }
void BM_LibsixelRgb240Colours(benchmark::State& state) { libsixel_bench(state, colours240(), false); }
void BM_LibsixelIndexed240Colours(benchmark::State& state) { libsixel_bench(state, colours240(), true); }
void BM_LibsixelRgbFlat(benchmark::State& state) { libsixel_bench(state, flat_picture(), false); }
void BM_LibsixelIndexedFlat(benchmark::State& state) { libsixel_bench(state, flat_picture(), true); }
BENCHMARK(BM_LibsixelRgbNesFrame);
BENCHMARK(BM_LibsixelIndexedNesFrame);
BENCHMARK(BM_LibsixelRgb240Colours);
BENCHMARK(BM_LibsixelIndexed240Colours);
BENCHMARK(BM_LibsixelRgbFlat);
BENCHMARK(BM_LibsixelIndexedFlat);

#endif

}  // namespace
