// SPDX-License-Identifier: GPL-2.0-or-later
// The scripted caller: a loopback peer that types on the fake clock's schedule.
#include "support/scripted_caller.h"

#include <algorithm>
#include <cstdlib>

#include "door/door.h"
#include "platform/platform.h"

ScriptedCaller::ScriptedCaller(uint64_t give_up_ms) : pair_(loopback_open()) {
    if (!door_open_on_socket(pair_.door_fd, dir_.path())) std::abort();
    // A door that never stops reading would spin forever on fake time.
    hang_up_at(give_up_ms);
    plat_fake_clock_set_hook(&ScriptedCaller::on_advance, this);
}

ScriptedCaller::~ScriptedCaller() {
    plat_fake_clock_set_hook(nullptr, nullptr);
    door_close();
    loopback_close(&pair_);
}

void ScriptedCaller::type(const std::string& bytes) { peer_write(pair_.peer_fd, bytes); }

void ScriptedCaller::type_at(uint64_t at_ms, const std::string& bytes) { schedule({at_ms * 1000, bytes, false}); }

void ScriptedCaller::hang_up_at(uint64_t at_ms) { schedule({at_ms * 1000, "", true}); }

void ScriptedCaller::schedule(Due due) {
    due_.push_back(due);
    std::stable_sort(due_.begin(), due_.end(), [](const Due& a, const Due& b) { return a.at_us < b.at_us; });
}

void ScriptedCaller::answer(const std::string& query, const std::string& reply, uint64_t delay_ms) {
    queries_[query].replies.push_back({delay_ms * 1000, reply, false});
}

std::string ScriptedCaller::received() {
    std::string out;
    out.swap(seen_);
    for (auto& [query, q] : queries_) q.scan_at = 0;
    return out + peer_read(pair_.peer_fd, 20);
}

void ScriptedCaller::on_advance(uint64_t now_us, void* self) {
    static_cast<ScriptedCaller*>(self)->deliver(now_us);
}

void ScriptedCaller::deliver(uint64_t now_us) {
    steps_.push_back(now_us - last_us_);
    last_us_ = now_us;
    if (!queries_.empty() && !hung_up_) answer_queries(now_us);
    while (!due_.empty() && due_.front().at_us <= now_us && !hung_up_) {
        Due due = due_.front();
        due_.erase(due_.begin());
        if (due.hang_up) {
            peer_hang_up(pair_.peer_fd);
            hung_up_ = true;
        } else {
            peer_write(pair_.peer_fd, due.bytes);
        }
    }
}

void ScriptedCaller::answer_queries(uint64_t now_us) {
    seen_ += peer_read(pair_.peer_fd, 0);
    for (auto& [query, q] : queries_) {
        for (size_t at = seen_.find(query, q.scan_at); at != std::string::npos; at = seen_.find(query, q.scan_at)) {
            const Due& reply = q.replies[q.answered < q.replies.size() ? q.answered : q.replies.size() - 1];
            schedule({now_us + reply.at_us, reply.bytes, false});
            ++q.answered;
            q.scan_at = at + query.size();
        }
    }
}
