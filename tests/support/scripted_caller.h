// A caller on a real loopback connection whose typing is scheduled on the fake
// clock: bytes reach the door's socket the moment fake time passes their due time,
// so reads with time-outs are tested without sleeping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

class ScriptedCaller {
public:
    // Turns the fake clock on, connects, and opens the door link on the door's end.
    explicit ScriptedCaller(uint64_t give_up_ms = 600000);
    ~ScriptedCaller();
    ScriptedCaller(const ScriptedCaller&) = delete;
    ScriptedCaller& operator=(const ScriptedCaller&) = delete;

    // Sends bytes at once, or once fake time (since the start) reaches at_ms.
    void type(const std::string& bytes);
    void type_at(uint64_t at_ms, const std::string& bytes);
    // Closes the caller's sending side at at_ms: the door's next receive sees the end.
    void hang_up_at(uint64_t at_ms);
    // Everything the door has sent so far.
    std::string received();

    FakeClock& clock() { return clock_; }
    // Every step by which fake time moved, in microseconds.
    const std::vector<uint64_t>& steps_us() const { return steps_; }
    int peer_fd() const { return pair_.peer_fd; }

private:
    struct Due {
        uint64_t at_us;
        std::string bytes;  // empty: hang up
        bool hang_up;
    };
    void schedule(Due due);
    static void on_advance(uint64_t now_us, void* self);
    void deliver(uint64_t now_us);

    FakeClock clock_;
    TempDir dir_;
    Loopback pair_;
    std::vector<Due> due_;
    std::vector<uint64_t> steps_;
    uint64_t last_us_ = 0;
    bool hung_up_ = false;
};
