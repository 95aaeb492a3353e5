// SPDX-License-Identifier: GPL-2.0-or-later
// The read operations over a real loopback connection, on the fake clock: their
// budgets, the 20 ms slices they wait in, the Esc wait inside a read, and keys
// still queued when the link has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/keys.h"
#include "support/scripted_caller.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

class ReadKeys : public ::testing::Test {
protected:
    void SetUp() override { key_reset(); }
    uint64_t now_ms() { return caller_.clock().now_ms(); }
    uint64_t longest_wait_ms() {
        const auto& steps = caller_.steps_us();
        return steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end()) / 1000;
    }
    ScriptedCaller caller_;
};

struct BudgetCase {
    const char* name;
    int (*read)();
    uint64_t budget_ms;
};

class QuietRead : public ReadKeys, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(QuietRead, GivesNoKeyAfterItsBudgetInSlicesOfAtMost20ms) {
    EXPECT_EQ(GetParam().read(), 0);
    EXPECT_EQ(now_ms(), GetParam().budget_ms);
    EXPECT_LE(longest_wait_ms(), 20u);
    EXPECT_EQ(door_connected(), 1);
}

INSTANTIATE_TEST_SUITE_P(Budgets, QuietRead,
                         ::testing::Values(BudgetCase{"Frame", key_read_frame, 25},
                                           BudgetCase{"Menu", key_read_menu, 300}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ReadKeys, MenuReadThatStartsWithEscReturnsItWithinThatRead) {
    caller_.type("\x1b");
    EXPECT_EQ(key_read_menu(), 27);
    EXPECT_EQ(now_ms(), 80u);
}

TEST_F(ReadKeys, FrameReadsGiveNoKeyUntilOneComesAfterTheEscWait) {
    caller_.type("\x1b");
    std::vector<int> keys;
    while (keys.size() < 10 && (keys.empty() || keys.back() == 0)) keys.push_back(key_read_frame());
    EXPECT_EQ(keys, (std::vector<int>{0, 0, 0, 27}));
    EXPECT_GE(now_ms(), 80u);
    EXPECT_LE(now_ms(), 100u);
}

TEST_F(ReadKeys, KeyArrivingDuringTheWaitEndsTheRead) {
    caller_.type_at(130, "a");
    EXPECT_EQ(key_read_menu(), 'a');
    EXPECT_EQ(now_ms(), 140u);
}

TEST_F(ReadKeys, SequenceCompletedDuringTheEscWaitIsOneKey) {
    caller_.type("\x1b");
    caller_.type_at(50, "[A");
    EXPECT_EQ(key_read_menu(), KEY_UP);
    EXPECT_EQ(now_ms(), 60u);
}

TEST_F(ReadKeys, EscBracketTimesOutAsEscThenBracket) {
    caller_.type("\x1b[");
    EXPECT_EQ(key_read_menu(), 27);
    EXPECT_EQ(now_ms(), 80u);
    EXPECT_EQ(key_read_menu(), '[');
    EXPECT_EQ(now_ms(), 80u);
}

TEST_F(ReadKeys, ZeroByteIsNoResultAndTheReadGoesOn) {
    caller_.type("\0"s);
    caller_.type_at(100, "z");
    EXPECT_EQ(key_read_menu(), 'z');
    EXPECT_EQ(now_ms(), 100u);
}

TEST_F(ReadKeys, CarriageReturnAndZeroIsOneEnter) {
    caller_.type("\r\0"s);
    EXPECT_EQ(key_read_menu(), 13);
    EXPECT_EQ(key_read_frame(), 0);
    EXPECT_EQ(key_queue_length(), 0);
}

TEST_F(ReadKeys, QueuedKeysComeOutAfterTheLinkHasClosed) {
    const unsigned char bytes[] = {'b', 27, '[', 'D', 27};
    key_queue_append(bytes, sizeof bytes);
    door_close();
    EXPECT_EQ(key_read_menu(), 'b');
    EXPECT_EQ(key_read_frame(), KEY_LEFT);
    EXPECT_EQ(key_read_menu(), -1);  // the lone Esc is not waited for on a closed link
    EXPECT_EQ(now_ms(), 0u);
    caller_.clock().advance_ms(80);
    EXPECT_EQ(key_poll(), 27);
    EXPECT_EQ(key_read_frame(), -1);
}

TEST_F(ReadKeys, CallerHangingUpEndsTheReadWithClosedLink) {
    caller_.type("\x1b[5");
    caller_.hang_up_at(50);
    EXPECT_EQ(key_read_menu(), -1);
    EXPECT_EQ(now_ms(), 60u);
    EXPECT_EQ(door_connected(), 0);
}

// Non-blocking reads until one gives something other than 0 or the queue holds
// at least `queued` bytes, for at most two seconds of real time: bytes the caller
// typed are on their way through the loopback connection.
int read_now_until(int queued = KEY_QUEUE_SIZE + 1) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int key = 0;
    while (key == 0 && key_queue_length() < queued && std::chrono::steady_clock::now() < give_up)
        key = key_read_now();
    return key;
}

TEST_F(ReadKeys, ReadNowTakesWhatTheLinkHoldsWithoutWaiting) {
    EXPECT_EQ(key_read_now(), 0);
    caller_.type("\x1b[Dq");
    EXPECT_EQ(read_now_until(), KEY_LEFT);
    EXPECT_EQ(key_read_now(), 'q');
    EXPECT_EQ(key_read_now(), 0);
    EXPECT_EQ(now_ms(), 0u) << "a non-blocking read lets no time pass";
    EXPECT_EQ(door_connected(), 1);
}

TEST_F(ReadKeys, ReadNowGivesALoneEscOnceItsWaitHasPassed) {
    caller_.type("\x1b");
    EXPECT_EQ(read_now_until(1), 0);
    ASSERT_EQ(key_queue_length(), 1);
    caller_.clock().advance_ms(79);
    EXPECT_EQ(key_read_now(), 0);
    caller_.clock().advance_ms(1);
    EXPECT_EQ(key_read_now(), 27);
}

TEST_F(ReadKeys, ReadNowGivesQueuedKeysThenClosedLink) {
    const unsigned char bytes[] = {'b'};
    key_queue_append(bytes, sizeof bytes);
    door_close();
    EXPECT_EQ(key_read_now(), 'b');
    EXPECT_EQ(key_read_now(), -1);
}

TEST_F(ReadKeys, ReadNowSeesTheCallerHangUp) {
    peer_hang_up(caller_.peer_fd());
    EXPECT_EQ(read_now_until(), -1);
    EXPECT_EQ(door_connected(), 0);
}

TEST_F(ReadKeys, DrainEndsAfter150msWithoutAKey) {
    key_drain();
    EXPECT_EQ(now_ms(), 150u);
}

TEST_F(ReadKeys, DrainThrowsAwayKeysUntilTheyStopAndLeavesLaterOnes) {
    caller_.type("ab");
    caller_.type_at(100, "\x1b[A");
    caller_.type_at(400, "z");
    key_drain();
    EXPECT_GE(now_ms(), 250u);
    EXPECT_LE(now_ms(), 275u);
    EXPECT_EQ(key_queue_length(), 0);
    EXPECT_EQ(key_read_menu(), 'z');
}

TEST_F(ReadKeys, DrainOnAClosedLinkEndsAtOnce) {
    door_close();
    key_drain();
    EXPECT_EQ(now_ms(), 0u);
}

// Esc [ and then more parameter bytes than the queue holds, then Ctrl+Q: the
// unfinished sequence is given up once it fills the queue, so the Ctrl+Q gets
// through; the parameter bytes that arrive after that are ordinary keys.
TEST_F(ReadKeys, OverlongSequenceDoesNotLockOutLaterKeys) {
    caller_.type("\x1b[" + std::string(300, '1') + "\x11");
    std::vector<int> keys;
    while (keys.size() < 400 && (keys.empty() || keys.back() != 17)) {
        int key = key_read_menu();
        if (key == 0 || key == -1) break;
        keys.push_back(key);
    }
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), 17);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '1'), 2 + 300 + 1 - KEY_QUEUE_SIZE - 1);
    EXPECT_EQ(keys.size(), static_cast<size_t>(2 + 300 + 1 - KEY_QUEUE_SIZE));
}

}  // namespace
