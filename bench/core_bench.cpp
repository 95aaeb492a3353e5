// The CPU cost of one emulated frame: the real core running the test ROM, with the
// host converting its picture and queueing its sound, as the play loop drives it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/core.h"

namespace {

// The build folder: this program is written there.
std::string build_folder() {
    if (const char* dir = std::getenv("TOLVANE_BUILD")) return dir;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("build") : self.parent_path().string();
}

void BM_RealCoreFrame(benchmark::State& state) {
    std::string dir = build_folder();
    Core* core = core_open((dir + "/cores/nestopia_libretro.so").c_str(), (dir + "/testrom/Tolvane_Test.nes").c_str());
    if (!core) {
        state.SkipWithError(core_last_error());
        return;
    }
    std::vector<int16_t> audio(8192 * 2);
    unsigned mask = 0;
    for (auto _ : state) {
        core_set_buttons(core, (mask++ >> 4) & 0x1FF);
        core_run_frame(core);
        while (core_take_audio(core, audio.data(), 8192)) {
        }
    }
    unsigned w = 0, h = 0;
    benchmark::DoNotOptimize(core_get_frame(core, &w, &h));
    core_close(core);
}
BENCHMARK(BM_RealCoreFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
