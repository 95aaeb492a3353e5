// SPDX-License-Identifier: GPL-2.0-or-later
// The CPU cost of one emulated frame: the real core running the test ROM, with the
// host keeping its picture and queueing its sound, as the play loop drives it.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "core/core.h"

namespace {

void BM_RealCoreFrame(benchmark::State& state) {
    Core* core = bench_open_test_rom();
    if (!core) {
        state.SkipWithError(core_last_error());
        return;
    }
    std::vector<int16_t> audio(8192 * 2);
    unsigned mask = 0;
    for (auto _ : state) {
        core_set_buttons(core, 0, (mask++ >> 4) & 0x1FF);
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
