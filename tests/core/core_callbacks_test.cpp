// SPDX-License-Identifier: GPL-2.0-or-later
// The callbacks a core calls: environment answers, video conversion into an
// RgbImage, the audio queue and its growth, joypad answers, and draining audio.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/fake_core.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An open fake core whose callbacks the tests call as the core would.
class OpenFake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(fake.control, nullptr);
        dir.write("game.nes", "rom");
        core = core_open(fake.path.c_str(), dir.file("game.nes").c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        ctl = fake.control;
    }
    void TearDown() override {
        plat_alloc_fail(0, 0);
        core_close(core);
    }
    void set_format(int format) { ASSERT_TRUE(ctl->environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)); }
    Bytes frame(unsigned* width, unsigned* height) {
        const unsigned char* pixels = core_get_frame(core, width, height);
        if (!pixels) return {};
        return Bytes(pixels, pixels + size_t{*width} * *height * 3);
    }
    void queue_frames(size_t frames) {
        std::vector<int16_t> samples(frames * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
        ASSERT_EQ(ctl->audio_sample_batch(samples.data(), frames), frames);
    }

    TempDir dir;
    FakeModule fake;
    Core* core = nullptr;
    FakeCoreControl* ctl = nullptr;
};

// ---- environment ----

TEST_F(OpenFake, EnvironmentSaysItCanDupe) {
    bool can_dupe = false;
    EXPECT_TRUE(ctl->environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &can_dupe));
    EXPECT_TRUE(can_dupe);
}

TEST_F(OpenFake, EnvironmentAcceptsEveryPixelFormatCode) {
    for (int format : {1, 2, 0, 7}) {
        EXPECT_TRUE(ctl->environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format));
        EXPECT_EQ(core->pixel_format, format);
    }
}

TEST_F(OpenFake, EnvironmentRefusesOtherCommandsWithoutTouchingData) {
    // 52 asks which form of core options we read: unanswered, cores use the plain one.
    for (unsigned cmd : {0u, 1u, 2u, 4u, 8u, 11u, 27u, 31u, 52u, 53u, 0x10000u | 3u}) {
        unsigned char data[16];
        std::memset(data, 0xA5, sizeof data);
        EXPECT_FALSE(ctl->environment(cmd, data)) << cmd;
        for (unsigned char b : data) ASSERT_EQ(b, 0xA5) << cmd;
    }
}

TEST_F(OpenFake, EnvironmentRefusesAnsweredCommandsWithoutData) {
    for (unsigned cmd : {3u, 9u, 10u, 15u, 16u, 17u}) EXPECT_FALSE(ctl->environment(cmd, nullptr)) << cmd;
}

TEST_F(OpenFake, FormatAnnouncedWhileLoadingIsInForceFromTheStart) {
    core_close(core);
    ctl->announce_format = true;
    ctl->format = RETRO_PIXEL_FORMAT_XRGB8888;
    core = core_open(fake.path.c_str(), dir.file("game.nes").c_str());
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(ctl->format_accepted);
    EXPECT_EQ(core->pixel_format, RETRO_PIXEL_FORMAT_XRGB8888);
}

// ---- video ----

TEST_F(OpenFake, FormatIsZeroUntilTheCoreAnnouncesOne) { EXPECT_EQ(core->pixel_format, 0); }

struct Conversion {
    int format;
    Bytes pixel;  // as it lies in memory
    unsigned char r, g, b;
};

class PixelConversion : public OpenFake, public ::testing::WithParamInterface<Conversion> {};

TEST_P(PixelConversion, GivesTruncatedEightBitChannels) {
    const Conversion& c = GetParam();
    set_format(c.format);
    ctl->video_refresh(c.pixel.data(), 1, 1, c.pixel.size());
    unsigned w = 0, h = 0;
    EXPECT_EQ(frame(&w, &h), (Bytes{c.r, c.g, c.b}));
}

Bytes word(uint16_t w) { return {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8)}; }

INSTANTIATE_TEST_SUITE_P(
    Table, PixelConversion,
    ::testing::Values(Conversion{0, word(0x7FFF), 255, 255, 255}, Conversion{0, word(0x8000), 0, 0, 0},
                      Conversion{0, word(0x0421), 8, 8, 8}, Conversion{0, word(0x7C00), 255, 0, 0},
                      Conversion{0, word(0x000F), 0, 0, 123}, Conversion{0, word(0x0200), 0, 131, 0},
                      Conversion{0, word(0x0C00), 24, 0, 0}, Conversion{2, word(0xFFFF), 255, 255, 255},
                      Conversion{2, word(0xF800), 255, 0, 0}, Conversion{2, word(0x07E0), 0, 255, 0},
                      Conversion{2, word(0x0020), 0, 4, 0}, Conversion{2, word(0x0841), 8, 8, 8},
                      Conversion{2, word(0x02A0), 0, 85, 0}, Conversion{2, word(0x0400), 0, 129, 0},
                      Conversion{1, Bytes{0x33, 0x22, 0x11, 0xFF}, 0x11, 0x22, 0x33},
                      Conversion{7, word(0x7C00), 255, 0, 0}, Conversion{7, word(0x8421), 8, 8, 8}));

struct PitchCase {
    int format;
    unsigned bytes_per_pixel;
    size_t pitch;
};

class OddPitch : public OpenFake, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(OddPitch, ReadsEachRowFromItsPitchAndSkipsThePadding) {
    const PitchCase& c = GetParam();
    set_format(c.format);
    const unsigned width = 3, height = 2;
    // One spare byte in front so that rows start at odd addresses; padding is 0xEE.
    Bytes buffer(1 + c.pitch * height, 0xEE);
    unsigned char* data = buffer.data() + 1;
    Bytes expected;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            unsigned char* p = data + y * c.pitch + x * c.bytes_per_pixel;
            unsigned v = y * width + x + 1;  // 1..6
            if (c.format == RETRO_PIXEL_FORMAT_XRGB8888) {
                p[0] = static_cast<unsigned char>(v * 3), p[1] = static_cast<unsigned char>(v * 5);
                p[2] = static_cast<unsigned char>(v * 7), p[3] = 0x99;
                expected.insert(expected.end(), {p[2], p[1], p[0]});
            } else {
                uint16_t w = c.format == RETRO_PIXEL_FORMAT_RGB565 ? static_cast<uint16_t>(v << 11 | v)
                                                                   : static_cast<uint16_t>(v << 10 | v);
                p[0] = static_cast<unsigned char>(w), p[1] = static_cast<unsigned char>(w >> 8);
                auto level = static_cast<unsigned char>(v * 255 / 31);
                expected.insert(expected.end(), {level, 0, level});
            }
        }
    ctl->video_refresh(data, width, height, c.pitch);
    unsigned w = 0, h = 0;
    EXPECT_EQ(frame(&w, &h), expected);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
}

INSTANTIATE_TEST_SUITE_P(EachFormat, OddPitch,
                         ::testing::Values(PitchCase{0, 2, 7}, PitchCase{1, 4, 13}, PitchCase{2, 2, 9},
                                           PitchCase{2, 2, 6}));

TEST_F(OpenFake, FullFrameInRgb565WithWidePitchFillsTheWholeImage) {
    set_format(RETRO_PIXEL_FORMAT_RGB565);
    std::vector<uint16_t> words(512 * 240, 0xFFFF);  // pitch 1024 bytes: 256 pixels and 256 of padding
    for (unsigned y = 0; y < 240; ++y)
        for (unsigned x = 0; x < 256; ++x) words[y * 512 + x] = static_cast<uint16_t>((x & 31) | (y & 31) << 11);
    ctl->video_refresh(words.data(), 256, 240, 1024);
    unsigned w = 0, h = 0;
    Bytes pixels = frame(&w, &h);
    ASSERT_EQ(pixels.size(), 184320u);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 240u);
    for (unsigned y = 0; y < 240; y += 17)
        for (unsigned x = 0; x < 256; x += 13) {
            const unsigned char* p = &pixels[(y * 256 + x) * 3];
            ASSERT_EQ(p[0], (y & 31) * 255 / 31);
            ASSERT_EQ(p[1], 0);
            ASSERT_EQ(p[2], (x & 31) * 255 / 31);
        }
}

TEST_F(OpenFake, FrameOfAnotherSizeReplacesTheImage) {
    set_format(RETRO_PIXEL_FORMAT_XRGB8888);
    std::vector<uint32_t> first(4 * 2, 0x00102030), second(2 * 3, 0x00405060);
    ctl->video_refresh(first.data(), 4, 2, 16);
    ctl->video_refresh(second.data(), 2, 3, 8);
    unsigned w = 0, h = 0;
    Bytes pixels = frame(&w, &h);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 3u);
    Bytes expected;
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {0x40, 0x50, 0x60});
    EXPECT_EQ(pixels, expected);
}

TEST_F(OpenFake, DuplicateOrEmptyFrameKeepsTheLastImage) {
    set_format(RETRO_PIXEL_FORMAT_XRGB8888);
    std::vector<uint32_t> pixels(4 * 2, 0x00AABBCC);
    ctl->video_refresh(pixels.data(), 4, 2, 16);
    unsigned w = 0, h = 0;
    Bytes before = frame(&w, &h);
    std::vector<uint32_t> other(8 * 8, 0x00010203);
    ctl->video_refresh(nullptr, 4, 2, 16);
    ctl->video_refresh(nullptr, 8, 8, 32);
    ctl->video_refresh(other.data(), 0, 8, 32);
    ctl->video_refresh(other.data(), 8, 0, 32);
    EXPECT_EQ(frame(&w, &h), before);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
}

// The play loop sends no picture while the count stays: it must move for every
// difference and for nothing else.
TEST_F(OpenFake, FrameChangesCountOnlyFramesUnlikeTheOneBefore) {
    set_format(RETRO_PIXEL_FORMAT_RGB565);
    // 3x2 pixels in rows of 8 bytes: the 2 bytes of padding differ on purpose.
    std::vector<uint16_t> a = {1, 2, 3, 0xAAAA, 4, 5, 6, 0x5555};
    std::vector<uint16_t> a_padded_otherwise = {1, 2, 3, 0, 4, 5, 6, 0};
    std::vector<uint16_t> b = {1, 2, 3, 0xAAAA, 4, 5, 7, 0x5555};
    struct Step {
        const char* what;
        const void* pixels;
        unsigned width, height;
        size_t pitch;
        int format;
        uint32_t changes;
    };
    const Step steps[] = {
        {"the first frame", a.data(), 3, 2, 8, RETRO_PIXEL_FORMAT_RGB565, 1},
        {"the same pixels", a.data(), 3, 2, 8, RETRO_PIXEL_FORMAT_RGB565, 1},
        {"the same pixels, other padding", a_padded_otherwise.data(), 3, 2, 8, RETRO_PIXEL_FORMAT_RGB565, 1},
        {"a duplicate (no data)", nullptr, 3, 2, 8, RETRO_PIXEL_FORMAT_RGB565, 1},
        {"one pixel differs in the last row", b.data(), 3, 2, 8, RETRO_PIXEL_FORMAT_RGB565, 2},
        {"back as before", a.data(), 3, 2, 8, RETRO_PIXEL_FORMAT_RGB565, 3},
        {"the same bytes as fewer rows", a.data(), 3, 1, 8, RETRO_PIXEL_FORMAT_RGB565, 4},
        {"the same bytes in another format", a.data(), 3, 1, 8, RETRO_PIXEL_FORMAT_0RGB1555, 5},
    };
    EXPECT_EQ(core_frame_changes(core), 0u);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        set_format(step.format);
        ctl->video_refresh(step.pixels, step.width, step.height, step.pitch);
        EXPECT_EQ(core_frame_changes(core), step.changes);
    }
    unsigned w = 0, h = 0;
    const Bytes shown = frame(&w, &h);
    EXPECT_EQ(shown.size(), 9u) << "the last frame kept is the one converted";
    EXPECT_EQ(core_frame_changes(nullptr), 0u);
}

TEST_F(OpenFake, NoFrameBeforeTheFirstOrWhileOnlyDuplicatesArrive) {
    ctl->on_run = [](FakeCoreControl* c) { c->video_refresh(nullptr, 256, 240, 1024); };
    unsigned w = 77, h = 88;
    EXPECT_EQ(core_get_frame(core, &w, &h), nullptr);
    core_run_frame(core);
    core_run_frame(core);
    EXPECT_EQ(core_get_frame(core, &w, &h), nullptr);
    EXPECT_EQ(w, 77u);
    EXPECT_EQ(h, 88u);
}

TEST_F(OpenFake, FrameThatCannotBeResizedKeepsTheOldSizeAndPixels) {
    set_format(RETRO_PIXEL_FORMAT_XRGB8888);
    std::vector<uint32_t> first(2 * 2, 0x00112233), second(3 * 3, 0x00445566);
    ctl->video_refresh(first.data(), 2, 2, 8);
    unsigned w = 0, h = 0;
    Bytes before = frame(&w, &h);
    plat_alloc_fail(0, -1);
    ctl->video_refresh(second.data(), 3, 3, 12);
    plat_alloc_fail(0, 0);
    EXPECT_EQ(frame(&w, &h), before);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
}

TEST_F(OpenFake, FrameAndSoundDeliveredDuringRunFrameReachTheCore) {
    ctl->on_run = [](FakeCoreControl* c) {
        int format = RETRO_PIXEL_FORMAT_RGB565;
        c->environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
        static const uint16_t pixels[2] = {0xF800, 0x001F};
        c->video_refresh(pixels, 2, 1, 4);
        c->audio_sample(100, -100);
        static const int16_t batch[4] = {1, 2, 3, 4};
        c->audio_sample_batch(batch, 2);
    };
    ASSERT_EQ(core_run_frame(core), 1);
    unsigned w = 0, h = 0;
    EXPECT_EQ(frame(&w, &h), (Bytes{255, 0, 0, 0, 0, 255}));
    int16_t out[6] = {};
    EXPECT_EQ(core_take_audio(core, out, 8192), 3u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{100, -100, 1, 2, 3, 4}));
}

// ---- audio ----

struct QueueCase {
    size_t queued_frames;
    size_t batch_frames;
    uint32_t capacity;
    uint32_t count;
};

class AudioQueueGrowth : public OpenFake, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(AudioQueueGrowth, StartsAt16384SamplesAndDoubles) {
    if (GetParam().queued_frames) queue_frames(GetParam().queued_frames);
    queue_frames(GetParam().batch_frames);
    EXPECT_EQ(core->audio_capacity, GetParam().capacity);
    EXPECT_EQ(core->audio_count, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioQueueGrowth,
                         ::testing::Values(QueueCase{0, 100, 16384, 200}, QueueCase{8150, 100, 32768, 16500},
                                           QueueCase{0, 10000, 32768, 20000}, QueueCase{8192, 0, 16384, 16384},
                                           QueueCase{8192, 1, 32768, 16386}, QueueCase{0, 40000, 131072, 80000}));

TEST_F(OpenFake, SingleSamplesAppendLeftThenRight) {
    ctl->audio_sample(1, 2);
    ctl->audio_sample(-3, -4);
    EXPECT_EQ(core->audio_capacity, 16384u);
    EXPECT_EQ(core->audio_count, 4u);
    EXPECT_EQ(std::vector<int16_t>(core->audio_samples, core->audio_samples + 4),
              (std::vector<int16_t>{1, 2, -3, -4}));
}

TEST_F(OpenFake, BatchThatCannotGrowTheQueueIsDroppedButReportedTaken) {
    queue_frames(8192);  // full at 16384 samples
    std::vector<int16_t> kept(core->audio_samples, core->audio_samples + 16384);
    int16_t more[4] = {9, 9, 9, 9};
    plat_alloc_fail(0, -1);
    EXPECT_EQ(ctl->audio_sample_batch(more, 2), 2u);
    ctl->audio_sample(7, 7);
    plat_alloc_fail(0, 0);
    EXPECT_EQ(core->audio_count, 16384u);
    EXPECT_EQ(core->audio_capacity, 16384u);
    EXPECT_EQ(std::vector<int16_t>(core->audio_samples, core->audio_samples + 16384), kept);
}

TEST_F(OpenFake, FirstSampleThatCannotGetStorageIsDropped) {
    plat_alloc_fail(0, -1);
    ctl->audio_sample(1, 1);
    int16_t batch[2] = {2, 2};
    EXPECT_EQ(ctl->audio_sample_batch(batch, 1), 1u);
    plat_alloc_fail(0, 0);
    EXPECT_EQ(core->audio_count, 0u);
    EXPECT_EQ(core->audio_capacity, 0u);
    EXPECT_EQ(core->audio_samples, nullptr);
}

TEST_F(OpenFake, TakeAudioEmptiesASmallQueue) {
    queue_frames(3);
    int16_t out[8192 * 2];
    EXPECT_EQ(core_take_audio(core, out, 8192), 3u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(core->audio_count, 0u);
    EXPECT_EQ(core_take_audio(core, out, 8192), 0u);
}

TEST_F(OpenFake, TakeAudioGivesAtMostMaxFramesAndMovesTheRestToTheFront) {
    queue_frames(10000);
    std::vector<int16_t> out(8192 * 2);
    EXPECT_EQ(core_take_audio(core, out.data(), 8192), 8192u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[16383], 16383);
    EXPECT_EQ(core->audio_count, 1808u * 2);
    EXPECT_EQ(core->audio_samples[0], 16384);
    EXPECT_EQ(core->audio_samples[1808 * 2 - 1], static_cast<int16_t>(19999));
    EXPECT_EQ(core_take_audio(core, out.data(), 0), 0u);
    EXPECT_EQ(core->audio_count, 1808u * 2);
}

// ---- input ----

struct InputCase {
    unsigned set_port, buttons;  // the mask given to the host, and for which port
    unsigned port, device, index, id;  // what the core asks
    int16_t answer;
};

class InputState : public OpenFake, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputState, AnswersEachJoypadPortFromItsOwnMask) {
    const InputCase& c = GetParam();
    core_set_buttons(core, c.set_port, c.buttons);
    EXPECT_EQ(ctl->input_state(c.port, c.device, c.index, c.id), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputState,
    ::testing::Values(InputCase{0, 0x0100, 0, 1, 0, 8, 1}, InputCase{0, 0x0100, 0, 1, 3, 8, 1},
                      InputCase{0, 0x0100, 0, 1, 0, 7, 0}, InputCase{0, 0x0001, 0, 1, 0, 0, 1},
                      InputCase{0, 0x8000, 0, 1, 0, 15, 1}, InputCase{0, 0xFFFF, 0, 1, 0, 16, 0},
                      InputCase{0, 0xFFFF, 1, 1, 0, 8, 0}, InputCase{0, 0xFFFF, 0, 5, 0, 8, 0},
                      InputCase{0, 0x10010, 0, 1, 0, 4, 1}, InputCase{0, 0x10000, 0, 1, 0, 0, 0},
                      InputCase{1, 0x0100, 1, 1, 0, 8, 1}, InputCase{1, 0x0100, 1, 1, 2, 8, 1},
                      InputCase{1, 0x0100, 1, 1, 0, 7, 0}, InputCase{1, 0x8000, 1, 1, 0, 15, 1},
                      InputCase{1, 0xFFFF, 1, 1, 0, 16, 0}, InputCase{1, 0xFFFF, 0, 1, 0, 8, 0},
                      InputCase{1, 0xFFFF, 1, 5, 0, 8, 0}, InputCase{1, 0x10010, 1, 1, 0, 4, 1},
                      InputCase{1, 0xFFFF, 2, 1, 0, 8, 0}, InputCase{2, 0xFFFF, 2, 1, 0, 8, 0},
                      InputCase{2, 0xFFFF, 0, 1, 0, 8, 0}, InputCase{2, 0xFFFF, 1, 1, 0, 8, 0}));

TEST_F(OpenFake, EachPortKeepsTheLowSixteenBitsOfItsMaskAndOtherPortsChangeNothing) {
    core_set_buttons(core, 0, 0x12345);
    EXPECT_EQ(core->buttons[0], 0x2345);
    EXPECT_EQ(core->buttons[1], 0);
    core_set_buttons(core, 1, 0x6789A);
    EXPECT_EQ(core->buttons[0], 0x2345);
    EXPECT_EQ(core->buttons[1], 0x789A);
    core_set_buttons(core, 2, 0xFFFF);
    core_set_buttons(core, ~0u, 0xFFFF);
    ctl->input_poll();
    EXPECT_EQ(core->buttons[0], 0x2345);
    EXPECT_EQ(core->buttons[1], 0x789A);
}

}  // namespace
