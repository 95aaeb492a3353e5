// What the audio stream's tests share: a door link on a real loopback pair, and
// reading back the APC strings and clips that reached the caller's end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "support/test_support.h"

// One clip as the terminal received it: its commands and the decoded file.
struct SentClip {
    int slot = -1;           // from the cache name in the store command, or the inline load's sound slot less 200
    bool inline_load = false;  // loaded straight from the command (LoadBlob), nothing stored
    std::string name;        // the cache name ("nesa0.wav"); empty for an inline load
    std::string base64;      // the store (or inline load) command's payload
    std::string file;        // that payload decoded
    std::string load;        // the load command's text; for an inline load, the text before the payload
    std::string queue;       // the queue command's text
};

// The texts of the APC strings in bytes, in order; anything outside an APC
// string, or an unterminated one, fails the test.
std::vector<std::string> apc_texts(const std::string& bytes);
// The clips in bytes, each a store, a load and a queue command, or an inline load
// and a queue command; anything else fails.
std::vector<SentClip> sent_clips(const std::string& bytes);
// Strict RFC 4648 decoding; a malformed text fails the test.
std::string base64_decode(const std::string& text);

// count stereo frames, all the same.
std::vector<int16_t> stereo(int count, int16_t left = 0, int16_t right = 0);
void push(AudioStream* stream, const std::vector<int16_t>& frames);
// Takes every clip the stream can make and sends it through the door link, as a
// game does when the link has room; the number of clips.
int pump(AudioStream* stream);

// A stream whose door link is open on a loopback pair, as in a game.
class AudioLink : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    AudioStream* make(double input_rate, int volume = 70, double gain = 2.5, int output_rate = 16000,
                      double chunk_seconds = 0.2);
    // Everything the caller's end has received since the last call.
    std::string received();

    TempDir dir_;
    Loopback pair_;
    AudioStream* stream_ = nullptr;
};

