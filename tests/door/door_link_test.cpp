// The caller's link on real loopback sockets: sending, receiving with
// time-outs, the 8191-byte cut of door_printf, and a link that stays closed once
// it has failed. The 2-second stall rule is in door_link_stall_posix_test.cpp.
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

}  // namespace
