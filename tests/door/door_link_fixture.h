// SPDX-License-Identifier: GPL-2.0-or-later
// The door link opened on a fresh loopback pair, for the link tests.
#pragma once

#include <gtest/gtest.h>

#include "door/door.h"
#include "platform/platform.h"
#include "support/socket_probe.h"
#include "support/test_support.h"

class DoorLink : public ::testing::Test {
protected:
    void SetUp() override {
        door_reset();
        link_ = loopback_open();
        ASSERT_TRUE(door_open_on_socket(link_.door_fd, dir_.path()));
    }
    void TearDown() override {
        door_reset();
        loopback_close(&link_);
    }
    // Bytes that wait unread on the door's end of the connection.
    int unread_at_door() { return socket_unread(link_.door_fd); }

    TempDir dir_;
    Loopback link_;
};

// One frame's sleep of the play loop, door_wait for 16.667 ms, on the fake clock
// that a FakeClock in scope runs, with hook called at each step of fake time (a
// caller typing, say). Checks that it ended with result at ends_at_us, within
// one step of fake time.
inline void expect_frame_wait(void (*hook)(uint64_t now_us, void* ctx), void* ctx, int result, uint64_t ends_at_us) {
    plat_fake_clock_set_hook(hook, ctx);
    const int64_t start = plat_counter();
    EXPECT_EQ(door_wait(start + 16667), result);
    const uint64_t now = plat_fake_clock_now_us();
    plat_fake_clock_set_hook(nullptr, nullptr);
    EXPECT_GE(now, ends_at_us);
    EXPECT_LE(now, ends_at_us + 1000) << "within one step of fake time";
}
