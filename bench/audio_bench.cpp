// What the audio stream costs a game: one second of 48 kHz stereo, handed over in
// the blocks a 60 fps play loop produces, mixed, cut into five clips and sent
// through the door link to a peer that reads everything. One iteration is one
// second of sound, so its time is the share of a second the sound takes.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "door/door.h"

namespace {

constexpr int BENCH_RATE = 48000;
constexpr int BENCH_PASS_FRAMES = BENCH_RATE / 60;

// A door link on a loopback TCP pair whose caller end is read and thrown away by
// a thread, the way a terminal keeps up with the door.
class DrainedLink {
public:
    DrainedLink() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        peer_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(peer_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
        door_ = accept(listener, nullptr, nullptr);
        close(listener);
        int one = 1;
        setsockopt(door_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        drain_ = std::thread([fd = peer_] {
            char buf[65536];
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
        });

        char dir[] = "/tmp/tolvane-bench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        std::string drop = std::string(dir) + "/DOOR32.SYS";
        FILE* f = std::fopen(drop.c_str(), "wb");
        if (!f) std::abort();
        std::fprintf(f, "2\r\n%d\r\n38400\r\nBench BBS\r\n1\r\nBench\r\nBench\r\n", door_);
        std::fclose(f);
        if (!door_open(drop.c_str())) std::abort();
        std::remove(drop.c_str());
        rmdir(dir);
    }
    ~DrainedLink() {
        door_close();
        close(door_);
        drain_.join();
        close(peer_);
    }
    DrainedLink(const DrainedLink&) = delete;
    DrainedLink& operator=(const DrainedLink&) = delete;

private:
    int door_ = -1;
    int peer_ = -1;
    std::thread drain_;
};

std::vector<int16_t> one_second_of_sound() {
    std::vector<int16_t> frames;
    for (int i = 0; i < BENCH_RATE; ++i) {
        auto left = static_cast<int16_t>(9000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / BENCH_RATE));
        auto right = static_cast<int16_t>(9000.0 * std::sin(2.0 * std::numbers::pi * 660.0 * i / BENCH_RATE));
        frames.push_back(left);
        frames.push_back(right);
    }
    return frames;
}

void run_seconds(benchmark::State& state) {
    std::vector<int16_t> second = one_second_of_sound();
    AudioStream* stream = audio_create(BENCH_RATE, 16000, 70, 2.5, 0.2);
    for (auto _ : state) {
        for (int at = 0; at < BENCH_RATE; at += BENCH_PASS_FRAMES) {
            audio_push(stream, second.data() + 2 * at, BENCH_PASS_FRAMES);
            audio_pump(stream);
        }
    }
    // Seconds of sound made per second of work: the inverse is the share of a second.
    state.counters["sound_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    audio_destroy(stream);
}

void BM_AudioSecondToDrainedLoopback(benchmark::State& state) {
    DrainedLink link;
    run_seconds(state);
}
BENCHMARK(BM_AudioSecondToDrainedLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same work with the link gone, sends doing nothing: mixing, WAV and base64 alone.
void BM_AudioSecondWithoutLink(benchmark::State& state) {
    door_close();
    run_seconds(state);
}
BENCHMARK(BM_AudioSecondWithoutLink)->Unit(benchmark::kMicrosecond);

}  // namespace
