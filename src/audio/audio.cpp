// SPDX-License-Identifier: GPL-2.0-or-later
// The audio stream: collects the core's stereo frames as mono floats and makes
// every chunk_seconds of them into an 8-bit 16 kHz clip, a WAV or a FLAC file, base64-encoded
// inside SyncTERM APC strings: stored in the terminal's cache and loaded into a
// sound slot, or loaded inline where the terminal can, then queued on channel 2.
// The clips go back to the play loop, which sends them; a clip that cannot be
// built is simply lost.
#include "audio/audio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/audio_flac.h"
#include "door/base64.h"
#include "platform/platform.h"

namespace {

constexpr int AUDIO_FIRST_CAPACITY = 16384;
// Bounds that keep every size and index in range of an int; a stream whose clips
// would pass them stays silent instead of overflowing.
constexpr int64_t AUDIO_MAX_CAPACITY = int64_t{1} << 30;
constexpr int64_t AUDIO_MAX_CLIP = int64_t{1} << 28;
constexpr int AUDIO_WAV_HEADER = 44;
constexpr int AUDIO_SLOTS = 8;
constexpr int AUDIO_FIRST_SOUND_SLOT = 200;
// Room for one formatted APC string: its text is cut at 255 bytes.
constexpr size_t AUDIO_COMMAND_MAX = 2 + 255 + 2;

// Cache names end up as file names on the caller's machine, so they are fixed
// and never hold a path separator.
constexpr char AUDIO_STORE_FORMAT[] = "SyncTERM:C;S;nesa%d.%s;";
constexpr char AUDIO_LOAD_FORMAT[] = "SyncTERM:A;Load;S=%d;nesa%d.%s";
constexpr char AUDIO_LOAD_BLOB_FORMAT[] = "SyncTERM:A;LoadBlob;S=%d;";
constexpr char AUDIO_QUEUE_FORMAT[] = "SyncTERM:A;Queue;C=2;S=%d;V=%d";
constexpr char AUDIO_LEVEL_FORMAT[] = "\x1b_SyncTERM:A;Volume;C=2;V=%d\x1b\\";
constexpr char AUDIO_FLUSH_APC[] = "\x1b_SyncTERM:A;Flush;C=2\x1b\\";
// Silence comes from the terminal's own synthesiser, a few dozen bytes however long,
// in a slot below the clips' so that it never meets a clip being loaded.
constexpr char AUDIO_SILENCE_FORMAT[] =
    "\x1b_SyncTERM:A;Synth;S=199;W=SILENCE;T=%u\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=199\x1b\\";


struct ClipSizes {
    int chunk;  // input samples that make one clip
    int out_n;  // samples in the clip at output_rate
};

// The two sizes that follow from the stream's rates. Returns 0 when the stream
// cannot make a clip at all (an input rate below 5 Hz gives a chunk of no
// samples, which would never shrink the queue): such a stream stays silent.
int audio_clip_sizes(const AudioStream* stream, ClipSizes* sizes) {
    if (!(stream->input_rate > 0.0) || stream->output_rate <= 0) return 0;
    double chunk = stream->input_rate * stream->chunk_seconds;
    if (!(chunk >= 1.0) || chunk > static_cast<double>(AUDIO_MAX_CLIP)) return 0;
    sizes->chunk = static_cast<int>(chunk);
    // Formed in 64 bits: at input rates above about 670 kHz the product passes 2^31.
    int64_t product = int64_t{sizes->chunk} * stream->output_rate;
    double out_n = static_cast<double>(product) / stream->input_rate;
    if (!(out_n >= 1.0) || out_n > static_cast<double>(AUDIO_MAX_CLIP)) return 0;
    sizes->out_n = static_cast<int>(out_n);
    return 1;
}

// Appends one APC string with the formatted command text at out; returns its length.
size_t audio_format_command(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t audio_format_command(char* out, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    if (n > 255) n = 255;
    out[0] = '\x1b';
    out[1] = '_';
    std::memcpy(out + 2, text, static_cast<size_t>(n));
    out[2 + n] = '\x1b';
    out[3 + n] = '\\';
    return static_cast<size_t>(n) + 4;
}

void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v);
    put_u16(p + 2, v >> 16);
}

void audio_write_header(uint8_t* file, int out_n, int output_rate) {
    std::memcpy(file, "RIFF", 4);
    put_u32(file + 4, static_cast<uint32_t>(out_n) + 36);
    std::memcpy(file + 8, "WAVEfmt ", 8);
    put_u32(file + 16, 16);
    put_u16(file + 20, 1);  // PCM
    put_u16(file + 22, 1);  // one channel
    put_u32(file + 24, static_cast<uint32_t>(output_rate));
    put_u32(file + 28, static_cast<uint32_t>(output_rate));  // bytes per second
    put_u16(file + 32, 1);  // bytes per frame
    put_u16(file + 34, 8);  // bits per sample
    std::memcpy(file + 36, "data", 4);
    put_u32(file + 40, static_cast<uint32_t>(out_n));
}

// Unsigned 8-bit with 127 for silence; the 0.95 keeps full scale off the byte's
// ends, and anything beyond +-1 takes the bytes of +-1.
uint8_t audio_sample_byte(float s) {
    if (s > 1.0f) return 248;
    if (s < -1.0f) return 6;
    if (s != s) return 127;  // a NaN (from a nonsense gain) has no byte to convert to
    return static_cast<uint8_t>((s * 0.95 + 1.0) * 127.5);
}

// The clip's 8-bit samples: output sample i takes input sample i * input_rate /
// output_rate, cut to its whole part (the nearest earlier one; no filtering). A
// whole input rate, which cores give, steps through the same indices in integers,
// a quotient and a carried remainder, with no division a sample.
void audio_resample(const AudioStream* stream, const ClipSizes& sizes, uint8_t* samples) {
    const double rate = stream->input_rate;
    if (rate == static_cast<double>(static_cast<int64_t>(rate)) && rate < static_cast<double>(AUDIO_MAX_CAPACITY)) {
        const int64_t out = stream->output_rate;
        const int64_t step = static_cast<int64_t>(rate) / out;
        const int64_t rest = static_cast<int64_t>(rate) % out;
        int64_t src = 0;
        int64_t carried = 0;
        for (int i = 0; i < sizes.out_n; ++i) {
            samples[i] = audio_sample_byte(stream->samples[src < sizes.chunk ? src : sizes.chunk - 1]);
            src += step;
            carried += rest;
            if (carried >= out) {
                carried -= out;
                ++src;
            }
        }
        return;
    }
    for (int i = 0; i < sizes.out_n; ++i) {
        auto src = static_cast<int64_t>(static_cast<double>(i) * rate / stream->output_rate);
        if (src >= sizes.chunk) src = sizes.chunk - 1;
        samples[i] = audio_sample_byte(stream->samples[src]);
    }
}

// The clip's file into file (room for audio_file_room bytes): the header and the
// samples for WAV, the encoded stream for FLAC. Returns its length.
size_t audio_write_file(const AudioStream* stream, const uint8_t* samples, int out_n, uint8_t* file) {
    if (stream->format == AUDIO_FLAC) return audio_flac_encode(samples, out_n, stream->output_rate, file);
    audio_write_header(file, out_n, stream->output_rate);
    std::memcpy(file + AUDIO_WAV_HEADER, samples, static_cast<size_t>(out_n));
    return AUDIO_WAV_HEADER + static_cast<size_t>(out_n);
}

size_t audio_file_room(const AudioStream* stream, int out_n) {
    return stream->format == AUDIO_FLAC ? audio_flac_bound(out_n) : AUDIO_WAV_HEADER + static_cast<size_t>(out_n);
}

// Builds the clip of the first chunk of samples: its commands in one block.
// Returns 0, having built nothing, when memory runs out or the encoder fails.
int audio_build_clip(AudioStream* stream, const ClipSizes& sizes, AudioClip* clip) {
    const size_t room = audio_file_room(stream, sizes.out_n);
    // The 8-bit samples, then the file made of them.
    auto* work = static_cast<uint8_t*>(plat_malloc(static_cast<size_t>(sizes.out_n) + room));
    if (!work) return 0;
    uint8_t* samples = work;
    uint8_t* file = work + sizes.out_n;
    audio_resample(stream, sizes, samples);
    const size_t file_length = audio_write_file(stream, samples, sizes.out_n, file);
    if (file_length == 0) {
        plat_free(work);
        return 0;
    }

    const int slot = stream->clip_counter % AUDIO_SLOTS;
    const int sound_slot = slot + AUDIO_FIRST_SOUND_SLOT;
    const char* extension = stream->format == AUDIO_FLAC ? "flac" : "wav";
    const bool inline_load = stream->loading == AUDIO_LOAD_BLOB;
    char head[AUDIO_COMMAND_MAX];
    // The APC end comes after the base64 text.
    const size_t head_length = (inline_load ? audio_format_command(head, AUDIO_LOAD_BLOB_FORMAT, sound_slot)
                                            : audio_format_command(head, AUDIO_STORE_FORMAT, slot, extension)) -
                               2;
    const size_t text_length = base64_length(file_length);
    // The store (or inline load) string around the base64 text, then the load and queue strings.
    auto* bytes = static_cast<char*>(plat_malloc(head_length + text_length + 2 + 2 * AUDIO_COMMAND_MAX));
    if (!bytes) {
        plat_free(work);
        return 0;
    }
    std::memcpy(bytes, head, head_length);
    size_t length = head_length + base64_encode(file, file_length, bytes + head_length);
    plat_free(work);
    bytes[length++] = '\x1b';
    bytes[length++] = '\\';
    if (!inline_load) length += audio_format_command(bytes + length, AUDIO_LOAD_FORMAT, sound_slot, slot, extension);
    length += audio_format_command(bytes + length, AUDIO_QUEUE_FORMAT, sound_slot, stream->volume);
    clip->bytes = bytes;
    clip->length = length;
    // The samples behind this chunk were made after its last one. Both spans are
    // bounded for the slowest rates, whose figures would not fit.
    const double later_ms = static_cast<double>(stream->sample_count - sizes.chunk) * 1000.0 / stream->input_rate;
    clip->made_ms = plat_ticks_ms() - static_cast<uint32_t>(later_ms < 1e9 ? later_ms : 1e9);
    const int64_t sound_us = int64_t{sizes.out_n} * 1000000 / stream->output_rate;
    clip->sound_us = static_cast<uint32_t>(sound_us < UINT32_MAX ? sound_us : UINT32_MAX);
    ++stream->clip_counter;
    return 1;
}

void audio_drop_chunk(AudioStream* stream, int chunk) {
    stream->sample_count -= chunk;
    std::memmove(stream->samples, stream->samples + chunk, static_cast<size_t>(stream->sample_count) * sizeof(float));
}

}  // namespace

AudioStream* audio_create(double input_rate, int output_rate, int volume, double gain,
                          double chunk_seconds) {
    auto* stream = static_cast<AudioStream*>(plat_calloc(1, sizeof(AudioStream)));
    if (!stream) return nullptr;
    stream->input_rate = input_rate;
    stream->gain = gain;
    stream->chunk_seconds = chunk_seconds;
    stream->output_rate = output_rate;
    stream->volume = volume;
    stream->enabled = 1;
    return stream;
}

void audio_set_delivery(AudioStream* stream, int format, int loading) {
    if (!stream) return;
    stream->format = format == AUDIO_FLAC ? AUDIO_FLAC : AUDIO_WAV;
    stream->loading = loading == AUDIO_LOAD_BLOB ? AUDIO_LOAD_BLOB : AUDIO_STORE_LOAD;
}

void audio_push(AudioStream* stream, const int16_t* frames, int count) {
    if (!stream || !stream->enabled || count < 1 || !frames) return;
    // A stream that can never send a clip keeps nothing, or its queue would only grow.
    ClipSizes sizes;
    if (!audio_clip_sizes(stream, &sizes)) return;

    int64_t needed = int64_t{stream->sample_count} + count;
    if (needed > stream->sample_capacity) {
        int64_t capacity = stream->sample_capacity ? stream->sample_capacity : AUDIO_FIRST_CAPACITY;
        while (capacity < needed) capacity *= 2;
        if (capacity > AUDIO_MAX_CAPACITY) return;
        auto* grown = static_cast<float*>(
            plat_realloc(stream->samples, static_cast<size_t>(capacity) * sizeof(float)));
        if (!grown) return;
        stream->samples = grown;
        stream->sample_capacity = static_cast<int>(capacity);
    }

    const float scale = static_cast<float>(stream->gain) * (1.0f / 65536.0f);
    float* out = stream->samples + stream->sample_count;
    for (int i = 0; i < count; ++i) {
        int sum = frames[2 * i] + frames[2 * i + 1];
        out[i] = static_cast<float>(sum) * scale;
    }
    stream->sample_count += count;
}

int audio_take_clip(AudioStream* stream, AudioClip* clip) {
    *clip = AudioClip{};
    if (!stream || !stream->enabled) return 0;
    ClipSizes sizes;
    if (!audio_clip_sizes(stream, &sizes)) return 0;
    while (stream->sample_count >= sizes.chunk) {
        // A clip that cannot be built is dropped: its samples go all the same.
        const int built = audio_build_clip(stream, sizes, clip);
        audio_drop_chunk(stream, sizes.chunk);
        if (built) return 1;
    }
    return 0;
}

void audio_clip_free(AudioClip* clip) {
    if (!clip) return;
    plat_free(clip->bytes);
    *clip = AudioClip{};
}

size_t audio_silence_command(unsigned ms, char* out, size_t size) {
    if (ms == 0) return 0;
    const int n = std::snprintf(out, size, AUDIO_SILENCE_FORMAT, ms);
    return n < 0 || static_cast<size_t>(n) >= size ? 0 : static_cast<size_t>(n);
}

const char* audio_flush_command() { return AUDIO_FLUSH_APC; }

size_t audio_flush_command_length() { return sizeof AUDIO_FLUSH_APC - 1; }

size_t audio_level_command(int level, char* out, size_t size) {
    if (level < 0) level = 0;
    if (level > AUDIO_FULL_LEVEL) level = AUDIO_FULL_LEVEL;
    const int n = std::snprintf(out, size, AUDIO_LEVEL_FORMAT, level);
    return n < 0 || static_cast<size_t>(n) >= size ? 0 : static_cast<size_t>(n);
}

int audio_toggle(AudioStream* stream) {
    if (!stream) return 0;
    stream->enabled = !stream->enabled;
    if (!stream->enabled) stream->sample_count = 0;
    return stream->enabled;
}

void audio_destroy(AudioStream* stream) {
    if (!stream) return;
    plat_free(stream->samples);
    plat_free(stream);
}
