// The audio stream: the core's sound as 0.2-second 8-bit clips for SyncTERM's APC
// audio commands, as WAV or FLAC files, stored and loaded or loaded inline, as the
// caller's terminal allows. The stream only makes clips; whoever runs the game
// decides when each one goes to the caller, or whether it is too late to send at all.
#pragma once

#include <cstddef>
#include <cstdint>

// The stream a game plays with: clips of 0.2 s at 16 kHz, queued at volume 70,
// the mixed samples scaled by 2.5 (NES sound is quiet; loud peaks are clipped).
inline constexpr int AUDIO_OUTPUT_RATE = 16000;
inline constexpr int AUDIO_VOLUME = 70;
inline constexpr double AUDIO_GAIN = 2.5;
inline constexpr double AUDIO_CLIP_SECONDS = 0.2;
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
// queue, or load inline and queue), and when it was made.
struct AudioClip {
    char* bytes;       // owned by the clip; release with audio_clip_free
    size_t length;
    uint32_t made_ms;  // plat_ticks_ms() when the clip was made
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
