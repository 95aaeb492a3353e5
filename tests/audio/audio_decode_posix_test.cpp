// The clips decoded by an outside decoder: Python's base64 and wave modules (and
// libsndfile, for FLAC) read what reached the caller's end, so a fault shared by
// our encoder and our own test helpers cannot hide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "audio/audio.h"
#include "audio_wire.h"

namespace {

struct DecodeCase {
    const char* name;
    int16_t (*sample)(int i);  // the left and right sample of frame i at 48 kHz
    const char* check;         // check_clips.py's check and its argument
};

int16_t sine_440(int i) {
    return static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0)));
}
int16_t silence(int) { return 0; }
int16_t loud_square(int i) { return (i / 48) % 2 ? 30000 : -30000; }

const DecodeCase decode_cases[] = {
    {"Tone440", sine_440, "tone 440"},
    {"Silence", silence, "silence"},
    {"Loud", loud_square, "clipped"},
};

struct WayCase {
    const char* name;
    int format;
    int loading;
};

const WayCase way_cases[] = {
    {"WavStored", AUDIO_WAV, AUDIO_STORE_LOAD},
    {"FlacStored", AUDIO_FLAC, AUDIO_STORE_LOAD},
    {"FlacInline", AUDIO_FLAC, AUDIO_LOAD_BLOB},
};

class DecodedClips : public AudioLink, public ::testing::WithParamInterface<std::tuple<DecodeCase, WayCase>> {};

// One second of 48 kHz stereo, handed over in the play loop's blocks of 8192
// frames, makes five clips of 3200 frames at 16 kHz.
TEST_P(DecodedClips, ReadBackByAnOutsideDecoder) {
    const auto& [sound, way] = GetParam();
    make(48000.0);
    audio_set_delivery(stream_, way.format, way.loading);
    std::vector<int16_t> second;
    for (int i = 0; i < 48000; ++i) {
        second.push_back(sound.sample(i));
        second.push_back(sound.sample(i));
    }
    for (int at = 0; at < 48000; at += 8192) {
        audio_push(stream_, second.data() + 2 * at, std::min(8192, 48000 - at));
        pump(stream_);
    }
    std::string capture = received();
    dir_.write("capture.bin", capture);

    std::string command = std::string("python3 '") + TOLVANE_AUDIO_TEST_DIR + "/check_clips.py' '" +
                          dir_.file("capture.bin") + "' 5 " + sound.check + " 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char line[256];
    while (std::fgets(line, sizeof line, run)) output += line;
    EXPECT_EQ(pclose(run), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Inputs, DecodedClips,
                         ::testing::Combine(::testing::ValuesIn(decode_cases), ::testing::ValuesIn(way_cases)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });

}  // namespace
