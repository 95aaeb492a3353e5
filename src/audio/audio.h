// The audio stream: the core's sound as 0.2-second 8-bit WAV clips for SyncTERM's
// APC audio commands. The stream only makes clips; whoever runs the game decides
// when each one goes to the caller, or whether it is too late to send at all.
#pragma once

#include <cstddef>
#include <cstdint>

// The stream a game plays with: clips of 0.2 s at 16 kHz, queued at volume 70,
// the mixed samples scaled by 2.5 (NES sound is quiet; loud peaks are clipped).
inline constexpr int AUDIO_OUTPUT_RATE = 16000;
inline constexpr int AUDIO_VOLUME = 70;
inline constexpr double AUDIO_GAIN = 2.5;
inline constexpr double AUDIO_CLIP_SECONDS = 0.2;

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
};

// One clip ready for the caller: its store, load and queue APC strings back to
// back, and when it was made.
struct AudioClip {
    char* bytes;       // owned by the clip; release with audio_clip_free
    size_t length;
    uint32_t made_ms;  // plat_ticks_ms() when the clip was made
};

// A new stream, on and empty; nullptr when memory runs out. Release it with
// audio_destroy.
AudioStream* audio_create(double input_rate, int output_rate, int volume, double gain,
                          double chunk_seconds);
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
// Switches the sound: the new state, 1 on, 0 off (also for an absent stream).
// Switching off throws the waiting samples away; the caller sends the flush.
int audio_toggle(AudioStream* stream);
// Releases the stream and its samples; nullptr is fine. Sends nothing.
void audio_destroy(AudioStream* stream);
