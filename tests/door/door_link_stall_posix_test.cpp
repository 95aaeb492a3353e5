// SPDX-License-Identifier: GPL-2.0-or-later
// The 2-second stall rule of door_send against a caller that reads slowly or not
// at all. Fake time stands still while the system moves bytes in real time, so
// these need a socket layer whose buffers fill at once and stay full: POSIX
// kernels do; under wine a few bytes keep getting through and restart the stall
// timer, so the cases run on POSIX only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/door_link_fixture.h"
#include "platform/platform.h"
#include "support/socket_probe.h"
#include "support/test_support.h"

namespace {

// A caller that empties its side whenever period_ms of fake time have passed since
// its last read.
struct SlowReader {
    Loopback link;
    uint64_t period_ms;
    uint64_t last_read_ms = 0;
};

void slow_reader_hook(uint64_t now_us, void* ctx) {
    auto* r = static_cast<SlowReader*>(ctx);
    if (now_us / 1000 - r->last_read_ms < r->period_ms) return;
    r->last_read_ms = now_us / 1000;
    socket_drain(r->link.peer_fd);
    // Fake time stands still while the kernel passes on acknowledgements in real
    // time; let it catch up so that the door sees the room the read made.
    socket_wait_writable(r->link.door_fd, 2000);
}

struct StallCase {
    uint64_t read_every_ms;
    int sent;
};

class DoorStall : public DoorLink, public ::testing::WithParamInterface<StallCase> {};

// Big enough to fill both socket buffers several times over.
const size_t kStallBytes = 24u << 20;

TEST_P(DoorStall, SendGivesUpOnlyAfterTwoSecondsWithoutProgress) {
    std::vector<char> data(kStallBytes, 's');
    FakeClock clock;
    SlowReader reader{link_, GetParam().read_every_ms};
    plat_fake_clock_set_hook(slow_reader_hook, &reader);
    EXPECT_EQ(door_send(data.data(), data.size()), GetParam().sent);
    EXPECT_EQ(door_connected(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Table, DoorStall, ::testing::Values(StallCase{1990, 1}, StallCase{2010, 0}),
                         [](const auto& c) {
                             return "CallerReadsEvery" + std::to_string(c.param.read_every_ms) + "ms";
                         });

TEST_F(DoorLink, PeerThatStopsReadingClosesTheLinkAfterTwoSeconds) {
    std::vector<char> data(kStallBytes, 'q');
    FakeClock clock;
    EXPECT_EQ(door_send(data.data(), data.size()), 0);
    EXPECT_GE(clock.now_ms(), 2000u);
    EXPECT_LT(clock.now_ms(), 2100u);
    EXPECT_EQ(door_connected(), 0);
    EXPECT_STREQ(door_lost_reason(), "the caller took no output for 2 s");
    // From now on nothing touches the socket: the caller's byte stays unread.
    peer_write(link_.peer_fd, "k");
    char buf[8];
    EXPECT_EQ(door_recv(buf, sizeof buf, 0), -1);
    EXPECT_EQ(door_send("x", 1), 0);
    clock.advance_ms(0);
    EXPECT_EQ(unread_at_door(), 1);
}

// During a game a caller may stop reading for a long while (a terminal's own
// menu, a stalled network) and keep the game; only a link that moves none of the
// waiting output for DOOR_SILENT_LINK_MS counts as gone.
TEST_F(DoorLink, WithoutWaitingOnlyALongSilenceClosesTheLink) {
    std::vector<char> data(kStallBytes, 'g');
    FakeClock clock;
    door_set_waiting(0);
    ASSERT_EQ(door_send(data.data(), data.size()), 1);
    ASSERT_GT(door_unsent(), 0u);
    struct Step {
        uint64_t at_ms;
        bool caller_reads;
        int link_up;
    };
    // The caller reads once, just in time: the silence starts over from there.
    const uint64_t read_at = DOOR_SILENT_LINK_MS - 10;
    const Step steps[] = {{20000, false, 1},
                          {read_at, true, 1},
                          {read_at + DOOR_SILENT_LINK_MS - 1, false, 1},
                          {read_at + DOOR_SILENT_LINK_MS, false, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.at_ms << " ms");
        if (clock.now_ms() < s.at_ms) clock.advance_ms(s.at_ms - clock.now_ms());
        if (s.caller_reads) {
            socket_drain(link_.peer_fd);
            socket_wait_writable(link_.door_fd, 2000);
        }
        EXPECT_EQ(door_pump(), s.link_up);
        EXPECT_EQ(door_connected(), s.link_up);
        EXPECT_STREQ(door_lost_reason(), s.link_up ? nullptr : "the caller took no output for 180 s");
    }
}

}  // namespace
