// SPDX-License-Identifier: GPL-2.0-or-later
// The play loop with a real core on the moving scene (tools/testrom/scroll.s, every
// frame new, pictures of real size) against a SyncTERM that keeps reading but stops
// answering for ten seconds, as it does with its own menu open: what goes out while
// it is silent, and how soon the game flows again once it answers. On the fake
// clock, with the caller on a real loopback socket.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "platform/platform.h"
#include "play/pacing.h"
#include "play/play.h"
#include "shell/config.h"
#include "shell/log.h"
#include "support/test_support.h"
#include "support/testrom_layout.h"

namespace {

constexpr uint64_t MS = 1000;  // fake time runs in microseconds
const std::string picture_head = "\x1b[2;12H\x1bP";

// Reads all the door sends once a fake millisecond and answers each status query
// answer_ms after reading it, except from silent_from_ms to silent_until_ms, when
// it answers nothing and then everything it read meanwhile; Ctrl+Q at quit_ms.
struct SilentCaller {
    Loopback* link = nullptr;
    uint64_t answer_ms = 20;
    uint64_t silent_from_ms = 0, silent_until_ms = 0, quit_ms = 0;
    std::string received;
    std::vector<std::pair<uint64_t, size_t>> arrivals;  // (ms, bytes received by then)
    std::vector<uint64_t> answers_due;                  // oldest first
    size_t scanned = 0;
    uint64_t read_ms = UINT64_MAX;
    bool quit = false;
};

void silent_caller_hook(uint64_t now_us, void* ctx) {
    auto* c = static_cast<SilentCaller*>(ctx);
    const uint64_t now = now_us / MS;
    if (!c->quit && now >= c->quit_ms) {
        peer_write(c->link->peer_fd, "\x11");
        c->quit = true;
    }
    if (now == c->read_ms) return;
    c->read_ms = now;
    const size_t before = c->received.size();
    c->received += peer_read(c->link->peer_fd, 0);
    if (c->received.size() != before) c->arrivals.push_back({now, c->received.size()});
    if (now >= c->silent_from_ms && now < c->silent_until_ms) return;
    for (size_t at = c->received.find("\x1b[5n", c->scanned); at != std::string::npos;
         at = c->received.find("\x1b[5n", at + 1))
        c->answers_due.push_back(now + c->answer_ms);
    c->scanned = c->received.size() >= 3 ? c->received.size() - 3 : 0;
    size_t due = 0;
    while (due < c->answers_due.size() && c->answers_due[due] <= now) ++due;
    if (due == 0) return;
    std::string answers;
    for (size_t i = 0; i < due; ++i) answers += "\x1b[0n";
    peer_write(c->link->peer_fd, answers);
    c->answers_due.erase(c->answers_due.begin(), c->answers_due.begin() + static_cast<std::ptrdiff_t>(due));
}

// Bytes, and pictures whose first byte, reached the caller from from_ms up to before to_ms.
size_t bytes_between(const SilentCaller& c, uint64_t from_ms, uint64_t to_ms) {
    size_t before = 0, by_end = 0;
    for (const auto& [ms, total] : c.arrivals) {
        if (ms < from_ms) before = total;
        if (ms < to_ms) by_end = total;
    }
    return by_end - before;
}

size_t pictures_between(const SilentCaller& c, uint64_t from_ms, uint64_t to_ms) {
    size_t n = 0;
    for (size_t at = c.received.find(picture_head); at != std::string::npos; at = c.received.find(picture_head, at + 1)) {
        for (const auto& [ms, total] : c.arrivals) {
            if (total <= at) continue;
            if (ms >= from_ms && ms < to_ms) ++n;
            break;
        }
    }
    return n;
}

class PlayScroll : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir{true};
    Loopback link = loopback_open();
    SilentCaller caller;

    void SetUp() override {
        const std::string rom = build_dir() + "/testrom/Tolvane_Scroll.nes";
        const std::string core = testrom::real_core_path(GetParam());
        std::string missing;
        for (const std::string& path : {rom, core})
            if (!std::filesystem::exists(path)) missing += " " + path;
        if (!missing.empty()) {
            if (std::getenv("CI")) FAIL() << "missing" << missing;
            GTEST_SKIP() << "missing" << missing << " (tools/install-deps.sh; Debian package cc65)";
        }
        std::filesystem::create_directories(dir.file("roms"));
        std::filesystem::copy_file(rom, dir.file("roms/Tolvane_Scroll.nes"));
        Config c;
        std::snprintf(c.module, sizeof c.module, "%s", core.c_str());
        config_set(c);
        ASSERT_TRUE(door_open_on_socket(link.door_fd, dir.path(), "Ann ONeil-2"));
        caller.link = &link;
    }

    void TearDown() override {
        term_reset();
        key_reset();
        plat_fake_clock_set_hook(nullptr, nullptr);
        door_end_start(0, 0);
        log_close();
        door_close();
        loopback_close(&link);
        config_set(Config{});
    }

    void play_game() {
        testrom::CoreLeaksIgnored core_leaks;
        FakeClock clock(5000, 20);
        door_end_start(0, 0);
        plat_fake_clock_set_hook(silent_caller_hook, &caller);
        play("Tolvane_Scroll.nes", 0);
        plat_fake_clock_set_hook(nullptr, nullptr);
    }
};

TEST_P(PlayScroll, ASilentTerminalGetsNoMoreThanTheBoundAndTheGameFlowsAgainWhenItAnswers) {
    caller.silent_from_ms = 1000;
    caller.silent_until_ms = 11000;
    caller.quit_ms = 13000;
    play_game();
    const int fps = config().render_fps;
    EXPECT_GE(pictures_between(caller, 200, 1000), static_cast<size_t>(fps * 3 / 4)) << "answered: about the render rate";
    EXPECT_LE(pictures_between(caller, 1000, 11000), static_cast<size_t>(PACE_MAX_UNANSWERED)) << "silent";
    EXPECT_LE(bytes_between(caller, 1000, 11000), PACE_MAX_IN_FLIGHT) << "silent";
    EXPECT_GE(pictures_between(caller, 11000, 11100), 1u) << "the game as it is now, as soon as it answers";
    EXPECT_GE(pictures_between(caller, 12000, 13000), static_cast<size_t>(fps * 3 / 4)) << "the render rate again";
}

INSTANTIATE_TEST_SUITE_P(Cores, PlayScroll, ::testing::ValuesIn(testrom::real_cores),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
