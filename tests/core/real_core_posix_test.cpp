// SPDX-License-Identifier: GPL-2.0-or-later
// The core host driving real cores (Debian's nestopia and FCEUmm, the door's
// default) with our test ROM: the picture for each button of either joypad in the
// core's own colours, the tone, battery RAM and save states through real files, and the
// core options FCEUmm is answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core.h"
#include "shell/log.h"
#include "support/test_support.h"
#include "support/testrom_layout.h"

namespace {

// The colours one core shows for the test ROM, learnt from its own frames.
struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::string text(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

class RealCore : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string missing = testrom::missing_fixture(GetParam());
        if (!missing.empty()) {
            if (std::getenv("CI")) FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        open(nullptr);
    }
    void TearDown() override {
        core_close(core);
        core_options_file(nullptr);
        log_close();
    }

    // Opens the core, with a settings file holding ini unless ini is null, runs
    // it until the ROM shows, and learns its frame size and colours.
    void open(const char* ini) {
        core_close(core);
        log_close();  // the run log opens again in this test's folder
        if (ini) dir.write("tolvane.ini", ini);
        core_options_file(ini ? dir.file("tolvane.ini").c_str() : nullptr);
        core = core_open(testrom::real_core_path(GetParam()).c_str(), testrom::rom_path().c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        run(10);  // the ROM waits two frames for the picture unit, then shows
        ASSERT_NE(core_get_frame(core, &width, &height), nullptr);
        ASSERT_LE(width, testrom::frame_width);
        ASSERT_LE(height, testrom::frame_height);
        left = (testrom::frame_width - width) / 2;
        top = (testrom::frame_height - height) / 2;
        idle = picture();
        background = colour(idle, 0, top);
        const testrom::Block& first = testrom::blocks[0];
        off = colour(idle, first.x + testrom::block_size / 2, first.y + testrom::block_size / 2);
        for (unsigned port = 0; port < testrom::pad_count; ++port) {
            const testrom::Pad& pad = testrom::pads[port];
            for (size_t i = 0; i < pad_blocks; ++i) {
                const testrom::Block& b = pad.blocks[i];
                core_set_buttons(core, port, 1u << b.button);
                run(3);
                on[port][i] = colour(picture(), b.x + pad.block_size / 2, b.y + pad.block_size / 2);
                core_set_buttons(core, port, 0);
                run(3);
            }
        }
    }

    void run(int frames) {
        for (int i = 0; i < frames; ++i) core_run_frame(core);
    }
    std::vector<unsigned char> picture() {
        unsigned w = 0, h = 0;
        const unsigned char* pixels = core_get_frame(core, &w, &h);
        if (!pixels || w != width || h != height) return {};
        return std::vector<unsigned char>(pixels, pixels + size_t{w} * h * 3);
    }
    // The colour at NES pixel (x, y) of a frame.
    Rgb colour(const std::vector<unsigned char>& pixels, unsigned x, unsigned y) {
        if (pixels.empty() || x < left || y < top || x - left >= width || y - top >= height) return {};
        const unsigned char* p = &pixels[((y - top) * width + (x - left)) * 3];
        return {p[0], p[1], p[2]};
    }
    // The first pixel that differs from what the ROM should show with `mask` held
    // on the first joypad and `mask2` on the second.
    std::string mismatch(const std::vector<unsigned char>& pixels, unsigned mask, unsigned mask2 = 0) {
        if (pixels.empty()) return "no frame of the first frame's size";
        const unsigned masks[testrom::pad_count] = {mask, mask2};
        for (unsigned y = top; y < top + height; ++y)
            for (unsigned x = left; x < left + width; ++x) {
                unsigned port = 0;
                const testrom::Block* b = testrom::block_at(x, y, &port);
                Rgb want = !b                               ? background
                           : (masks[port] >> b->button) & 1u ? on[port][b - testrom::pads[port].blocks]
                                                             : off;
                Rgb got = colour(pixels, x, y);
                if (got != want)
                    return "NES pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + text(got) +
                           ", not " + text(want);
            }
        return "";
    }
    uint32_t frame_counter() {
        auto* ram = static_cast<const unsigned char*>(core->retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
        const unsigned char* c = ram + testrom::frame_counter_offset;
        return c[0] | c[1] << 8 | c[2] << 16 | uint32_t{c[3]} << 24;
    }
    void drain_audio() {
        std::vector<int16_t> sink(8192 * 2);
        while (core_take_audio(core, sink.data(), 8192)) {
        }
    }
    std::vector<int16_t> take_audio() {
        std::vector<int16_t> all, part(8192 * 2);
        while (unsigned n = core_take_audio(core, part.data(), 8192))
            all.insert(all.end(), part.begin(), part.begin() + n * 2);
        return all;
    }

    testrom::CoreLeaksIgnored leaks_ignored;
    TempDir dir{true};
    Core* core = nullptr;
    unsigned width = 0, height = 0, left = 0, top = 0;
    std::vector<unsigned char> idle;
    Rgb background{}, off{};
    static constexpr size_t pad_blocks = std::size(testrom::blocks);
    Rgb on[testrom::pad_count][pad_blocks]{};  // per joypad, in the order of its blocks
};

INSTANTIATE_TEST_SUITE_P(Cores, RealCore, ::testing::ValuesIn(testrom::real_cores),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST_P(RealCore, OpensWithNtscTimingAndBatteryRam) {
    EXPECT_GE(core_fps(core), 59.0);
    EXPECT_LE(core_fps(core), 61.0);
    EXPECT_GT(core_sample_rate(core), 0.0);
    EXPECT_EQ(core->retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), testrom::battery_ram_size);
}

TEST_P(RealCore, ShowsEveryBlockInOneColourWithNoButtonHeld) {
    EXPECT_NE(off, background);
    EXPECT_EQ(mismatch(idle, 0), "");
}

// A button held on one joypad lights that joypad's block alone: nothing of the
// other joypad's, so a picture tells which player pressed what.
TEST_P(RealCore, EachHeldButtonLightsItsOwnJoypadsBlockAndReleasingRestoresThePicture) {
    ASSERT_EQ(mismatch(idle, 0), "");
    for (unsigned port = 0; port < testrom::pad_count; ++port) {
        for (size_t i = 0; i < pad_blocks; ++i) {
            const testrom::Block& block = testrom::pads[port].blocks[i];
            EXPECT_NE(on[port][i], off) << block.name;
            EXPECT_NE(on[port][i], background) << block.name;
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(on[port][i], on[port][j]) << block.name << " and " << testrom::pads[port].blocks[j].name;
            core_set_buttons(core, port, 1u << block.button);
            run(3);
            const unsigned mask = 1u << block.button;
            EXPECT_EQ(mismatch(picture(), port == 0 ? mask : 0, port == 1 ? mask : 0), "") << block.name;
            core_set_buttons(core, port, 0);
            run(3);
            EXPECT_EQ(picture(), idle) << block.name;
        }
    }
}

TEST_P(RealCore, TheSecondJoypadsBlocksLightInTheColoursOfTheFirstsSameButtons) {
    for (size_t i = 0; i < pad_blocks; ++i) {
        ASSERT_EQ(testrom::pad2_blocks[i].button, testrom::blocks[i].button);
        EXPECT_EQ(on[1][i], on[0][i]) << testrom::pad2_blocks[i].name;
    }
}

TEST_P(RealCore, ButtonsHeldTogetherLightTheirBlocksTogether) {
    // Up with Left: the core drops directions held against each other.
    unsigned held = 0;
    for (const testrom::Block& block : testrom::blocks)
        if (block.button != RETRO_DEVICE_ID_JOYPAD_DOWN && block.button != RETRO_DEVICE_ID_JOYPAD_RIGHT)
            held |= 1u << block.button;
    const unsigned b = 1u << RETRO_DEVICE_ID_JOYPAD_B, a = 1u << RETRO_DEVICE_ID_JOYPAD_A;
    const unsigned up = 1u << RETRO_DEVICE_ID_JOYPAD_UP, down = 1u << RETRO_DEVICE_ID_JOYPAD_DOWN;
    const unsigned right = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT, start = 1u << RETRO_DEVICE_ID_JOYPAD_START;
    struct Held {
        const char* name;
        unsigned pad1, pad2;
    };
    const Held cases[] = {
        {"most of the first joypad", held, 0},
        {"most of the second joypad", 0, held},
        {"the same buttons on both", held, held},
        {"different buttons on each", up | a, down | right | b},
        {"one joypad's buttons are not the other's", b | start, a | up},
    };
    for (const Held& c : cases) {
        core_set_buttons(core, 0, c.pad1);
        core_set_buttons(core, 1, c.pad2);
        run(3);
        EXPECT_EQ(mismatch(picture(), c.pad1, c.pad2), "") << c.name;
    }
}

// The greatest distance of a channel's samples from their mean, over every
// `step`th sample from `first`.
int swing(const std::vector<int16_t>& samples, size_t first, size_t step, double* mean_out = nullptr) {
    double mean = 0;
    size_t n = 0;
    for (size_t i = first; i < samples.size(); i += step, ++n) mean += samples[i];
    mean /= static_cast<double>(n);
    int peak = 0;
    for (size_t i = first; i < samples.size(); i += step)
        peak = std::max(peak, static_cast<int>(std::lround(std::abs(samples[i] - mean))));
    if (mean_out) *mean_out = mean;
    return peak;
}

TEST_P(RealCore, PlaysASteadyToneAtTheRomsPitchOnBothChannels) {
    drain_audio();
    run(60);
    std::vector<int16_t> all = take_audio();
    ASSERT_GT(all.size(), 2u * 40000);
    double mean = 0;
    int left_swing = swing(all, 0, 2, &mean), right_swing = swing(all, 1, 2);
    EXPECT_GT(left_swing, 2000);
    // The ROM plays its tone on both pulse channels, so a core with its options
    // answered puts it on both sides; mixed to mono it keeps the level it has.
    EXPECT_NEAR(right_swing, left_swing, left_swing / 10);
    std::vector<int16_t> mono(all.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>((all[2 * i] + all[2 * i + 1]) / 2);
    EXPECT_GE(swing(mono, 0, 1), std::max(left_swing, right_swing) * 9 / 10);
    size_t crossings = 0;
    for (size_t i = 2; i < all.size(); i += 2)
        if ((all[i - 2] < mean) != (all[i] < mean)) ++crossings;
    double seconds = static_cast<double>(all.size() / 2) / core_sample_rate(core);
    EXPECT_NEAR(crossings / 2.0 / seconds, testrom::tone_hz, 5.0);
}

// The tone's pitch in the frames run with these buttons on the first joypad and
// none on the second, from the left channel.
double tone_with(Core* core, unsigned pad1, unsigned pad2, int frames) {
    core_set_buttons(core, 0, pad1);
    core_set_buttons(core, 1, pad2);
    for (int i = 0; i < 2; ++i) core_run_frame(core);  // the ROM reads the pad in the frame after
    int16_t drop[8192];
    while (core_take_audio(core, drop, 4096) > 0) {
    }
    std::vector<int16_t> left;
    for (int i = 0; i < frames; ++i) {
        core_run_frame(core);
        int16_t buffer[8192];
        unsigned n;
        while ((n = core_take_audio(core, buffer, 4096)) > 0)
            for (unsigned k = 0; k < n; ++k) left.push_back(buffer[2 * k]);
    }
    core_set_buttons(core, 0, 0);
    core_set_buttons(core, 1, 0);
    double mean = 0;
    for (int16_t v : left) mean += v;
    mean /= static_cast<double>(left.size());
    size_t crossings = 0;
    for (size_t i = 1; i < left.size(); ++i)
        if ((left[i - 1] < mean) != (left[i] < mean)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(left.size()) / core_sample_rate(core));
}

// A press can be heard: the first joypad's A raises the tone an octave while it is
// held, and nothing else does.
TEST_P(RealCore, TheFirstJoypadsAPlaysTheToneAnOctaveHigher) {
    const unsigned a = 1u << RETRO_DEVICE_ID_JOYPAD_A, b = 1u << RETRO_DEVICE_ID_JOYPAD_B;
    EXPECT_NEAR(tone_with(core, a, 0, 30), testrom::tone_a_hz, 10.0);
    EXPECT_NEAR(tone_with(core, 0, 0, 30), testrom::tone_hz, 5.0);
    EXPECT_NEAR(tone_with(core, b, a, 30), testrom::tone_hz, 5.0) << "B, and the second joypad's A";
}

TEST_P(RealCore, BatteryRamSavedChangedAndLoadedBackRestoresTheFrameCounter) {
    std::string path = dir.file("Tolvane_Test.srm");
    uint32_t saved = frame_counter();
    ASSERT_EQ(core_save_sram(core, path.c_str()), 1);
    std::string file = dir.read("Tolvane_Test.srm");
    ASSERT_EQ(file.size(), testrom::battery_ram_size);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), saved & 0xFF);
    run(25);
    EXPECT_EQ(frame_counter(), saved + 25);
    ASSERT_EQ(core_load_sram(core, path.c_str()), 1);
    EXPECT_EQ(frame_counter(), saved);
    run(1);
    EXPECT_EQ(frame_counter(), saved + 1);
}

TEST_P(RealCore, StateSavedAndLoadedBackRestoresTheFrameCounterAndPicture) {
    std::string path = dir.file("Tolvane_Test.state");
    core_set_buttons(core, 0, 1u << testrom::blocks[0].button);
    run(3);
    std::vector<unsigned char> held = picture();
    uint32_t saved = frame_counter();
    ASSERT_EQ(core_save_state(core, path.c_str()), 1);
    core_set_buttons(core, 0, 0);
    run(50);
    EXPECT_EQ(frame_counter(), saved + 50);
    ASSERT_EQ(core_load_state(core, path.c_str()), 1);
    EXPECT_EQ(frame_counter(), saved);
    core_set_buttons(core, 0, 1u << testrom::blocks[0].button);
    run(1);
    EXPECT_EQ(frame_counter(), saved + 1);
    EXPECT_EQ(picture(), held);
}

TEST_P(RealCore, ResetRestartsTheRomButKeepsCounting) {
    uint32_t before = frame_counter();
    core_reset(core);
    run(10);
    EXPECT_EQ(picture(), idle);
    EXPECT_GT(frame_counter(), before);
}

// FCEUmm, the door's default core, with the options the door answers.
class Fceumm : public RealCore {
protected:
    static unsigned option_number(const char* key) {
        const char* value = core_option_value(key);
        return value ? static_cast<unsigned>(std::atoi(value)) : 999;
    }
};

INSTANTIATE_TEST_SUITE_P(Core, Fceumm, ::testing::Values("fceumm"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST_P(Fceumm, FramesAreCroppedAsItsDefaultOverscanOptionsSay) {
    // Refused its options, FCEUmm shows the whole 256x240; by default it crops.
    unsigned crop_top = option_number("fceumm_overscan_v_top"), crop_bottom = option_number("fceumm_overscan_v_bottom");
    unsigned crop_left = option_number("fceumm_overscan_h_left"), crop_right = option_number("fceumm_overscan_h_right");
    EXPECT_GT(crop_top + crop_bottom, 0u);
    EXPECT_EQ(width, testrom::frame_width - crop_left - crop_right);
    EXPECT_EQ(height, testrom::frame_height - crop_top - crop_bottom);
}

TEST_P(Fceumm, PaletteIsItsDefaultUntilTheSysopChoosesAnother) {
    const char* palette = core_option_value("fceumm_palette");
    ASSERT_NE(palette, nullptr);
    EXPECT_STREQ(palette, "default");
    const std::vector<unsigned char> default_idle = idle;
    const Rgb default_off = off, default_a = on[0][pad_blocks - 1];

    open("[core options]\r\nfceumm_palette=asqrealc\r\n");
    EXPECT_STREQ(core_option_value("fceumm_palette"), "asqrealc");
    EXPECT_EQ(mismatch(idle, 0), "");
    EXPECT_TRUE(off != default_off || on[0][0] != default_a) << "the same colours as the default palette";
    EXPECT_NE(idle, default_idle);

    // A palette FCEUmm does not have: one line in the run log, and the default.
    open("[core options]\r\nfceumm_palette=sepia\r\n");
    EXPECT_STREQ(core_option_value("fceumm_palette"), "default");
    EXPECT_EQ(idle, default_idle);
    log_close();
    std::string log = dir.read("tolvane.log");
    EXPECT_NE(log.find("core option fceumm_palette: \"sepia\" is not one of default|"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
