// SPDX-License-Identifier: GPL-2.0-or-later
// The FLAC clips decoded by libsndfile through its in-memory reader, the way
// SyncTERM reads them: every clip must open, say its length, rate and sample size,
// and give back exactly the samples the WAV clip of the same sound holds.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_flac.h"
#include "audio_wire.h"

namespace {

// A file in memory, read through libsndfile's virtual I/O.
struct MemoryFile {
    const std::string* bytes;
    sf_count_t at;
};

sf_count_t mem_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size()); }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(f->bytes->size());
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : size + offset;
    if (to < 0 || to > size) return -1;
    f->at = to;
    return to;
}

sf_count_t mem_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(f->bytes->size());
    if (count > size - f->at) count = size - f->at;
    std::memcpy(out, f->bytes->data() + f->at, static_cast<size_t>(count));
    f->at += count;
    return count;
}

sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t mem_tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

struct Decoded {
    bool opened = false;
    SF_INFO info{};
    std::vector<short> samples;
    std::string error;
};

Decoded sndfile_decode(const std::string& bytes) {
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    MemoryFile file{&bytes, 0};
    Decoded d;
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &d.info, &file);
    if (!sf) {
        d.error = sf_strerror(nullptr);
        return d;
    }
    d.opened = true;
    // One more than it claims, so that samples beyond the stated length show.
    d.samples.resize(static_cast<size_t>(d.info.frames * d.info.channels) + 1);
    const sf_count_t got = sf_read_short(sf, d.samples.data(), static_cast<sf_count_t>(d.samples.size()));
    d.samples.resize(static_cast<size_t>(got));
    if (sf_error(sf)) d.error = sf_strerror(sf);
    sf_close(sf);
    return d;
}

constexpr int FLAC_8BIT = SF_FORMAT_FLAC | SF_FORMAT_PCM_S8;

uint32_t noise_state = 1;
uint8_t noise_byte() {
    noise_state = noise_state * 1103515245u + 12345u;
    return static_cast<uint8_t>(noise_state >> 16);
}

// Samples of the encoder's own cases, as the clip maker hands them over.
struct EncodeCase {
    const char* name;
    int count;
    int rate;
    uint8_t (*sample)(int i);
};

uint8_t middle(int) { return 128; }
uint8_t lowest(int) { return 0; }
uint8_t extremes(int i) { return i % 2 ? 255 : 0; }
uint8_t ramp(int i) { return static_cast<uint8_t>(i); }
uint8_t sine(int i) { return static_cast<uint8_t>(127.5 + 120.0 * std::sin(i * 0.0345)); }
uint8_t noise(int) { return noise_byte(); }
// Silence with a rare click: partitions of nothing but zero residuals.
uint8_t clicks(int i) { return i % 700 == 350 ? 250 : 127; }
// A square wave whose level changes now and then, as the NES pulse channels sound.
uint8_t square(int i) { return static_cast<uint8_t>((i / 20) % 2 ? 127 + 10 + (i / 900) * 20 : 127 - 10 - (i / 900) * 20); }
// About 440 Hz at 16 kHz, its flat tops sagging towards the middle as the NES's
// pulse channel sounds after its output filter: what the linear predictor is for.
uint8_t decaying_square(int i) {
    const double period = 16000.0 / 440.0;
    const double phase = std::fmod(i, period);
    const double since = phase < period / 2 ? phase : phase - period / 2;
    const double level = 110.0 * std::exp(-since / 40.0);
    return static_cast<uint8_t>(std::lround(127.5 + (phase < period / 2 ? level : -level)));
}
// Steps between the byte's ends, a few dozen samples each: residuals as large as
// 8-bit samples make them, for any predictor.
uint8_t full_scale_steps(int i) { return (i / 37) % 2 ? 255 : 0; }
// The decaying square with a second, quieter one of another pitch on top: a
// predictor that must follow two periods.
uint8_t two_squares(int i) {
    const int other = (i / 29) % 2 ? 20 : -20;
    return static_cast<uint8_t>(decaying_square(i) / 2 + 64 + other);
}

const EncodeCase encode_cases[] = {
    {"OneSample", 1, 16000, sine},
    {"FifteenSamples", 15, 16000, ramp},
    {"SixteenSamples", 16, 16000, noise},
    {"SeventeenSamples", 17, 16000, extremes},
    {"ClipOfSilence", 3200, 16000, middle},
    {"ClipOfLowest", 3200, 16000, lowest},
    {"ClipOfExtremes", 3200, 16000, extremes},
    {"ClipOfRamp", 3200, 16000, ramp},
    {"ClipOfSine", 3200, 16000, sine},
    {"ClipOfNoise", 3200, 16000, noise},
    {"ClipOfClicks", 3200, 16000, clicks},
    {"ClipOfSquare", 3200, 16000, square},
    {"ClipOfDecayingSquare", 3200, 16000, decaying_square},
    {"ClipOfFullScaleSteps", 3200, 16000, full_scale_steps},
    {"ClipOfTwoSquares", 3200, 16000, two_squares},
    {"DecayingSquareOddLength", 3201, 16000, decaying_square},
    // The game's clips of 40 ms, and the most that goes in one frame, a frame of
    // no power of two.
    {"GameClipOfSquare", 640, 16000, square},
    {"GameClipOfTwoSquares", 640, 16000, two_squares},
    {"GameClipOfNoise", 640, 16000, noise},
    {"LongestSingleFrameOfClicks", 1024, 16000, clicks},
    {"SingleFrameJustBelowAPower", 1023, 16000, decaying_square},
    {"DecayingSquareShortTail", AUDIO_FLAC_MAX_BLOCK + 300, 22050, decaying_square},
    {"DecayingSquareLongClip", 20000, 16000, decaying_square},
    {"OneWholeFrame", AUDIO_FLAC_MAX_BLOCK, 44100, sine},
    {"OneMoreThanAFrame", AUDIO_FLAC_MAX_BLOCK + 1, 8000, square},
    {"FramesAndFour", 3 * AUDIO_FLAC_MAX_BLOCK + 4, 16000, clicks},
    {"SeveralFrames", 10000, 48000, clicks},
    {"SeveralFramesOfNoise", 9001, 22050, noise},
};

class FlacEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FlacEncode, LibsndfileReadsBackEverySample) {
    const EncodeCase& c = GetParam();
    noise_state = 1;
    std::vector<uint8_t> samples;
    for (int i = 0; i < c.count; ++i) samples.push_back(c.sample(i));
    std::vector<uint8_t> out(audio_flac_bound(c.count));
    const size_t n = audio_flac_encode(samples.data(), c.count, c.rate, out.data());
    ASSERT_GT(n, 0u);
    ASSERT_LE(n, out.size());
    Decoded d = sndfile_decode(std::string(reinterpret_cast<const char*>(out.data()), n));
    ASSERT_TRUE(d.opened) << d.error;
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.info.format, FLAC_8BIT);
    EXPECT_EQ(d.info.channels, 1);
    EXPECT_EQ(d.info.samplerate, c.rate);
    EXPECT_EQ(d.info.frames, c.count);
    ASSERT_EQ(d.samples.size(), static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i)
        ASSERT_EQ(d.samples[static_cast<size_t>(i)], (samples[static_cast<size_t>(i)] - 128) * 256) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FlacEncode, ::testing::ValuesIn(encode_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The stream's sound at the core's rate, both channels the same.
struct StreamCase {
    const char* name;
    int16_t (*frame)(int i);  // at 48 kHz
};

int16_t tone(int i) {
    return static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0)));
}
int16_t quiet(int) { return 0; }
int16_t loud(int i) { return (i / 48) % 2 ? 30000 : -30000; }
// Pulses, a triangle and noise together, as a busy game sounds.
int16_t busy(int i) {
    const int pulse = (i / 109) % 4 == 0 ? 3000 : -1000;
    const int phase = i % 218;
    const int triangle = (phase < 109 ? phase : 218 - phase) * 40 - 2200;
    const int hiss = static_cast<int>(noise_byte() % 1200) - 600;
    return static_cast<int16_t>(pulse + triangle + hiss);
}

const StreamCase stream_cases[] = {
    {"Tone", tone},
    {"Silence", quiet},
    {"Loud", loud},
    {"Busy", busy},
};

class FlacClips : public AudioLink, public ::testing::WithParamInterface<StreamCase> {};

// One second of sound, as the play loop hands it over, once as WAV clips and once as
// FLAC clips loaded inline: clip for clip the same samples, in clips of 0.2 s and in
// the game's own.
TEST_P(FlacClips, DecodeToTheSamplesOfTheWavClips) {
    std::vector<int16_t> second;
    noise_state = 7;
    for (int i = 0; i < 48000; ++i) {
        const int16_t s = GetParam().frame(i);
        second.push_back(s);
        second.push_back(s);
    }
    for (const double seconds : {0.2, AUDIO_CLIP_SECONDS}) {
        SCOPED_TRACE(testing::Message() << "clips of " << seconds << " s");
        const auto clips = static_cast<size_t>(std::lround(1.0 / seconds));
        const auto frames = static_cast<int>(std::lround(16000 * seconds));
        std::vector<SentClip> sent[2];
        const int formats[2] = {AUDIO_WAV, AUDIO_FLAC};
        for (int k = 0; k < 2; ++k) {
            AudioStream* stream = audio_create(48000.0, 16000, 70, 2.5, seconds);
            ASSERT_NE(stream, nullptr);
            audio_set_delivery(stream, formats[k], k == 0 ? AUDIO_STORE_LOAD : AUDIO_LOAD_BLOB);
            for (int at = 0; at < 48000; at += 8192) {
                audio_push(stream, second.data() + 2 * at, std::min(8192, 48000 - at));
                pump(stream);
            }
            audio_destroy(stream);
            sent[k] = sent_clips(received());
        }
        ASSERT_EQ(sent[0].size(), clips);
        ASSERT_EQ(sent[1].size(), clips);
        for (size_t i = 0; i < clips; ++i) {
            Decoded wav = sndfile_decode(sent[0][i].file);
            Decoded flac = sndfile_decode(sent[1][i].file);
            ASSERT_TRUE(wav.opened) << wav.error;
            ASSERT_TRUE(flac.opened) << "clip " << i << ": " << flac.error;
            EXPECT_EQ(flac.info.format, FLAC_8BIT);
            EXPECT_EQ(flac.info.samplerate, 16000);
            EXPECT_EQ(flac.info.frames, frames);
            EXPECT_EQ(flac.error, "");
            EXPECT_EQ(wav.samples.size(), static_cast<size_t>(frames));
            EXPECT_EQ(flac.samples, wav.samples) << "clip " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sounds, FlacClips, ::testing::ValuesIn(stream_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
