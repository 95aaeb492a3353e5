// SPDX-License-Identifier: GPL-2.0-or-later
// tolvane-core-run MODULE ROM FRAMES: runs a libretro core on a ROM for a number of
// frames with callbacks that do nothing, and prints the CPU seconds that took and the
// frame rate the core gives for the game. The play benchmark sets the door's cost per
// game second against this (the emulator's own cost, without the door's frame
// conversion, pictures or sound) and its speed against that rate.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/libretro.h"
#include "platform/platform.h"

namespace {

bool run_environment(unsigned cmd, void* data) {
    if (cmd == RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY) {
        *static_cast<const char**>(data) = ".";
        return true;
    }
    return cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT || cmd == RETRO_ENVIRONMENT_GET_CAN_DUPE;
}
void run_video(const void*, unsigned, unsigned, size_t) {}
void run_sample(int16_t, int16_t) {}
size_t run_batch(const int16_t*, size_t frames) { return frames; }
void run_poll() {}
int16_t run_input(unsigned, unsigned, unsigned, unsigned) { return 0; }

std::vector<unsigned char> read_file(const char* path) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        unsigned char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

template <class F>
F symbol(void* module, const char* name) {
    void* p = plat_module_symbol(module, name);
    if (!p) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F>(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tolvane-core-run MODULE ROM FRAMES\n");
        return 2;
    }
    void* module = plat_module_load(argv[1]);
    if (!module) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> rom = read_file(argv[2]);
    const long frames = std::atol(argv[3]);
    symbol<void (*)(retro_environment_t)>(module, "retro_set_environment")(run_environment);
    symbol<void (*)(retro_video_refresh_t)>(module, "retro_set_video_refresh")(run_video);
    symbol<void (*)(retro_audio_sample_t)>(module, "retro_set_audio_sample")(run_sample);
    symbol<void (*)(retro_audio_sample_batch_t)>(module, "retro_set_audio_sample_batch")(run_batch);
    symbol<void (*)(retro_input_poll_t)>(module, "retro_set_input_poll")(run_poll);
    symbol<void (*)(retro_input_state_t)>(module, "retro_set_input_state")(run_input);
    symbol<void (*)()>(module, "retro_init")();
    const retro_game_info game{argv[2], rom.data(), rom.size(), nullptr};
    if (!symbol<bool (*)(const retro_game_info*)>(module, "retro_load_game")(&game)) {
        std::fprintf(stderr, "the core refused %s\n", argv[2]);
        return 1;
    }
    retro_system_av_info av{};
    symbol<void (*)(retro_system_av_info*)>(module, "retro_get_system_av_info")(&av);
    auto run = symbol<void (*)()>(module, "retro_run");
    const std::clock_t began = std::clock();
    for (long i = 0; i < frames; ++i) run();
    const double seconds = static_cast<double>(std::clock() - began) / CLOCKS_PER_SEC;
    std::printf("%ld frames %.6f cpu_seconds %.6f fps\n", frames, seconds, av.timing.fps);
    symbol<void (*)()>(module, "retro_unload_game")();
    symbol<void (*)()>(module, "retro_deinit")();
    return 0;
}
