// SPDX-License-Identifier: GPL-2.0-or-later
// The audio stream: the core's sound as short 8-bit clips for SyncTERM's APC
// audio commands, as WAV or FLAC files, stored and loaded or loaded inline, as the
// caller's terminal allows. The stream only makes clips; whoever runs the game
// decides when each one goes to the caller, or whether it is too late to send at all.
#pragma once

#include <cstddef>
#include <cstdint>

// The stream a game plays with: clips of 40 ms at 16 kHz, queued at volume 70,
// the mixed samples scaled by 2.5 (NES sound is quiet; loud peaks are clipped).
// A clip can only go once its last sample exists, so its length is lag the caller
// hears; 40 ms keeps that short while a FLAC clip's own header and frame headers
// stay small beside its samples. 40 ms is a whole number of samples at 16 kHz and
// at SyncTERM's 44.1 kHz, so the terminal plays each clip for exactly its length.
inline constexpr int AUDIO_OUTPUT_RATE = 16000;
inline constexpr int AUDIO_VOLUME = 70;
inline constexpr double AUDIO_GAIN = 2.5;
inline constexpr double AUDIO_CLIP_SECONDS = 0.04;
// The level of the clips' channel that lets a clip play at its own volume; SyncTERM
// opens the channel 12 dB lower.
inline constexpr int AUDIO_FULL_LEVEL = 100;

// The clips' file format: what every SyncTERM with sound plays, or FLAC, about a
// third of the bytes, where the terminal said its decoder reads 8-bit FLAC.
enum AudioFormat : int { AUDIO_WAV = 0, AUDIO_FLAC = 1 };
// How a clip reaches its sound slot: stored in the terminal's cache and loaded from
// there, or loaded straight from the command (LoadBlob), which leaves no file behind.
enum AudioLoading : int { AUDIO_STORE_LOAD = 0, AUDIO_LOAD_BLOB = 1 };

struct AudioStream {
    double input_rate;
    double gain;
    double chunk_seconds;
    int output_rate;
    int volume;
    int enabled;
    int clip_counter;
    float* samples;
    int sample_count;
    int sample_capacity;
    int format;   // AudioFormat; WAV at creation
    int loading;  // AudioLoading; store and load at creation
};

// One clip ready for the caller: its APC strings back to back (store, load and
// queue, or load inline and queue), when its sound was made and how long it plays.
struct AudioClip {
    char* bytes;       // owned by the clip; release with audio_clip_free
    size_t length;
    // plat_ticks_ms() at the clip's last sample: the sound that came after it in the
    // stream is counted back from the moment the clip was taken, as the core makes
    // sound as fast as it plays.
    uint32_t made_ms;
    uint32_t sound_us;  // its samples' length at the output rate
};

// A new stream, on and empty; nullptr when memory runs out. Release it with
// audio_destroy.
AudioStream* audio_create(double input_rate, int output_rate, int volume, double gain,
                          double chunk_seconds);
// Chooses the clips' format and loading for the clips made from now on; values
// outside the enums keep WAV and store-and-load.
void audio_set_delivery(AudioStream* stream, int format, int loading);
// Adds count stereo frames (left, right, signed 16-bit). Dropped while the sound
// is off, and when the sample array cannot grow.
void audio_push(AudioStream* stream, const int16_t* frames, int count);
// Makes a clip of the oldest whole chunk of sound and takes the chunk away: 1 with
// *clip filled (the caller frees it with audio_clip_free); 0 when no whole chunk
// waits, the sound is off or the stream is absent, *clip then empty. A chunk whose
// clip cannot be built for lack of memory is dropped and the next one tried.
int audio_take_clip(AudioStream* stream, AudioClip* clip);
void audio_clip_free(AudioClip* clip);
// Writes the APC strings that queue ms milliseconds of silence on the clips'
// channel (made by the terminal itself, in a sound slot of its own) into out, which
// has room for size bytes; returns their length, 0 when they do not fit or ms is 0.
size_t audio_silence_command(unsigned ms, char* out, size_t size);
// The APC string that drops what the terminal has queued on the clips' channel.
const char* audio_flush_command();
size_t audio_flush_command_length();
// Writes the APC string that sets the clips' channel to level (0-100, clamped) into
// out, which has room for size bytes; returns its length, 0 when it does not fit.
size_t audio_level_command(int level, char* out, size_t size);
// Switches the sound: the new state, 1 on, 0 off (also for an absent stream).
// Switching off throws the waiting samples away; the caller sends the flush.
int audio_toggle(AudioStream* stream);
// Releases the stream and its samples; nullptr is fine. Sends nothing.
void audio_destroy(AudioStream* stream);
