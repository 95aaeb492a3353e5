// SPDX-License-Identifier: GPL-2.0-or-later
// The audio stream against the bytes that reach the caller's end of a real socket:
// the clip file, its base64 text, the APC commands and their slots, switching the
// sound, memory running out, and input rates that make no usable clip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio_wire.h"
#include "door/door.h"
#include "platform/platform.h"
#include "support/fault_sweep.h"

namespace {

using namespace std::string_literals;

uint32_t u32_at(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

uint8_t data_byte(const SentClip& clip, size_t i) { return static_cast<uint8_t>(clip.file[44 + i]); }

TEST_F(AudioLink, SendsTheClipAsStoreLoadAndQueueStringsByteForByte) {
    // Two samples a clip at 10 Hz in and out: 0.25 and -0.5 become 157 and 66.
    make(10.0, 35, 1.0, 10, 0.2);
    std::vector<int16_t> frames{8192, 8192, -16384, -16384};
    push(stream_, frames);
    pump(stream_);
    EXPECT_EQ(received(),
              "\x1b_SyncTERM:C;S;nesa0.wav;"
              "UklGRiYAAABXQVZFZm10IBAAAAABAAEACgAAAAoAAAABAAgAZGF0YQIAAACdQg=="
              "\x1b\\"
              "\x1b_SyncTERM:A;Load;S=200;nesa0.wav\x1b\\"
              "\x1b_SyncTERM:A;Queue;C=2;S=200;V=35\x1b\\");
}

TEST_F(AudioLink, ClipAt48kHzIsTheWholeWavFileInBase64) {
    make(48000.0);
    push(stream_, stereo(9600));
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].base64.size(), 4328u);
    EXPECT_EQ(clips[0].base64.substr(4326), "==");  // 3244 bytes leave one over
    EXPECT_NE(clips[0].base64[4325], '=');
    ASSERT_EQ(clips[0].file.size(), 3244u);
    const std::string header =
        "RIFF\xa4\x0c\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x80\x3e\x00\x00"
        "\x01\x00\x08\x00" "data\x80\x0c\x00\x00"s;
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(clips[0].file.substr(0, 44), header);
    EXPECT_EQ(clips[0].file.substr(44), std::string(3200, '\x7f'));
}

struct SizeCase {
    double input_rate;
    int chunk;
    int out_n;
};

class ClipSize : public AudioLink, public ::testing::WithParamInterface<SizeCase> {};

// A chunk less one sample sends nothing; the whole chunk sends one clip of out_n.
TEST_P(ClipSize, FollowsFromTheInputRate) {
    const SizeCase& c = GetParam();
    make(c.input_rate);
    push(stream_, stereo(c.chunk - 1));
    pump(stream_);
    EXPECT_EQ(received(), "");
    push(stream_, stereo(1));
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_EQ(clips[0].file.size(), 44u + static_cast<size_t>(c.out_n));
    EXPECT_EQ(u32_at(clips[0].file, 4), static_cast<uint32_t>(c.out_n) + 36);
    EXPECT_EQ(u32_at(clips[0].file, 24), 16000u);
    EXPECT_EQ(u32_at(clips[0].file, 40), static_cast<uint32_t>(c.out_n));
    EXPECT_EQ(stream_->sample_count, 0);
}

// 1 MHz and 3 MHz would overflow chunk x 16000 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Rates, ClipSize,
                         ::testing::Values(SizeCase{48000.0, 9600, 3200}, SizeCase{44100.0, 8820, 3200},
                                           SizeCase{32000.0, 6400, 3200}, SizeCase{1000000.0, 200000, 3200},
                                           SizeCase{3000000.0, 600000, 3200}));

// Output sample i takes input sample i x rate / 16000 cut to its whole part, for
// whole rates (stepped through in integers) and a fractional one alike. Input
// samples cycle through three levels, so a neighbour taken instead shows.
struct ResampleCase {
    const char* name;
    int64_t rate_num, rate_den;  // the input rate as a fraction
};

const ResampleCase resample_cases[] = {
    {"At48000", 48000, 1}, {"At44100", 44100, 1}, {"At32000", 32000, 1}, {"At22050", 22050, 1},
    {"Up11025", 11025, 1}, {"At96000", 96000, 1}, {"At16000", 16000, 1}, {"Fractional32040_5", 64081, 2},
};

class Resample : public AudioLink, public ::testing::WithParamInterface<ResampleCase> {};

TEST_P(Resample, TakesTheNearestEarlierSample) {
    const ResampleCase& c = GetParam();
    const double rate = static_cast<double>(c.rate_num) / static_cast<double>(c.rate_den);
    const int chunk = static_cast<int>(rate * 0.2);
    const int out_n = static_cast<int>(int64_t{chunk} * 16000 * c.rate_den / c.rate_num);
    make(rate);
    push(stream_, stereo(chunk));
    const float levels[3] = {0.0f, 2.0f, -2.0f};
    const uint8_t bytes[3] = {127, 248, 6};
    for (int j = 0; j < chunk; ++j) stream_->samples[j] = levels[j % 3];
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_EQ(clips[0].file.size(), 44u + static_cast<size_t>(out_n));
    for (int64_t i = 0; i < out_n; ++i) {
        const int64_t src = i * c.rate_num / (16000 * c.rate_den);
        ASSERT_EQ(data_byte(clips[0], static_cast<size_t>(i)), bytes[src % 3]) << "output sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Resample, ::testing::ValuesIn(resample_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AudioLink, ConvertsSamplesTo8BitsWithClipping) {
    struct {
        float s;
        uint8_t byte;
    } const table[] = {{0.0f, 127}, {0.25f, 157}, {0.5f, 188}, {-0.25f, 97}, {-0.5f, 66},
                       {1.0f, 248}, {-1.0f, 6},   {1.5f, 248}, {-3.0f, 6},   {1e30f, 248}};
    make(16000.0);  // one output sample per input sample
    push(stream_, stereo(3200));
    for (size_t i = 0; i < std::size(table); ++i) stream_->samples[i] = table[i].s;
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_EQ(clips[0].file.size(), 3244u);
    for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(data_byte(clips[0], i), table[i].byte) << table[i].s;
}

TEST_F(AudioLink, MixesBothChannelsToMonoTimesTheGain) {
    struct {
        int16_t left, right;
        float sample;
        uint8_t byte;
    } const table[] = {{16384, -16384, 0.0f, 127},
                       {1000, 0, 0.03814697265625f, 132},
                       {32767, 32767, 2.4999237060546875f, 248},
                       {-32768, -32768, -2.5f, 6},
                       {-1000, -1000, -0.0762939453125f, 118}};
    make(48000.0);
    // Every third input sample reaches the 16 kHz clip.
    std::vector<int16_t> frames = stereo(9600);
    for (size_t i = 0; i < std::size(table); ++i) {
        frames[6 * i] = table[i].left;
        frames[6 * i + 1] = table[i].right;
    }
    push(stream_, frames);
    for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(stream_->samples[3 * i], table[i].sample);
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(data_byte(clips[0], i), table[i].byte);
}

struct PumpCase {
    std::vector<int> pushes;  // frames per push, each followed by a pump
    size_t clips;
    int left;
};

class Pump : public AudioLink, public ::testing::WithParamInterface<PumpCase> {};

TEST_P(Pump, SendsEveryCompleteClipAndKeepsTheRest) {
    make(48000.0);
    for (int n : GetParam().pushes) {
        push(stream_, stereo(n));
        pump(stream_);
    }
    EXPECT_EQ(sent_clips(received()).size(), GetParam().clips);
    EXPECT_EQ(stream_->sample_count, GetParam().left);
    EXPECT_EQ(stream_->clip_counter, static_cast<int>(GetParam().clips));
}

INSTANTIATE_TEST_SUITE_P(At48kHz, Pump,
                         ::testing::Values(PumpCase{{9599}, 0, 9599}, PumpCase{{9599, 1}, 1, 0},
                                           PumpCase{{9600}, 1, 0}, PumpCase{{25000}, 2, 5800},
                                           PumpCase{{8192, 8192, 8192}, 2, 5376}));

TEST_F(AudioLink, KeepsTheSamplesBeyondAClipForTheNext) {
    make(16000.0);
    std::vector<int16_t> frames = stereo(3200);
    frames.insert(frames.end(), {8192, 8192});  // sample 3200, the first of the next clip: 0.625
    push(stream_, frames);
    pump(stream_);
    ASSERT_EQ(stream_->sample_count, 1);
    EXPECT_EQ(stream_->samples[0], 0.625f);
}

TEST_F(AudioLink, RotatesEightCacheNamesAndSoundSlots) {
    make(48000.0);
    push(stream_, stereo(9 * 9600));
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        int slot = i % 8;
        std::string name = "nesa" + std::to_string(slot) + ".wav";
        std::string sound = std::to_string(200 + slot);
        EXPECT_EQ(clips[i].slot, slot);
        EXPECT_EQ(clips[i].load, "SyncTERM:A;Load;S=" + sound + ";" + name);
        EXPECT_EQ(clips[i].queue, "SyncTERM:A;Queue;C=2;S=" + sound + ";V=70");
    }
}

struct DeliveryCase {
    const char* name;
    int format;
    int loading;
    const char* magic;      // how the clip's file begins
    const char* extension;  // of the cache name; none for an inline load
};

const DeliveryCase delivery_cases[] = {
    {"WavStoredAndLoaded", AUDIO_WAV, AUDIO_STORE_LOAD, "RIFF", "wav"},
    {"FlacStoredAndLoaded", AUDIO_FLAC, AUDIO_STORE_LOAD, "fLaC", "flac"},
    {"WavLoadedInline", AUDIO_WAV, AUDIO_LOAD_BLOB, "RIFF", nullptr},
    {"FlacLoadedInline", AUDIO_FLAC, AUDIO_LOAD_BLOB, "fLaC", nullptr},
};

class Delivery : public AudioLink, public ::testing::WithParamInterface<DeliveryCase> {};

// Every way of delivering keeps the eight rotating slots and queues each clip on
// channel 2 at the stream's volume; nothing but the clips' commands goes out.
TEST_P(Delivery, RotatesSlotsAndSendsEachClipAsItsCommands) {
    const DeliveryCase& c = GetParam();
    make(48000.0, 55);
    audio_set_delivery(stream_, c.format, c.loading);
    push(stream_, stereo(9 * 9600, 3000, -1000));
    EXPECT_EQ(pump(stream_), 9);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const int slot = i % 8;
        const std::string sound = std::to_string(200 + slot);
        EXPECT_EQ(clips[i].slot, slot);
        EXPECT_EQ(clips[i].file.substr(0, 4), c.magic);
        EXPECT_EQ(clips[i].inline_load, c.extension == nullptr);
        if (c.extension) {
            const std::string name = "nesa" + std::to_string(slot) + "." + c.extension;
            EXPECT_EQ(clips[i].name, name);
            EXPECT_EQ(clips[i].load, "SyncTERM:A;Load;S=" + sound + ";" + name);
        } else {
            EXPECT_EQ(clips[i].load, "SyncTERM:A;LoadBlob;S=" + sound);
        }
        EXPECT_EQ(clips[i].queue, "SyncTERM:A;Queue;C=2;S=" + sound + ";V=55");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, Delivery, ::testing::ValuesIn(delivery_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AudioLink, DeliveryOutsideTheKnownWaysKeepsWavStoredAndLoaded) {
    make(48000.0);
    audio_set_delivery(stream_, 7, -1);
    EXPECT_EQ(stream_->format, AUDIO_WAV);
    EXPECT_EQ(stream_->loading, AUDIO_STORE_LOAD);
    audio_set_delivery(nullptr, AUDIO_FLAC, AUDIO_LOAD_BLOB);  // no stream: nothing happens
}

// A FLAC clip of silence is a fraction of its WAV: one constant subframe.
TEST_F(AudioLink, FlacClipOfSilenceIsTiny) {
    make(48000.0);
    audio_set_delivery(stream_, AUDIO_FLAC, AUDIO_LOAD_BLOB);
    push(stream_, stereo(9600));
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_LT(clips[0].file.size(), 100u);
}

struct LevelCase {
    int level;
    const char* text;
};

const LevelCase level_cases[] = {
    {100, "\x1b_SyncTERM:A;Volume;C=2;V=100\x1b\\"},
    {0, "\x1b_SyncTERM:A;Volume;C=2;V=0\x1b\\"},
    {37, "\x1b_SyncTERM:A;Volume;C=2;V=37\x1b\\"},
    {-5, "\x1b_SyncTERM:A;Volume;C=2;V=0\x1b\\"},
    {250, "\x1b_SyncTERM:A;Volume;C=2;V=100\x1b\\"},
};

class Level : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Level, SetsChannelTwosLevelWithinZeroToHundred) {
    char out[64];
    const size_t n = audio_level_command(GetParam().level, out, sizeof out);
    EXPECT_EQ(std::string(out, n), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Levels, Level, ::testing::ValuesIn(level_cases));

TEST(LevelCommand, ThatDoesNotFitGivesNothing) {
    const std::string whole = "\x1b_SyncTERM:A;Volume;C=2;V=100\x1b\\";
    char out[64];
    EXPECT_EQ(audio_level_command(100, out, whole.size()), 0u);
    EXPECT_EQ(audio_level_command(100, out, whole.size() + 1), whole.size());
}

// Silence the terminal makes itself, in the slot below the clips', queued on
// their channel: the same few dozen bytes however long it is.
TEST(SilenceCommand, SynthesisesSilenceInItsOwnSlotAndQueuesIt) {
    struct Case {
        unsigned ms;
        std::string text;
    };
    const Case cases[] = {
        {45, "\x1b_SyncTERM:A;Synth;S=199;W=SILENCE;T=45\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=199\x1b\\"},
        {1, "\x1b_SyncTERM:A;Synth;S=199;W=SILENCE;T=1\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=199\x1b\\"},
        {60000, "\x1b_SyncTERM:A;Synth;S=199;W=SILENCE;T=60000\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=199\x1b\\"},
        {0, ""},  // none at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        char out[128];
        const size_t n = audio_silence_command(c.ms, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.text);
        // One byte short of room gives nothing.
        if (n) {
            EXPECT_EQ(audio_silence_command(c.ms, out, n), 0u);
        }
    }
}

TEST_F(AudioLink, SwitchingOffDropsWaitingAndNewFramesUntilSwitchedOn) {
    make(48000.0);
    push(stream_, stereo(9600));
    pump(stream_);
    ASSERT_EQ(sent_clips(received()).size(), 1u);

    push(stream_, stereo(5000));
    EXPECT_EQ(audio_toggle(stream_), 0);
    EXPECT_EQ(received(), "") << "the game sends the flush, not the stream";
    EXPECT_EQ(stream_->sample_count, 0);

    push(stream_, stereo(9600));
    EXPECT_EQ(pump(stream_), 0);
    EXPECT_EQ(stream_->sample_count, 0);

    EXPECT_EQ(audio_toggle(stream_), 1);
    push(stream_, stereo(9600));
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].slot, 1);
    EXPECT_EQ(clips[0].load, "SyncTERM:A;Load;S=201;nesa1.wav");
}

TEST_F(AudioLink, TheFlushCommandIsOneAPCStringOf24Bytes) {
    const std::string flush(audio_flush_command(), audio_flush_command_length());
    EXPECT_EQ(flush, "\x1b_SyncTERM:A;Flush;C=2\x1b\\");
    EXPECT_EQ(flush.size(), 24u);
}

// A clip is dated by its last sample: the sound already behind it in the stream
// was made after it, as fast as it plays.
TEST_F(AudioLink, AClipCarriesWhenItsLastSampleWasMadeAndHowLongItPlays) {
    FakeClock clock(7000);
    make(48000.0);
    push(stream_, stereo(9600));
    clock.advance_ms(250);
    push(stream_, stereo(4800));  // 0.1 s behind the first clip
    AudioClip first, second, none;
    ASSERT_EQ(audio_take_clip(stream_, &first), 1);
    clock.advance_ms(40);
    push(stream_, stereo(4800));  // the second clip is whole: nothing behind it
    ASSERT_EQ(audio_take_clip(stream_, &second), 1);
    EXPECT_EQ(audio_take_clip(stream_, &none), 0);
    EXPECT_EQ(first.made_ms, 7150u);
    EXPECT_EQ(second.made_ms, 7290u);
    EXPECT_EQ(first.sound_us, 200000u);
    EXPECT_EQ(second.sound_us, 200000u);
    EXPECT_EQ(none.bytes, nullptr);
    EXPECT_EQ(none.length, 0u);
    audio_clip_free(&first);
    audio_clip_free(&second);
    audio_clip_free(&none);
}

TEST_F(AudioLink, AbsentStreamDoesNothing) {
    std::vector<int16_t> frames = stereo(9600);
    audio_push(nullptr, frames.data(), 9600);
    AudioClip clip;
    EXPECT_EQ(audio_take_clip(nullptr, &clip), 0);
    EXPECT_EQ(clip.bytes, nullptr);
    EXPECT_EQ(audio_toggle(nullptr), 0);
    audio_destroy(nullptr);
    audio_clip_free(nullptr);
    EXPECT_EQ(received(), "");
}

TEST_F(AudioLink, NewStreamIsOnAndEmpty) {
    make(44100.0, 70, 2.5);
    EXPECT_EQ(stream_->input_rate, 44100.0);
    EXPECT_EQ(stream_->output_rate, 16000);
    EXPECT_EQ(stream_->volume, 70);
    EXPECT_EQ(stream_->gain, 2.5);
    EXPECT_EQ(stream_->chunk_seconds, 0.2);
    EXPECT_EQ(stream_->enabled, 1);
    EXPECT_EQ(stream_->clip_counter, 0);
    EXPECT_EQ(stream_->samples, nullptr);
    EXPECT_EQ(stream_->sample_count, 0);
    EXPECT_EQ(stream_->sample_capacity, 0);
}

struct CapacityCase {
    std::vector<int> pushes;
    int capacity;
};

class Capacity : public AudioLink, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(Capacity, StartsAt16384AndDoubles) {
    make(48000.0);
    int total = 0;
    for (int n : GetParam().pushes) {
        push(stream_, stereo(n, 100, 100));
        total += n;
    }
    EXPECT_EQ(stream_->sample_capacity, GetParam().capacity);
    ASSERT_EQ(stream_->sample_count, total);
    EXPECT_EQ(stream_->samples[total - 1], 200.0f / 65536.0f * 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Pushes, Capacity,
                         ::testing::Values(CapacityCase{{100}, 16384}, CapacityCase{{16384}, 16384},
                                           CapacityCase{{20000}, 32768}, CapacityCase{{16384, 1}, 32768},
                                           CapacityCase{{100, 40000}, 65536}, CapacityCase{{70000}, 131072}));

// Every allocation failing in turn while a stream is made, fed twice (the second
// push grows the queue) and pumped into two clips. A refusal costs sound and
// nothing else: no block is left behind, fewer clips go out, and each one that
// does is whole and carries the sound it was made from, in order.
TEST_F(AudioLink, RunningOutOfMemoryAnywhereLosesSoundAndNothingElse) {
    const std::vector<int16_t> first = stereo(9600, 4000, 4000), second = stereo(9600, -4000, -4000);
    alloc_sweep([&](const AllocRun& run) {
        AudioStream* stream = audio_create(48000.0, 16000, 70, 2.5, 0.2);
        push(stream, first);
        push(stream, second);
        pump(stream);
        plat_alloc_fail(0, 0);
        audio_destroy(stream);
        std::vector<SentClip> clips = sent_clips(received());
        EXPECT_EQ(clips.size() < 2, run.refused());
        std::string levels;
        for (const SentClip& clip : clips) {
            ASSERT_EQ(clip.file.size(), 3244u);
            std::string data = clip.file.substr(44);
            bool first_sound = data == std::string(3200, data[0]) && static_cast<uint8_t>(data[0]) > 128;
            bool second_sound = data == std::string(3200, data[0]) && static_cast<uint8_t>(data[0]) < 127;
            EXPECT_TRUE(first_sound || second_sound) << "a clip of mixed or changed sound";
            levels += first_sound ? "1" : "2";
        }
        EXPECT_TRUE(levels == "12" || levels == "1" || levels == "2" || levels.empty()) << levels;
    });
}

TEST_F(AudioLink, PushThatCannotGrowDropsItsFramesAndKeepsTheRest) {
    make(48000.0);
    plat_alloc_fail(0, 1);
    push(stream_, stereo(100));
    EXPECT_EQ(stream_->sample_count, 0);
    EXPECT_EQ(stream_->sample_capacity, 0);

    push(stream_, stereo(100, 1000, 0));
    plat_alloc_fail(0, 1);
    push(stream_, stereo(20000));
    EXPECT_EQ(stream_->sample_count, 100);
    EXPECT_EQ(stream_->sample_capacity, 16384);
    EXPECT_EQ(stream_->samples[99], 0.03814697265625f);

    push(stream_, stereo(20000));
    EXPECT_EQ(stream_->sample_count, 20100);
    EXPECT_EQ(stream_->samples[99], 0.03814697265625f);
}

// The clip file is the first allocation of a clip, its base64 text the second.
class ClipMemory : public AudioLink, public ::testing::WithParamInterface<long> {};

TEST_P(ClipMemory, ClipThatCannotBeBuiltIsDroppedWithItsSamples) {
    make(48000.0);
    push(stream_, stereo(2 * 9600));
    plat_alloc_fail(GetParam(), 1);
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].slot, 0);
    EXPECT_EQ(stream_->clip_counter, 1);
    EXPECT_EQ(stream_->sample_count, 0);
}

INSTANTIATE_TEST_SUITE_P(FailedAllocation, ClipMemory, ::testing::Values(0L, 1L));

TEST_F(AudioLink, GoesOnAsBeforeWhenTheLinkIsGone) {
    make(48000.0);
    push(stream_, stereo(9600));
    door_close();
    pump(stream_);
    EXPECT_EQ(stream_->clip_counter, 1);
    EXPECT_EQ(stream_->sample_count, 0);
    EXPECT_EQ(received(), "");
}

// Below 5 Hz a chunk holds no sample; such a stream stays silent and keeps nothing.
class SilentRate : public AudioLink, public ::testing::WithParamInterface<double> {};

TEST_P(SilentRate, PumpReturnsAtOnceAndSendsNothing) {
    make(GetParam());
    push(stream_, stereo(48000, 10000, 10000));
    pump(stream_);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(stream_->sample_count, 0);
    EXPECT_EQ(stream_->clip_counter, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SilentRate,
                         ::testing::Values(0.0, 4.0, 4.999, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                                           1e300));

TEST_F(AudioLink, FiveHertzMakesAClipOfEverySample) {
    make(5.0);
    push(stream_, std::vector<int16_t>{8192, 8192, -16384, -16384});
    pump(stream_);
    std::vector<SentClip> clips = sent_clips(received());
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].file, clips[0].file.substr(0, 44) + std::string(3200, '\xcb'));
    EXPECT_EQ(clips[1].file, clips[1].file.substr(0, 44) + std::string(3200, '\x06'));
}

}  // namespace
