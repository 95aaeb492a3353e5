// SPDX-License-Identifier: GPL-2.0-or-later
// The messages between doors, over real loopback sockets made by the platform
// layer: whole messages come through however the socket cuts them, and a peer
// that sends garbage, too much or nothing is given up without waiting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "play/peer.h"

namespace {

// Two ends of one loopback connection as the doors make it.
struct Pair {
    PlatSocket listener = PLAT_INVALID_SOCKET;
    PlatSocket a = PLAT_INVALID_SOCKET;
    PlatSocket b = PLAT_INVALID_SOCKET;
};

Pair connect_pair() {
    Pair p;
    uint16_t port = 0;
    p.listener = plat_listen_local(&port);
    if (p.listener == PLAT_INVALID_SOCKET) return p;
    p.a = plat_connect_local(port);
    for (int i = 0; i < 200 && p.b == PLAT_INVALID_SOCKET; ++i) {
        p.b = plat_accept(p.listener);
        if (p.b == PLAT_INVALID_SOCKET) plat_socket_wait_readable(p.listener, 10);
    }
    return p;
}

// Moves the queue of from until the other side has a message or time runs out.
int pass_one(Peer* from, Peer* to, PeerMessage* m, uint32_t now) {
    for (int i = 0; i < 2000; ++i) {
        peer_flush(from, now);
        const int r = peer_receive(to, m, now);
        if (r != 0) return r;
        plat_socket_wait_readable(to->socket, 5);
    }
    return 0;
}

// Raw bytes from a socket that is no peer of ours.
void raw_send(PlatSocket s, const std::string& bytes) {
    ASSERT_EQ(plat_socket_send(s, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
}

std::string header(int type, uint32_t length) {
    std::string h(1, static_cast<char>(type));
    for (int i = 0; i < 4; ++i) h += static_cast<char>(length >> (8 * i));
    return h;
}

class PeerLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plat_net_startup(), 1);
        Pair p = connect_pair();
        ASSERT_NE(p.a, PLAT_INVALID_SOCKET);
        ASSERT_NE(p.b, PLAT_INVALID_SOCKET);
        listener_ = p.listener;
        peer_start(&a_, p.a, 1000);
        peer_start(&b_, p.b, 1000);
    }
    void TearDown() override {
        peer_close(&a_);
        peer_close(&b_);
        plat_socket_close(listener_);
    }
    // Receives on b_ until a message comes or the link is given up (up to about
    // 2 s of real time for the bytes to arrive): peer_receive's last result.
    int receive_until_done() {
        PeerMessage m;
        int r = 0;
        for (int i = 0; i < 400 && r == 0; ++i) {
            r = peer_receive(&b_, &m, 1000);
            if (r == 0) plat_socket_wait_readable(b_.socket, 5);
        }
        return r;
    }
    PlatSocket listener_ = PLAT_INVALID_SOCKET;
    Peer a_;
    Peer b_;
};

struct MessageCase {
    const char* name;
    int type;
    size_t length;
};

class PeerMessages : public PeerLink, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PeerMessages, ArriveWholeWithTheirBodies) {
    const MessageCase& c = GetParam();
    std::vector<unsigned char> body(c.length);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_EQ(peer_send(&a_, c.type, body.data(), body.size(), 1000), 1);
    // A second message right behind it must not run into the first.
    ASSERT_EQ(peer_send(&a_, PEER_PING, nullptr, 0, 1000), 1);
    PeerMessage m;
    ASSERT_EQ(pass_one(&a_, &b_, &m, 1000), 1);
    EXPECT_EQ(m.type, c.type);
    ASSERT_EQ(m.length, c.length);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), m.body));
    ASSERT_EQ(pass_one(&a_, &b_, &m, 1000), 1);
    EXPECT_EQ(m.type, PEER_PING);
    EXPECT_EQ(m.length, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerMessages,
    ::testing::Values(MessageCase{"EmptyBody", PEER_WANT, 0}, MessageCase{"Key", PEER_KEY, 4},
                      MessageCase{"LongestHello", PEER_HELLO, PEER_SECRET_SIZE + 1 + PEER_NAME_MAX},
                      MessageCase{"NesFrame", PEER_FRAME, 4 + 256 * 240 * 3},
                      MessageCase{"LargestFrame", PEER_FRAME, 4 + PEER_FRAME_MAX_WIDTH * PEER_FRAME_MAX_HEIGHT * 3},
                      MessageCase{"LongestSound", PEER_AUDIO, PEER_AUDIO_MAX_FRAMES * 4}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PeerLink, RefusesToQueueABodyTooLongForItsType) {
    unsigned char body[8] = {};
    EXPECT_EQ(peer_send(&a_, PEER_KEY, body, 5, 1000), 0);
    EXPECT_EQ(peer_send(&a_, PEER_WANT, body, 1, 1000), 0);
    EXPECT_EQ(peer_send(&a_, 0, nullptr, 0, 1000), 0);
    EXPECT_EQ(peer_send(&a_, PEER_TYPE_END, nullptr, 0, 1000), 0);
    EXPECT_EQ(peer_queued(a_), 0u);
}

TEST_F(PeerLink, QueueIsBoundedAndDroppableMessagesWaitForRoom) {
    std::vector<unsigned char> frame(4 + 256 * 240 * 3);
    int queued = 0;
    while (peer_send(&a_, PEER_FRAME, frame.data(), frame.size(), 1000)) ++queued;
    EXPECT_GT(queued, 0);
    EXPECT_LE(peer_queued(a_), PEER_QUEUE_MAX);
    EXPECT_EQ(peer_send_if_below(&a_, 1000, PEER_PING, nullptr, 0, 1000), 0);
    EXPECT_EQ(peer_send_if_below(&a_, PEER_QUEUE_MAX, PEER_PING, nullptr, 0, 1000), 1);
}

TEST_F(PeerLink, PingsWhenNothingWasSentForAWhile) {
    PeerMessage m;
    peer_flush(&a_, 1000 + PEER_PING_MS - 1);
    EXPECT_EQ(peer_receive(&b_, &m, 1000), 0);
    ASSERT_EQ(pass_one(&a_, &b_, &m, 1000 + PEER_PING_MS), 1);
    EXPECT_EQ(m.type, PEER_PING);
}

TEST_F(PeerLink, SilentPeerIsGivenUpAfterTenSeconds) {
    PeerMessage m;
    EXPECT_EQ(peer_receive(&b_, &m, 1000 + PEER_SILENT_MS - 1), 0);
    EXPECT_EQ(peer_up(b_), 1);
    EXPECT_EQ(peer_receive(&b_, &m, 1000 + PEER_SILENT_MS), -1);
    EXPECT_EQ(peer_up(b_), 0);
    EXPECT_STREQ(b_.error, "silent for 10 s");
}

TEST_F(PeerLink, AnyByteCountsAsHeard) {
    // Half a header at 9 s: the peer is alive, so the clock starts again from there.
    raw_send(a_.socket, header(PEER_KEY, 4).substr(0, 2));
    PeerMessage m;
    for (int i = 0; i < 200 && b_.in_length == 0; ++i) {
        EXPECT_EQ(peer_receive(&b_, &m, 10000), 0);
        plat_socket_wait_readable(b_.socket, 5);
    }
    EXPECT_EQ(peer_receive(&b_, &m, 10000 + PEER_SILENT_MS - 1), 0);
    EXPECT_EQ(peer_receive(&b_, &m, 10000 + PEER_SILENT_MS), -1);
}

struct GarbageCase {
    const char* name;
    std::string bytes;
    const char* error;
};

class PeerGarbage : public PeerLink, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(PeerGarbage, IsGivenUpAtItsHeader) {
    raw_send(a_.socket, GetParam().bytes);
    EXPECT_EQ(receive_until_done(), -1);
    ASSERT_NE(b_.error, nullptr);
    EXPECT_STREQ(b_.error, GetParam().error);
    // Nothing was taken in for the body a header only claimed.
    EXPECT_LE(b_.in_capacity, 256u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerGarbage,
    ::testing::Values(GarbageCase{"TypeZero", header(0, 0), "garbage (unknown message)"},
                      GarbageCase{"UnknownType", header(PEER_TYPE_END, 0), "garbage (unknown message)"},
                      GarbageCase{"TextFromATerminal", "GET / HTTP/1.0\r\n\r\n", "garbage (unknown message)"},
                      GarbageCase{"KeyTooLong", header(PEER_KEY, 5) + "12345", "garbage (message too long)"},
                      GarbageCase{"FrameOverTheLimit", header(PEER_FRAME, 0x7FFFFFFF), "garbage (message too long)"},
                      GarbageCase{"HugeLength", header(PEER_AUDIO, 0xFFFFFFFF), "garbage (message too long)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PeerLink, ClosedPeerIsDown) {
    plat_socket_close(a_.socket);
    a_.socket = PLAT_INVALID_SOCKET;
    EXPECT_EQ(receive_until_done(), -1);
    EXPECT_STREQ(b_.error, "closed");
    EXPECT_EQ(peer_flush(&b_, 1000), 0);
}

TEST(PeerSecret, EqualOnlyWhenEveryByteIs) {
    unsigned char a[PEER_SECRET_SIZE];
    for (size_t i = 0; i < sizeof a; ++i) a[i] = static_cast<unsigned char>(i * 31 + 1);
    unsigned char b[PEER_SECRET_SIZE];
    std::memcpy(b, a, sizeof b);
    EXPECT_EQ(peer_secret_equal(a, b), 1);
    for (size_t at : {size_t{0}, size_t{15}, PEER_SECRET_SIZE - 1}) {
        std::memcpy(b, a, sizeof b);
        b[at] ^= 0x01;
        EXPECT_EQ(peer_secret_equal(a, b), 0) << at;
    }
}

TEST(PeerLocal, ListensOnLoopbackOnly) {
    ASSERT_EQ(plat_net_startup(), 1);
    uint16_t port = 0;
    const PlatSocket listener = plat_listen_local(&port);
    ASSERT_NE(listener, PLAT_INVALID_SOCKET);
    EXPECT_NE(port, 0);
    const PlatSocket s = plat_connect_local(port);
    EXPECT_NE(s, PLAT_INVALID_SOCKET);
    plat_socket_close(s);
    plat_socket_close(listener);
    // Nobody listens there any more: the connect is refused at once.
    EXPECT_EQ(plat_connect_local(port), PLAT_INVALID_SOCKET);
}

TEST(PeerLocal, RandomBytesDiffer) {
    unsigned char a[PEER_SECRET_SIZE] = {};
    unsigned char b[PEER_SECRET_SIZE] = {};
    ASSERT_EQ(plat_random(a, sizeof a), 1);
    ASSERT_EQ(plat_random(b, sizeof b), 1);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
