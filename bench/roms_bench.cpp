// SPDX-License-Identifier: GPL-2.0-or-later
// A sysop's full library: 10,000 games in roms, every third a zip of a 40 KiB game.
// Listing them at start-up must take well under a second, and each key typed into
// the menu's search under 50 ms (the worst key fits no title, so both passes read
// every one).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "library/roms.h"
#include "support/test_support.h"
#include "support/zip_maker.h"

namespace {

constexpr int GAMES = 10000;

// The folder is made once for every benchmark here, and entered for each.
const TempDir& library() {
    static TempDir dir;
    static bool made = false;
    if (!made) {
        std::mt19937 random(1);
        std::string game = "NES\x1a";
        while (game.size() < 40 * 1024) game += static_cast<char>(random() % 16);
        const std::string zip = zip_make({{"readme.txt", "A game."}, {"Game.nes", game}});
        static const char* const words[] = {"Castle", "Quest", "Star", "Patrol", "Duck", "Race", "Space", "Lost",
                                            "Boat", "Ninja", "Dragon", "Tower"};
        for (int i = 0; i < GAMES; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "roms/%s_%s_%s_%05d.%s", words[random() % 12], words[random() % 12],
                          words[random() % 12], i, i % 3 == 0 ? "zip" : "nes");
            dir.write(name, i % 3 == 0 ? zip : game);
        }
        made = true;
    }
    return dir;
}

// Enters the folder for the time of a benchmark.
struct InLibrary {
    std::filesystem::path old = std::filesystem::current_path();
    InLibrary() { std::filesystem::current_path(library().path()); }
    ~InLibrary() { std::filesystem::current_path(old); }
};

void BM_CatalogueScanOfTenThousandGames(benchmark::State& state) {
    InLibrary in;
    for (auto _ : state) {
        rom_scan();
        benchmark::DoNotOptimize(rom_count());
    }
    if (rom_count() != GAMES) state.SkipWithError("not every game was listed");
}
BENCHMARK(BM_CatalogueScanOfTenThousandGames)->Unit(benchmark::kMillisecond)->UseRealTime();

// One search as the menu makes it after a key: the whole search text so far.
void search_bench(benchmark::State& state, const char* text, bool found) {
    InLibrary in;
    rom_scan();
    for (auto _ : state) benchmark::DoNotOptimize(rom_find(text));
    if ((rom_find(text) >= 0) != found || rom_count() != GAMES) state.SkipWithError("unexpected search result");
}

void BM_SearchKeyThatFitsNoTitle(benchmark::State& state) { search_bench(state, "castle quest zzz", false); }
void BM_SearchKeyInsideTheLastTitle(benchmark::State& state) { search_bench(state, "09999", true); }
BENCHMARK(BM_SearchKeyThatFitsNoTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeyInsideTheLastTitle)->Unit(benchmark::kMillisecond);

}  // namespace
