// SPDX-License-Identifier: GPL-2.0-or-later
// The caller's link on real loopback sockets: sending, receiving with
// time-outs, the 8191-byte cut of door_printf, and a link that stays closed once
// it has failed; output held during a game, the wait on input, room or a
// deadline, and the socket setting put back at the end. The 2-second stall rule
// and the silent-link rule are in door_link_stall_posix_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "door/door.h"
#include "door/door_link_fixture.h"
#include "platform/platform.h"
#include "support/socket_probe.h"
#include "support/test_support.h"

namespace {

TEST_F(DoorLink, SendOfNothingSucceedsAndSendsNothing) {
    EXPECT_EQ(door_send("x", 0), 1);
    EXPECT_EQ(door_send("ab", 2), 1);
    EXPECT_EQ(peer_read(link_.peer_fd), "ab");
}

TEST_F(DoorLink, LargeSendArrivesWholeAndInOrder) {
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    std::thread reader([&] { received = peer_read(link_.peer_fd, 2000); });
    EXPECT_EQ(door_send(data.data(), data.size()), 1);
    socket_stop_sending(link_.door_fd);
    reader.join();
    EXPECT_TRUE(received == data);
}

TEST_F(DoorLink, PrintfCutsItsOutputAt8191Bytes) {
    std::string text(10000, 'p');
    text[8190] = 'L';
    EXPECT_EQ(door_printf("%s", text.c_str()), 1);
    EXPECT_EQ(door_printf("%d-%s\r\n", 42, "end"), 1);
    EXPECT_EQ(peer_read(link_.peer_fd), text.substr(0, 8191) + "42-end\r\n");
}

// Every operation on a closed link, whether closed by door_close or by a failure.
TEST_F(DoorLink, ClosedLinkStaysClosedAndLeavesTheSocketAlone) {
    peer_write(link_.peer_fd, "k");
    door_close();
    EXPECT_EQ(door_connected(), 0);
    EXPECT_EQ(door_send("x", 1), 0);
    EXPECT_EQ(door_send("x", 0), 0);
    EXPECT_EQ(door_printf("x"), 0);
    char buf[8];
    EXPECT_EQ(door_recv(buf, sizeof buf, 0), -1);
    EXPECT_EQ(door_recv(buf, sizeof buf, 1000), -1);
    EXPECT_EQ(unread_at_door(), 1);  // the caller's byte was never taken
    EXPECT_EQ(peer_read(link_.peer_fd), "");
    // The socket belongs to the BBS: it is still open and usable.
    EXPECT_EQ(socket_send_raw(link_.door_fd, "b", 1), 1);
}

TEST_F(DoorLink, ReceiveWithTimeOutZeroAnswersAtOnce) {
    FakeClock clock;
    char buf[8];
    EXPECT_EQ(door_recv(buf, sizeof buf, 0), 0);
    EXPECT_EQ(clock.now_ms(), 0u);
    EXPECT_EQ(door_connected(), 1);
}

TEST_F(DoorLink, ReceiveWaitsAtMostItsTimeOut) {
    FakeClock clock;
    char buf[8];
    EXPECT_EQ(door_recv(buf, sizeof buf, 1500), 0);
    EXPECT_EQ(clock.now_ms(), 1500u);
    EXPECT_EQ(door_connected(), 1);
}

TEST_F(DoorLink, ReceiveTakesAtMostSizeBytes) {
    peer_write(link_.peer_fd, "hello");
    char buf[8] = {};
    // The loopback delivers at once, but allow it a moment of real time.
    EXPECT_EQ(door_recv(buf, 3, 1000), 3);
    EXPECT_EQ(std::string(buf, 3), "hel");
    EXPECT_EQ(door_recv(buf, sizeof buf, 1000), 2);
    EXPECT_EQ(std::string(buf, 2), "lo");
}

TEST_F(DoorLink, ReceiveIntoNoRoomKeepsTheLink) {
    peer_write(link_.peer_fd, "z");
    char buf[1];
    EXPECT_EQ(door_recv(buf, 0, 1000), 0);
    EXPECT_EQ(door_connected(), 1);
    EXPECT_EQ(unread_at_door(), 1);
}

TEST_F(DoorLink, CallerWhoHangsUpClosesTheLink) {
    loopback_close_peer(&link_);
    char buf[8];
    EXPECT_EQ(door_recv(buf, sizeof buf, 1000), -1);
    EXPECT_EQ(door_connected(), 0);
    EXPECT_EQ(door_send("x", 1), 0);
}

TEST_F(DoorLink, CallerWhoResetsTheConnectionFailsTheSend) {
    socket_reset(link_.peer_fd);
    link_.peer_fd = -1;
    std::string data(1 << 16, 'r');
    // The first send may still be taken in before the reset is seen; not a second.
    door_send(data.data(), data.size());
    EXPECT_EQ(door_send(data.data(), data.size()), 0);
    EXPECT_EQ(door_connected(), 0);
}

// The door bounds what the system keeps unsent while it has the socket, and the
// BBS gets its own setting back, whether the link ended well or failed.
TEST(DoorSocketSetting, IsChangedWhileTheDoorHasTheSocketAndPutBackAtTheEnd) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the link failed first" : "the link ended well");
        door_reset();
        TempDir dir;
        Loopback link = loopback_open();
        const long long before = socket_unsent_setting(link.door_fd);
        ASSERT_NE(before, -2);
        ASSERT_TRUE(door_open_on_socket(link.door_fd, dir.path()));
        EXPECT_NE(socket_unsent_setting(link.door_fd), before);
        if (fails) {
            loopback_close_peer(&link);
            char buf[8];
            EXPECT_EQ(door_recv(buf, sizeof buf, 1000), -1);
            ASSERT_EQ(door_connected(), 0);
        }
        door_close();
        EXPECT_EQ(socket_unsent_setting(link.door_fd), before);
        loopback_close(&link);
    }
}

// During a game the door never waits for the caller: what the link cannot take is
// held and goes out, in order, as the caller reads.
TEST_F(DoorLink, WithoutWaitingHeldOutputGoesOutInOrderAsTheCallerReads) {
    std::string data(16u << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 4093);
    door_set_waiting(0);
    FakeClock clock;  // nothing here may wait: a wait would move fake time
    for (size_t at = 0; at < data.size(); at += 1 << 20) ASSERT_EQ(door_send(data.data() + at, 1 << 20), 1);
    EXPECT_EQ(clock.now_ms(), 0u);
    EXPECT_GT(door_unsent(), 0u);
    EXPECT_EQ(door_printf("end"), 1) << "text joins the queue behind the held bytes";

    std::string received;
    std::thread reader([&] { received = peer_read(link_.peer_fd, 2000); });
    while (door_unsent() > 0) {
        ASSERT_EQ(door_pump(), 1);
        door_wait(plat_counter() + 1000);
    }
    socket_stop_sending(link_.door_fd);
    reader.join();
    EXPECT_TRUE(received == data + "end");
    EXPECT_EQ(door_connected(), 1);
}

TEST_F(DoorLink, TurningWaitingBackOnSendsTheHeldBytesFirst) {
    std::string held(8u << 20, 'h');
    door_set_waiting(0);
    ASSERT_EQ(door_send(held.data(), held.size()), 1);
    door_set_waiting(1);
    std::string received;
    std::thread reader([&] { received = peer_read(link_.peer_fd, 2000); });
    EXPECT_EQ(door_send("after", 5), 1);
    EXPECT_EQ(door_unsent(), 0u + static_cast<size_t>(plat_socket_unsent(link_.door_fd)));
    socket_stop_sending(link_.door_fd);
    reader.join();
    EXPECT_TRUE(received == held + "after");
}

struct Delivery {
    int fd;
    uint64_t at_us;
    bool sent = false;
};

void deliver_at(uint64_t now_us, void* ctx) {
    auto* d = static_cast<Delivery*>(ctx);
    if (d->sent || now_us < d->at_us) return;
    peer_write(d->fd, "k");
    d->sent = true;
    // The byte crosses the loopback in real time while fake time stands still.
    for (int i = 0; i < 200 && socket_unread(d->fd) < 0; ++i) std::this_thread::yield();
}

// The loop's sleep: over at the deadline to the microsecond's step, or as soon as
// the caller's byte arrives.
TEST_F(DoorLink, WaitEndsAtTheDeadlineOrWhenInputArrives) {
    struct Case {
        const char* name;
        uint64_t input_at_us;  // 0: none
        int result;
        uint64_t ends_at_us;
    };
    const Case cases[] = {
        {"nothing comes: the deadline", 0, 0, 16667},
        {"a key 5 ms in", 5000, 1, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Delivery d{link_.peer_fd, c.input_at_us ? c.input_at_us : UINT64_MAX};
        expect_frame_wait(deliver_at, &d, c.result, c.ends_at_us);
        char buf[8];
        if (c.result) {
            EXPECT_EQ(door_recv(buf, sizeof buf, 0), 1);
        }
    }
}

}  // namespace
