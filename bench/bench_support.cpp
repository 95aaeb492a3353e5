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
