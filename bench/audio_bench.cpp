// What the audio stream costs a game: one second of 48 kHz stereo, handed over in
// the blocks a 60 fps play loop produces, mixed, cut into five clips and sent
// through the door link to a peer that reads everything. One iteration is one
// second of sound, so its time is the share of a second the sound takes. Each runs
// with WAV clips stored and loaded and with FLAC clips loaded inline, on a two-tone
// sound and on silence; bytes_per_sound_s is what one second of sound puts on the wire.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "door/door.h"
#include "support/test_support.h"

namespace {

constexpr int BENCH_RATE = 48000;
constexpr int BENCH_PASS_FRAMES = BENCH_RATE / 60;

// A door link on a loopback TCP pair whose caller end is read and thrown away by
// a thread, the way a terminal keeps up with the door.
class DrainedLink {
public:
    DrainedLink() : pair_(loopback_open()) {
        drain_ = std::thread([fd = pair_.peer_fd] {
            char buf[65536];
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
        });
        if (!door_open_on_socket(pair_.door_fd, dir_.path(), "Bench")) std::abort();
    }
    ~DrainedLink() {
        door_close();
        shutdown(pair_.door_fd, SHUT_RDWR);
        drain_.join();
        loopback_close(&pair_);
    }
    DrainedLink(const DrainedLink&) = delete;
    DrainedLink& operator=(const DrainedLink&) = delete;

private:
    Loopback pair_;
    TempDir dir_;
    std::thread drain_;
};

// silent: all zero; otherwise 440 Hz on the left and 660 Hz on the right.
std::vector<int16_t> one_second_of_sound(bool silent) {
    std::vector<int16_t> frames;
    for (int i = 0; i < BENCH_RATE; ++i) {
        auto left = static_cast<int16_t>(9000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / BENCH_RATE));
        auto right = static_cast<int16_t>(9000.0 * std::sin(2.0 * std::numbers::pi * 660.0 * i / BENCH_RATE));
        frames.push_back(silent ? 0 : left);
        frames.push_back(silent ? 0 : right);
    }
    return frames;
}

// Arguments: 0 WAV stored and loaded, 1 FLAC loaded inline; 0 two tones, 1 silence.
void run_seconds(benchmark::State& state) {
    const bool flac = state.range(0) == 1;
    std::vector<int16_t> second = one_second_of_sound(state.range(1) == 1);
    AudioStream* stream = audio_create(BENCH_RATE, AUDIO_OUTPUT_RATE, AUDIO_VOLUME, AUDIO_GAIN, AUDIO_CLIP_SECONDS);
    audio_set_delivery(stream, flac ? AUDIO_FLAC : AUDIO_WAV, flac ? AUDIO_LOAD_BLOB : AUDIO_STORE_LOAD);
    state.SetLabel(std::string(flac ? "flac inline" : "wav stored") + (state.range(1) ? ", silence" : ", tones"));
    size_t bytes = 0;
    for (auto _ : state) {
        for (int at = 0; at < BENCH_RATE; at += BENCH_PASS_FRAMES) {
            audio_push(stream, second.data() + 2 * at, BENCH_PASS_FRAMES);
            AudioClip clip;
            while (audio_take_clip(stream, &clip)) {
                bytes += clip.length;
                door_send(clip.bytes, clip.length);
                audio_clip_free(&clip);
            }
        }
    }
    // Seconds of sound made per second of work: the inverse is the share of a second.
    state.counters["sound_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    state.counters["bytes_per_sound_s"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    audio_destroy(stream);
}

void BM_AudioSecondToDrainedLoopback(benchmark::State& state) {
    DrainedLink link;
    run_seconds(state);
}
BENCHMARK(BM_AudioSecondToDrainedLoopback)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The same work with the link gone, sends doing nothing: mixing, the clip file and base64 alone.
void BM_AudioSecondWithoutLink(benchmark::State& state) {
    door_close();
    run_seconds(state);
}
BENCHMARK(BM_AudioSecondWithoutLink)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
