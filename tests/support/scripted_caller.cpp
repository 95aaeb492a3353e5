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

std::string ScriptedCaller::received() { return peer_read(pair_.peer_fd, 20); }

void ScriptedCaller::on_advance(uint64_t now_us, void* self) {
    static_cast<ScriptedCaller*>(self)->deliver(now_us);
}

void ScriptedCaller::deliver(uint64_t now_us) {
    steps_.push_back(now_us - last_us_);
    last_us_ = now_us;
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
