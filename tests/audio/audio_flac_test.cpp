// SPDX-License-Identifier: GPL-2.0-or-later
// The FLAC encoder's stream layout, checked where no outside decoder is at hand
// (the Windows builds): the marker, STREAMINFO's rate, sample size and length,
// the frames' sync codes, the size bound, and the inputs it refuses. Decoding
// for real is the libsndfile test's job.
#include <gtest/gtest.h>

#include <cstdint>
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
    {3 * AUDIO_FLAC_MAX_BLOCK + 5, 48000},
};

class FlacLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FlacLayout, StreamInfoRecordsTheClipAndFramesFollow) {
    const LayoutCase& c = GetParam();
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
    const uint64_t packed = be_at(out, 18, 8);
    EXPECT_EQ(packed >> 44, static_cast<uint64_t>(c.rate));
    EXPECT_EQ((packed >> 41) & 7, 0u);  // one channel
    EXPECT_EQ((packed >> 36) & 31, 7u);  // eight bits
    EXPECT_EQ(packed & ((uint64_t{1} << 36) - 1), static_cast<uint64_t>(c.count));
    // The frames' sync codes: each frame begins with 0xFFF8 (fixed block size) and a
    // frame's size lies between STREAMINFO's smallest and largest frame.
    const uint64_t min_frame = be_at(out, 12, 3);
    const uint64_t max_frame = be_at(out, 15, 3);
    EXPECT_LE(min_frame, max_frame);
    EXPECT_EQ(be_at(out, 42, 2), 0xFFF8u);
    int syncs = 0;
    for (size_t at = 42; at + 1 < out.size(); ++at)
        if (out[at] == 0xFF && out[at + 1] == 0xF8) ++syncs;
    EXPECT_GE(syncs, frames);
    EXPECT_GE(static_cast<uint64_t>(n - 42), min_frame * static_cast<uint64_t>(frames));
    EXPECT_LE(static_cast<uint64_t>(n - 42), max_frame * static_cast<uint64_t>(frames));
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

}  // namespace
