// SPDX-License-Identifier: GPL-2.0-or-later
// The FLAC encoder's stream layout, checked where no outside decoder is at hand
// (the Windows builds): the marker, STREAMINFO's rate, sample size, length and block
// sizes, the frames' sync codes, the size bound, the inputs it refuses, and which
// sounds get a linear predictor. Decoding for real is the libsndfile test's job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_flac.h"

namespace {

uint64_t be_at(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

struct LayoutCase {
    int count;
    int rate;
};

const LayoutCase layout_cases[] = {
    {1, 16000}, {3200, 16000}, {AUDIO_FLAC_MAX_BLOCK, 44100}, {AUDIO_FLAC_MAX_BLOCK + 1, 8000},
    {3 * AUDIO_FLAC_MAX_BLOCK + 5, 48000}, {AUDIO_FLAC_MAX_BLOCK / 2 + 300, 22050}, {640, 16000},
};

class FlacLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FlacLayout, StreamInfoRecordsTheClipAndFramesFollow) {
    const LayoutCase& c = GetParam();
    // At least this many frames: the frames vary in length, none above the most.
    const int frames = (c.count + AUDIO_FLAC_MAX_BLOCK - 1) / AUDIO_FLAC_MAX_BLOCK;
    std::vector<uint8_t> samples;
    for (int i = 0; i < c.count; ++i) samples.push_back(static_cast<uint8_t>(i * 7 % 251));
    std::vector<uint8_t> out(audio_flac_bound(c.count));
    const size_t n = audio_flac_encode(samples.data(), c.count, c.rate, out.data());
    ASSERT_GT(n, 42u);
    ASSERT_LE(n, out.size());
    out.resize(n);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "fLaC");
    EXPECT_EQ(out[4], 0x80);  // the last metadata block, and it is STREAMINFO
    EXPECT_EQ(be_at(out, 5, 3), 34u);
    const uint64_t min_block = be_at(out, 8, 2);
    const uint64_t max_block = be_at(out, 10, 2);
    EXPECT_GE(min_block, 16u);
    EXPECT_LE(min_block, max_block);
    EXPECT_LE(max_block, static_cast<uint64_t>(AUDIO_FLAC_MAX_BLOCK));
    if (c.count >= 16) {
        EXPECT_LE(max_block, static_cast<uint64_t>(c.count));
    }
    const uint64_t packed = be_at(out, 18, 8);
    EXPECT_EQ(packed >> 44, static_cast<uint64_t>(c.rate));
    EXPECT_EQ((packed >> 41) & 7, 0u);  // one channel
    EXPECT_EQ((packed >> 36) & 31, 7u);  // eight bits
    EXPECT_EQ(packed & ((uint64_t{1} << 36) - 1), static_cast<uint64_t>(c.count));
    // The frames' sync codes: each frame begins with 0xFFF9 (block sizes that vary,
    // the header counting samples) and a frame's size lies between STREAMINFO's
    // smallest and largest frame. The code may also turn up inside a frame, so the
    // count of codes is only an upper bound on the frames.
    const uint64_t min_frame = be_at(out, 12, 3);
    const uint64_t max_frame = be_at(out, 15, 3);
    EXPECT_LE(min_frame, max_frame);
    EXPECT_EQ(be_at(out, 42, 2), 0xFFF9u);
    EXPECT_EQ(out[46], 0x00) << "the first frame starts at sample 0";
    int syncs = 0;
    for (size_t at = 42; at + 1 < out.size(); ++at)
        if (out[at] == 0xFF && out[at + 1] == 0xF9) ++syncs;
    EXPECT_GE(syncs, frames);
    EXPECT_GE(static_cast<uint64_t>(n - 42), min_frame * static_cast<uint64_t>(frames));
    EXPECT_LE(static_cast<uint64_t>(n - 42), max_frame * static_cast<uint64_t>(syncs));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlacLayout, ::testing::ValuesIn(layout_cases));

struct RefusedCase {
    int count;
    int rate;
};

const RefusedCase refused_cases[] = {{0, 16000}, {-3, 16000}, {100, 0}, {100, -1}, {100, 1 << 20}};

class FlacRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FlacRefuses, WhatItCannotRecord) {
    std::vector<uint8_t> samples(128, 128);
    std::vector<uint8_t> out(audio_flac_bound(128), 0xAA);
    EXPECT_EQ(audio_flac_encode(samples.data(), GetParam().count, GetParam().rate, out.data()), 0u);
    EXPECT_EQ(out[0], 0xAA) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(Inputs, FlacRefuses, ::testing::ValuesIn(refused_cases));

// Silence codes as one constant value a frame (a few bytes each); samples no predictor helps with
// (every other one at an extreme) never cost more than the bound.
TEST(FlacSize, SilenceIsUnderAHundredBytesAndExtremesStayInTheBound) {
    std::vector<uint8_t> silence(3200, 127);
    std::vector<uint8_t> out(audio_flac_bound(3200));
    EXPECT_LT(audio_flac_encode(silence.data(), 3200, 16000, out.data()), 100u);
    std::vector<uint8_t> extremes;
    for (int i = 0; i < 3200; ++i) extremes.push_back(i % 2 ? 255 : 0);
    EXPECT_LE(audio_flac_encode(extremes.data(), 3200, 16000, out.data()), audio_flac_bound(3200));
}

// The first frame's subframe type: which predictor the encoder picked for it. The
// frame header is 8 bytes for a first frame longer than 256 samples (sync, block
// size and rate, channels and sample size, sample number 0, a 16-bit block size, CRC-8).
int first_subframe_type(const std::vector<uint8_t>& stream) { return (stream[42 + 8] >> 1) & 0x3F; }

enum Predictor { CONSTANT, VERBATIM, FIXED, LINEAR };

Predictor predictor_of(int type) {
    if (type == 0) return CONSTANT;
    if (type == 1) return VERBATIM;
    if (type >= 8 && type <= 12) return FIXED;
    EXPECT_GE(type, 32) << "reserved subframe type";
    return LINEAR;
}

struct PredictorCase {
    const char* name;
    double (*wave)(int i);  // -1 to 1
    Predictor expected;
};

// A square wave of about 440 Hz at 16 kHz whose flat tops sag towards the middle, as
// the NES's pulse channel sounds after its output filter.
double decaying_square(int i) {
    const double period = 16000.0 / 440.0;
    const double phase = std::fmod(i, period);
    const double half = period / 2;
    const double since = phase < half ? phase : phase - half;
    const double level = 0.45 * std::exp(-since / 40.0);
    return phase < half ? level : -level;
}
double steady(int) { return 0.3; }
// Each sample a hash of its index (a 32-bit mixing function): nothing to predict.
double hiss(int i) {
    auto h = static_cast<uint32_t>(i);
    h = (h ^ (h >> 16)) * 0x7FEB352Du;
    h = (h ^ (h >> 15)) * 0x846CA68Bu;
    h ^= h >> 16;
    return static_cast<double>(h >> 8) / (1 << 24) * 2 - 1;
}
double slow_sine(int i) { return 0.6 * std::sin(i * 0.01); }

const PredictorCase predictor_cases[] = {
    {"DecayingSquare", decaying_square, LINEAR},
    {"Silence", steady, CONSTANT},
    {"WhiteNoise", hiss, VERBATIM},
    {"SlowSine", slow_sine, FIXED},
};

class FlacPredictor : public ::testing::TestWithParam<PredictorCase> {};

// What each kind of sound is coded with: a tone with edges gets the linear predictor
// (the libsndfile test decodes it), a smooth one a fixed predictor, noise is stored.
TEST_P(FlacPredictor, FirstFrameUsesTheExpectedSubframe) {
    std::vector<uint8_t> samples;
    for (int i = 0; i < 3200; ++i) samples.push_back(static_cast<uint8_t>(std::lround(127.5 + 127.0 * GetParam().wave(i))));
    std::vector<uint8_t> out(audio_flac_bound(3200));
    const size_t n = audio_flac_encode(samples.data(), 3200, 16000, out.data());
    ASSERT_GT(n, 51u);
    out.resize(n);
    ASSERT_EQ(be_at(out, 10, 2), static_cast<uint64_t>(AUDIO_FLAC_MAX_BLOCK)) << "a first frame of the longest block";
    EXPECT_EQ(predictor_of(first_subframe_type(out)), GetParam().expected) << "type " << first_subframe_type(out);
}

INSTANTIATE_TEST_SUITE_P(Sounds, FlacPredictor, ::testing::ValuesIn(predictor_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
