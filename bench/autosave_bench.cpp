// SPDX-License-Identifier: GPL-2.0-or-later
// What an autosave of battery RAM costs the play loop's pass: the real core's 8 KiB
// written through the save path when it changed, one comparison when it did not.
// Either must stay far below a frame's 16.7 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "core/core.h"
#include "play/autosave.h"
#include "support/test_support.h"

namespace {

// changed: the ROM runs a frame before each look (its frame counter lives in
// battery RAM), outside the timing; otherwise the RAM stays as saved.
void autosave_bench(benchmark::State& state, bool changed) {
    Core* core = bench_open_test_rom();
    if (!core) {
        state.SkipWithError(core_last_error());
        return;
    }
    // The ROM starts counting frames once its start-up is done.
    for (int i = 0; i < 60; ++i) core_run_frame(core);
    TempDir saves;
    const std::string path = saves.file("Tolvane_Test.srm");
    SramAutosave autosave;
    int64_t now = 0;
    sram_autosave_begin(&autosave, core, 1, now, 1);
    int saved = 0;
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            core_run_frame(core);
            state.ResumeTiming();
        }
        saved += sram_autosave_run(&autosave, core, path.c_str(), ++now) == SRAM_AUTOSAVE_SAVED;
    }
    if (saved != (changed ? static_cast<int>(state.iterations()) : 0)) state.SkipWithError("unexpected saves");
    sram_autosave_end(&autosave);
    core_close(core);
}

void BM_AutosaveChangedBatteryRam(benchmark::State& state) { autosave_bench(state, true); }
void BM_AutosaveUnchangedBatteryRam(benchmark::State& state) { autosave_bench(state, false); }
BENCHMARK(BM_AutosaveChangedBatteryRam)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AutosaveUnchangedBatteryRam)->Unit(benchmark::kMicrosecond);

}  // namespace
