// Reading back what the audio stream sent, as the caller's terminal would.
#include "audio_wire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"

std::vector<std::string> apc_texts(const std::string& bytes) {
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.compare(at, 2, "\x1b_") != 0) {
            ADD_FAILURE() << "bytes outside an APC string at offset " << at;
            break;
        }
        size_t end = bytes.find("\x1b\\", at + 2);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated APC string at offset " << at;
            break;
        }
        texts.push_back(bytes.substr(at + 2, end - at - 2));
        at = end + 2;
    }
    return texts;
}

std::vector<SentClip> sent_clips(const std::string& bytes) {
    std::vector<std::string> texts = apc_texts(bytes);
    std::vector<SentClip> clips;
    constexpr char store_prefix[] = "SyncTERM:C;S;nesa";
    constexpr char blob_prefix[] = "SyncTERM:A;LoadBlob;S=";
    size_t i = 0;
    while (i < texts.size()) {
        SentClip clip;
        const std::string& first = texts[i];
        if (first.rfind(blob_prefix, 0) == 0) {
            const size_t semicolon = first.find(';', sizeof blob_prefix - 1);
            if (semicolon == std::string::npos || i + 1 >= texts.size()) {
                ADD_FAILURE() << "not a whole inline clip: " << first.substr(0, 40);
                break;
            }
            clip.inline_load = true;
            clip.slot = std::atoi(first.c_str() + sizeof blob_prefix - 1) - 200;
            clip.load = first.substr(0, semicolon);
            clip.base64 = first.substr(semicolon + 1);
            clip.queue = texts[i + 1];
            i += 2;
        } else if (first.rfind(store_prefix, 0) == 0) {
            const size_t semicolon = first.find(';', sizeof store_prefix - 1);
            if (semicolon == std::string::npos || i + 2 >= texts.size()) {
                ADD_FAILURE() << "not a whole stored clip: " << first.substr(0, 40);
                break;
            }
            clip.name = first.substr(sizeof store_prefix - 1 - 4, semicolon - (sizeof store_prefix - 1 - 4));
            clip.slot = first[sizeof store_prefix - 1] - '0';
            clip.base64 = first.substr(semicolon + 1);
            clip.load = texts[i + 1];
            clip.queue = texts[i + 2];
            i += 3;
        } else {
            ADD_FAILURE() << "not a clip's first command: " << first.substr(0, 40);
            break;
        }
        clip.file = base64_decode(clip.base64);
        clips.push_back(clip);
    }
    return clips;
}

std::string base64_decode(const std::string& text) {
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (text.size() % 4 != 0) {
        ADD_FAILURE() << "base64 length " << text.size() << " is not a multiple of 4";
        return out;
    }
    // Padding may only close the text, one or two characters of it.
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = i; k < i + 4; ++k) {
            const char* found = text[k] ? std::strchr(alphabet, text[k]) : nullptr;
            if (k >= text.size() - pad) {
                v <<= 6;
            } else if (found) {
                v = v << 6 | static_cast<uint32_t>(found - alphabet);
            } else {
                ADD_FAILURE() << "bad base64 character at " << k;
                return out;
            }
        }
        size_t bytes = i + 4 == text.size() ? 3 - pad : 3;
        for (size_t b = 0; b < bytes; ++b) out += static_cast<char>(v >> (16 - 8 * b));
    }
    return out;
}

std::vector<int16_t> stereo(int count, int16_t left, int16_t right) {
    std::vector<int16_t> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(left);
        frames.push_back(right);
    }
    return frames;
}

void push(AudioStream* stream, const std::vector<int16_t>& frames) {
    audio_push(stream, frames.data(), static_cast<int>(frames.size() / 2));
}

int pump(AudioStream* stream) {
    int clips = 0;
    AudioClip clip;
    while (audio_take_clip(stream, &clip)) {
        EXPECT_NE(clip.bytes, nullptr);
        EXPECT_GT(clip.length, 0u);
        door_send(clip.bytes, clip.length);
        audio_clip_free(&clip);
        ++clips;
    }
    EXPECT_EQ(clip.bytes, nullptr) << "no clip leaves an empty clip behind";
    return clips;
}

void AudioLink::SetUp() {
    pair_ = loopback_open();
    ASSERT_TRUE(door_open_on_socket(pair_.door_fd, dir_.path()));
}

void AudioLink::TearDown() {
    plat_alloc_fail(0, 0);
    audio_destroy(stream_);
    door_close();
    loopback_close(&pair_);
}

AudioStream* AudioLink::make(double input_rate, int volume, double gain, int output_rate,
                             double chunk_seconds) {
    stream_ = audio_create(input_rate, output_rate, volume, gain, chunk_seconds);
    EXPECT_NE(stream_, nullptr);
    return stream_;
}

std::string AudioLink::received() { return peer_read(pair_.peer_fd); }
