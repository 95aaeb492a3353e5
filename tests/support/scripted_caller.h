// SPDX-License-Identifier: GPL-2.0-or-later
// A caller on a real loopback connection whose typing is scheduled on the fake
// clock: bytes reach the door's socket the moment fake time passes their due time,
// so reads with time-outs are tested without sleeping. Like a terminal, it can
// answer what the door asks: a reply goes out once the door's query has arrived.
#pragma once

#include <cstdint>
#include <map>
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
    // Sends reply delay_ms after the door's output holds query, looked for whenever
    // fake time moves. Replies added for the same query answer its later
    // occurrences in turn; the last one answers all that follow.
    void answer(const std::string& query, const std::string& reply, uint64_t delay_ms = 0);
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
    struct Query {
        std::vector<Due> replies;
        size_t answered = 0;  // occurrences answered so far
        size_t scan_at = 0;   // where in seen_ to look for the next one
    };
    void schedule(Due due);
    static void on_advance(uint64_t now_us, void* self);
    void deliver(uint64_t now_us);
    void answer_queries(uint64_t now_us);

    FakeClock clock_;
    TempDir dir_;
    Loopback pair_;
    std::vector<Due> due_;
    std::map<std::string, Query> queries_;
    std::string seen_;  // what the door sent, read early to find queries in it
    std::vector<uint64_t> steps_;
    uint64_t last_us_ = 0;
    bool hung_up_ = false;
};
