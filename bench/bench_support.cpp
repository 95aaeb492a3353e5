// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmarks' shared opening of the real core (see bench_support.h).
#include "bench_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string bench_build_folder() {
    if (const char* dir = std::getenv("TOLVANE_BUILD")) return dir;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("build") : self.parent_path().string();
}

}  // namespace

Core* bench_open_test_rom() {
    const std::string dir = bench_build_folder();
    return core_open((dir + "/cores/nestopia_libretro.so").c_str(), (dir + "/testrom/Tolvane_Test.nes").c_str());
}

Core* bench_open_sprites_rom() {
    const std::string dir = bench_build_folder();
    return core_open((dir + "/cores/nestopia_libretro.so").c_str(), (dir + "/testrom/Tolvane_Sprites.nes").c_str());
}

Core* bench_open_scroll_rom() {
    const std::string dir = bench_build_folder();
    return core_open((dir + "/cores/nestopia_libretro.so").c_str(), (dir + "/testrom/Tolvane_Scroll.nes").c_str());
}

BenchFrames bench_record_frames(Core* core, int count) {
    BenchFrames f;
    if (!core) return f;
    for (int i = 0; i < 10; ++i) core_run_frame(core);
    for (int i = 0; i < count; ++i) {
        core_run_frame(core);
        unsigned w = 0, h = 0;
        const unsigned char* pixels = core_get_frame(core, &w, &h);
        if (!pixels) break;
        f.width = int(w);
        f.height = int(h);
        f.rgb.emplace_back(pixels, pixels + size_t(w) * h * 3);
    }
    core_close(core);
    return f;
}
