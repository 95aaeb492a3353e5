// SPDX-License-Identifier: GPL-2.0-or-later
// core_pictures MODULE ROM OUT_DIR [SETTINGS_FILE]: what a real core shows for
// the test ROM, through the door's own core host and core options, so that the
// end-to-end tests compare the door's pictures with this core's colours and frame
// size rather than with numbers written into them. Runs the ROM for a moment and
// writes OUT_DIR/idle.ppm, then OUT_DIR/button<id>.ppm with each button 0..8 of
// the first joypad held alone and OUT_DIR/pad2_button<id>.ppm with each of the
// second's; prints the core's fps, sample rate and frame size.
#include <cstdio>
#include <string>

#include "core/core.h"

namespace {

int write_ppm(const std::string& path, Core* core) {
    unsigned w = 0, h = 0;
    const unsigned char* pixels = core_get_frame(core, &w, &h);
    FILE* f = pixels ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!f) return 0;
    std::fprintf(f, "P6\n%u %u\n255\n", w, h);
    size_t size = size_t{w} * h * 3;
    int ok = std::fwrite(pixels, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void run(Core* core, int frames) {
    for (int i = 0; i < frames; ++i) core_run_frame(core);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: core_pictures MODULE ROM OUT_DIR [SETTINGS_FILE]\n");
        return 2;
    }
    core_options_file(argc == 5 ? argv[4] : nullptr);
    Core* core = core_open(argv[1], argv[2]);
    if (!core) {
        std::fprintf(stderr, "%s\n", core_last_error());
        return 1;
    }
    const std::string out = argv[3];
    run(core, 10);  // the ROM waits two frames for the picture unit, then shows
    int ok = write_ppm(out + "/idle.ppm", core);
    // Three frames: the ROM reads the pad once a frame and draws in the next.
    for (unsigned port = 0; port < 2; ++port) {
        const std::string prefix = out + (port == 0 ? "/button" : "/pad2_button");
        for (unsigned id = 0; id <= 8; ++id) {
            core_set_buttons(core, port, 1u << id);
            run(core, 3);
            ok &= write_ppm(prefix + std::to_string(id) + ".ppm", core);
            core_set_buttons(core, port, 0);
            run(core, 3);
        }
    }
    unsigned w = 0, h = 0;
    core_get_frame(core, &w, &h);
    std::printf("fps %.6f\nsample_rate %.3f\nwidth %u\nheight %u\n", core_fps(core), core_sample_rate(core), w, h);
    core_close(core);
    return ok ? 0 : 1;
}
