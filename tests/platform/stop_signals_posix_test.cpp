// SPDX-License-Identifier: GPL-2.0-or-later
// The ending signals on POSIX, raised for real in the test's own process: each is
// caught and named, the first one counts, SIGPIPE no longer kills, and the door
// sees a reason to end.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

class StopSignals : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plat_stop_signals_install(), 1);
        plat_stop_signal_clear();
        door_end_start(0, 0);
    }
    void TearDown() override {
        plat_stop_signal_clear();
        door_end_start(0, 0);
        for (int s : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) signal(s, SIG_DFL);
    }
};

TEST_F(StopSignals, EachEndingSignalIsCaughtNamedAndEndsTheDoor) {
    const struct {
        int number;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat_stop_signal_clear();
        door_end_start(0, 0);
        EXPECT_EQ(door_end_reason(), DOOR_END_NONE);
        ASSERT_EQ(raise(c.number), 0);
        EXPECT_EQ(plat_stop_signal(), c.number);
        EXPECT_STREQ(plat_stop_signal_name(plat_stop_signal()), c.name);
        EXPECT_EQ(door_end_reason(), DOOR_END_SIGNAL);
    }
}

TEST_F(StopSignals, TheFirstSignalIsTheOneReported) {
    raise(SIGHUP);
    raise(SIGTERM);
    EXPECT_EQ(plat_stop_signal(), SIGHUP);
}

TEST_F(StopSignals, SigpipeIsIgnored) {
    ASSERT_EQ(raise(SIGPIPE), 0);  // the default action would end this test program
    EXPECT_EQ(plat_stop_signal(), 0);
    EXPECT_EQ(door_end_reason(), DOOR_END_NONE);
}

// A send stalled on a caller who reads nothing gives up at the signal, not two
// seconds later, so the door can save the game and go.
TEST_F(StopSignals, EndAStalledSendAtOnce) {
    Loopback link = loopback_open();
    TempDir dir;
    ASSERT_TRUE(door_open_on_socket(link.door_fd, dir.path()));
    std::vector<char> data(24u << 20, 's');  // fills both socket buffers many times over
    FakeClock clock;
    plat_fake_clock_set_hook(
        [](uint64_t now_us, void*) {
            if (now_us >= 500000 && plat_stop_signal() == 0) raise(SIGTERM);
        },
        nullptr);
    EXPECT_EQ(door_send(data.data(), data.size()), 0);
    plat_fake_clock_set_hook(nullptr, nullptr);
    EXPECT_GE(clock.now_ms(), 500u);
    EXPECT_LT(clock.now_ms(), 520u);
    EXPECT_EQ(door_connected(), 0);
    door_reset();
    loopback_close(&link);
}

TEST_F(StopSignals, OtherNumbersHaveAPlainName) {
    EXPECT_EQ(std::string(plat_stop_signal_name(SIGUSR1)), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
