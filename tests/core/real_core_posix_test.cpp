// The core host driving Debian's nestopia core with our test ROM: the picture for
// each button, the tone, battery RAM and save states through real files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/test_support.h"
#include "support/testrom_layout.h"

namespace {

class RealCore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing = testrom::missing_fixture();
        if (!missing.empty()) {
            if (std::getenv("CI")) FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        core = core_open(testrom::real_core_path().c_str(), testrom::rom_path().c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        run(10);  // the ROM waits two frames for the picture unit, then shows
    }
    void TearDown() override { core_close(core); }

    void run(int frames) {
        for (int i = 0; i < frames; ++i) core_run_frame(core);
    }
    std::vector<unsigned char> picture() {
        unsigned w = 0, h = 0;
        const unsigned char* pixels = core_get_frame(core, &w, &h);
        if (!pixels || w != testrom::frame_width || h != testrom::frame_height) return {};
        return std::vector<unsigned char>(pixels, pixels + size_t{w} * h * 3);
    }
    // The first pixel that differs from what the ROM should show for `mask`.
    std::string mismatch(const std::vector<unsigned char>& pixels, unsigned mask) {
        if (pixels.empty()) return "no 256x240 frame";
        for (unsigned y = 0; y < testrom::frame_height; ++y)
            for (unsigned x = 0; x < testrom::frame_width; ++x) {
                const unsigned char* p = &pixels[(y * testrom::frame_width + x) * 3];
                testrom::Rgb want = testrom::expected_pixel(x, y, mask);
                if (p[0] != want.r || p[1] != want.g || p[2] != want.b)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(p[0]) +
                           "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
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

    testrom::CoreLeaksIgnored leaks_ignored;
    Core* core = nullptr;
};

TEST_F(RealCore, OpensWithNtscTimingAndBatteryRam) {
    EXPECT_GE(core_fps(core), 59.0);
    EXPECT_LE(core_fps(core), 61.0);
    EXPECT_GT(core_sample_rate(core), 0.0);
    EXPECT_EQ(core->retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), testrom::battery_ram_size);
}

TEST_F(RealCore, ShowsEveryBlockGreyWithNoButtonHeld) {
    EXPECT_EQ(mismatch(picture(), 0), "");
}

TEST_F(RealCore, EachHeldButtonLightsItsOwnBlockAndReleasingRestoresThePicture) {
    std::vector<unsigned char> idle = picture();
    ASSERT_EQ(mismatch(idle, 0), "");
    for (const testrom::Block& block : testrom::blocks) {
        core_set_buttons(core, 1u << block.button);
        run(3);
        std::vector<unsigned char> held = picture();
        EXPECT_EQ(mismatch(held, 1u << block.button), "") << block.name;
        EXPECT_NE(held, idle) << block.name;
        core_set_buttons(core, 0);
        run(3);
        EXPECT_EQ(picture(), idle) << block.name;
    }
}

TEST_F(RealCore, ButtonsHeldTogetherLightTheirBlocksTogether) {
    // Up with Left: the core drops directions held against each other.
    unsigned held = 0;
    for (const testrom::Block& block : testrom::blocks)
        if (block.button != RETRO_DEVICE_ID_JOYPAD_DOWN && block.button != RETRO_DEVICE_ID_JOYPAD_RIGHT)
            held |= 1u << block.button;
    core_set_buttons(core, held);
    run(3);
    EXPECT_EQ(mismatch(picture(), held), "");
}

TEST_F(RealCore, PlaysASteadyToneAtTheRomsPitch) {
    drain_audio();
    run(60);
    std::vector<int16_t> all, part(8192 * 2);
    while (unsigned n = core_take_audio(core, part.data(), 8192)) all.insert(all.end(), part.begin(), part.begin() + n * 2);
    ASSERT_GT(all.size(), 2u * 40000);
    // The core puts the pulse channels on the left.
    double mean = 0;
    int peak = 0;
    for (size_t i = 0; i < all.size(); i += 2) mean += all[i];
    mean /= static_cast<double>(all.size() / 2);
    size_t crossings = 0;
    for (size_t i = 2; i < all.size(); i += 2) {
        peak = std::max(peak, std::abs(all[i] - static_cast<int>(mean)));
        if ((all[i - 2] < mean) != (all[i] < mean)) ++crossings;
    }
    EXPECT_GT(peak, 2000);
    double seconds = static_cast<double>(all.size() / 2) / core_sample_rate(core);
    EXPECT_NEAR(crossings / 2.0 / seconds, testrom::tone_hz, 5.0);
}

TEST_F(RealCore, BatteryRamSavedChangedAndLoadedBackRestoresTheFrameCounter) {
    TempDir dir;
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

TEST_F(RealCore, StateSavedAndLoadedBackRestoresTheFrameCounterAndPicture) {
    TempDir dir;
    std::string path = dir.file("Tolvane_Test.state");
    core_set_buttons(core, 1u << testrom::blocks[0].button);
    run(3);
    std::vector<unsigned char> held = picture();
    uint32_t saved = frame_counter();
    ASSERT_EQ(core_save_state(core, path.c_str()), 1);
    core_set_buttons(core, 0);
    run(50);
    EXPECT_EQ(frame_counter(), saved + 50);
    ASSERT_EQ(core_load_state(core, path.c_str()), 1);
    EXPECT_EQ(frame_counter(), saved);
    core_set_buttons(core, 1u << testrom::blocks[0].button);
    run(1);
    EXPECT_EQ(frame_counter(), saved + 1);
    EXPECT_EQ(picture(), held);
}

TEST_F(RealCore, ResetRestartsTheRomButKeepsCounting) {
    uint32_t before = frame_counter();
    core_reset(core);
    run(10);
    EXPECT_EQ(mismatch(picture(), 0), "");
    EXPECT_GT(frame_counter(), before);
}

}  // namespace
