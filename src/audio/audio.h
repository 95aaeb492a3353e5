// The audio stream: the core's sound as 0.2-second 8-bit WAV clips, uploaded and
// queued on the caller's terminal through SyncTERM's APC audio commands.
#pragma once

#include <cstdint>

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

AudioStream* audio_create(double input_rate, int output_rate, int volume, double gain,
                          double chunk_seconds);
void audio_push(AudioStream* stream, const int16_t* frames, int count);
void audio_pump(AudioStream* stream);
int audio_toggle(AudioStream* stream);
void audio_destroy(AudioStream* stream);
