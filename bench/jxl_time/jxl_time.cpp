// SPDX-License-Identifier: GPL-2.0-or-later
// jxl-time [CORE ROM]: encodes 20 frames of a moving scene scaled to 461x360 again
// and again and prints the median and mean time of one encode and the average
// codestream size. The frames are the made-up scene of 8 colours scrolled one
// pixel a frame, or with a core and a ROM given (such as the scrolling test ROM),
// that core's frames. A plain program rather than a Google Benchmark one so that
// it runs in the 32-bit Windows build too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/core.h"
#include "jxl/jxl.h"
#include "jxl/jxl_pictures.h"

int main(int argc, char** argv) {
    constexpr int FRAMES = 20, ROUNDS = 50, PLAY_W = 461, PLAY_H = 360;
    std::vector<std::vector<unsigned char>> frames;
    int width = 256, height = 240;
    if (argc == 3) {
        Core* core = core_open(argv[1], argv[2]);
        if (!core) {
            std::fprintf(stderr, "%s\n", core_last_error());
            return 1;
        }
        for (int i = 0; i < 10 + FRAMES; ++i) {
            core_run_frame(core);
            unsigned w = 0, h = 0;
            const unsigned char* pixels = core_get_frame(core, &w, &h);
            if (i < 10 || !pixels) continue;
            width = int(w);
            height = int(h);
            frames.emplace_back(pixels, pixels + size_t(w) * h * 3);
        }
        core_close(core);
    } else {
        for (int i = 0; i < FRAMES; ++i) frames.push_back(scrolling_scene(i).rgb);
    }
    if (frames.empty()) return 1;
    std::vector<double> times;
    double bytes = 0;
    for (int round = 0; round < ROUNDS; ++round)
        for (const auto& rgb : frames) {
            ByteBuffer out;
            auto start = std::chrono::steady_clock::now();
            int ok = jxl_encode_scaled(rgb.data(), width, height, PLAY_W, PLAY_H, &out);
            auto end = std::chrono::steady_clock::now();
            if (!ok) return 1;
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            if (round == 0) bytes += out.length;
            byte_buffer_free(&out);
        }
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double t : times) total += t;
    std::printf("%zu encodes of %dx%d scaled to %dx%d: median %.0f us, mean %.0f us, %.0f bytes\n", times.size(),
                width, height, PLAY_W, PLAY_H, times[times.size() / 2], total / double(times.size()),
                bytes / FRAMES);
    return 0;
}
