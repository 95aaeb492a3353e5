// SPDX-License-Identifier: GPL-2.0-or-later
// The decoding step on its own: byte sequences in, key codes and what stays queued
// out, with the fake clock for the lone-Esc wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/keys.h"
#include "door/key_queue_fixture.h"
#include "support/test_support.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
    std::string left;
};

class DecodeBytes : public ::testing::TestWithParam<DecodeCase> {
protected:
    void SetUp() override { key_reset(); }
    FakeClock clock_;
};

TEST_P(DecodeBytes, GivesKeysAndLeavesTheRestQueued) {
    append(GetParam().bytes);
    EXPECT_EQ(poll_until_still(), GetParam().keys);
    EXPECT_EQ(queued(), GetParam().left);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeBytes,
    ::testing::Values(
        DecodeCase{"PlainBytes", "aZ~\x7f\xff", {'a', 'Z', '~', 127, 255}, ""},
        DecodeCase{"ControlKeys", "\x08\t\x0c\r\x11\x12\x13\x15", {8, 9, 12, 13, 17, 18, 19, 21}, ""},
        DecodeCase{"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT}, ""},
        DecodeCase{"HomeAndEnd", "\x1b[H\x1b[K\x1b[F", {KEY_HOME, KEY_END, KEY_END}, ""},
        DecodeCase{"PagingLetters", "\x1b[V\x1b[U", {KEY_PGUP, KEY_PGDN}, ""},
        DecodeCase{"PagingWithTilde", "\x1b[5~\x1b[6~", {KEY_PGUP, KEY_PGDN}, ""},
        DecodeCase{"ArrowLeavesTheNextByte", "\x1b[Aq", {KEY_UP, 'q'}, ""},
        DecodeCase{"EscThenLetterAtOnce", "\x1bx", {27, 'x'}, ""},
        DecodeCase{"ApplicationModeArrow", "\x1bOA", {27, 'O', 'A'}, ""},
        DecodeCase{"TwoEscsFirstAtOnceSecondWaits", "\x1b\x1b", {27}, "\x1b"},
        DecodeCase{"InsertAndDeleteDropped", "\x1b[2~\x1b[3~x", {'x'}, ""},
        DecodeCase{"OneAndFourTildeDropped", "\x1b[1~\x1b[4~", {}, ""},
        DecodeCase{"FunctionKeyDroppedWhole", "\x1b[15~y", {'y'}, ""},
        DecodeCase{"ModifiedArrowDroppedWhole", "\x1b[1;5Az", {'z'}, ""},
        DecodeCase{"UnknownFinalDropped", "\x1b[Zb", {'b'}, ""},
        DecodeCase{"PageKeyWithParametersDropped", "\x1b[5;5~c", {'c'}, ""},
        DecodeCase{"PageDigitThenOtherFinalDropped", "\x1b[6Ad", {'d'}, ""},
        DecodeCase{"PageDigitWaitsForItsTilde", "\x1b[5", {}, "\x1b[5"},
        DecodeCase{"UnfinishedParametersHoldTheQueue", "\x1b[12;\x11", {}, "\x1b[12;\x11"},
        DecodeCase{"EscBracketAloneWaits", "\x1b[", {}, "\x1b["},
        DecodeCase{"CarriageReturnAndZeroIsOneEnter", "\r\0"s, {13}, ""},
        DecodeCase{"ZeroBytesGiveNoKey", "\0a\0"s, {'a'}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

class DecodeWithClock : public ::testing::Test {
protected:
    void SetUp() override { key_reset(); }
};

struct EscWaitCase {
    const char* name;
    uint32_t start_ms;
};

class LoneEsc : public ::testing::TestWithParam<EscWaitCase> {
protected:
    void SetUp() override { key_reset(); }
};

// Also at the tick counter's zero and across its wrap-around.
TEST_P(LoneEsc, BecomesEscAfter80ms) {
    FakeClock clock(GetParam().start_ms);
    append("\x1b");
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(79);
    EXPECT_EQ(key_poll(), 0);
    EXPECT_EQ(queued(), "\x1b");
    clock.advance_ms(1);
    EXPECT_EQ(key_poll(), 27);
    EXPECT_EQ(key_queue_length(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clock, LoneEsc,
                         ::testing::Values(EscWaitCase{"Ordinary", 1000}, EscWaitCase{"AtTickZero", 0},
                                           EscWaitCase{"AcrossWrap", 0xFFFFFFD0u}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DecodeWithClock, WaitStartsWhenTheDecoderFirstSeesTheEsc) {
    FakeClock clock;
    append("\x1b");
    clock.advance_ms(500);
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(79);
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(1);
    EXPECT_EQ(key_poll(), 27);
}

TEST_F(DecodeWithClock, EscBracketAfter80msGivesEscThenBracket) {
    FakeClock clock;
    append("\x1b[");
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(80);
    EXPECT_EQ(key_poll(), 27);
    EXPECT_EQ(key_poll(), '[');
    EXPECT_EQ(key_queue_length(), 0);
}

TEST_F(DecodeWithClock, SecondEscWaitsItsOwn80ms) {
    FakeClock clock;
    append("\x1b\x1b");
    EXPECT_EQ(key_poll(), 27);
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(79);
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(1);
    EXPECT_EQ(key_poll(), 27);
}

TEST_F(DecodeWithClock, FinishedSequenceStopsTheEscTimer) {
    FakeClock clock;
    append("\x1b");
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(60);
    append("[A");
    EXPECT_EQ(key_poll(), KEY_UP);
    append("\x1b");
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(60);
    EXPECT_EQ(key_poll(), 0);  // a fresh wait, not the one from before
    clock.advance_ms(20);
    EXPECT_EQ(key_poll(), 27);
}

TEST_F(DecodeWithClock, PageDigitWaitsForeverThenTakesItsTilde) {
    FakeClock clock;
    append("\x1b[5");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(key_poll(), 0);
        clock.advance_ms(1000);
    }
    EXPECT_EQ(queued(), "\x1b[5");
    append("~");
    EXPECT_EQ(key_poll(), KEY_PGUP);
    EXPECT_EQ(key_queue_length(), 0);
}

TEST_F(DecodeWithClock, UnfinishedSequenceEndsWhenItsFinalByteArrives) {
    FakeClock clock;
    append("\x1b[1;5");
    EXPECT_EQ(key_poll(), 0);
    clock.advance_ms(1000);
    EXPECT_EQ(key_poll(), 0);
    append("Cq");
    EXPECT_EQ(poll_until_still(), std::vector<int>{'q'});
}

class FullQueue : public ::testing::Test {
protected:
    void SetUp() override { key_reset(); }
};

TEST_F(FullQueue, KeepsTheOldestBytesAndDropsTheRest) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>('a' + i % 26);
    append(bytes);
    EXPECT_EQ(queued(), bytes.substr(0, KEY_QUEUE_SIZE));
    append("!");
    EXPECT_EQ(queued(), bytes.substr(0, KEY_QUEUE_SIZE));
    EXPECT_EQ(key_poll(), 'a');
    append("!?");
    EXPECT_EQ(key_queue_length(), KEY_QUEUE_SIZE);
    EXPECT_EQ(key_queue_byte(KEY_QUEUE_SIZE - 1), '!');
}

TEST_F(FullQueue, UnfinishedSequenceFillingItIsGivenUp) {
    append("\x1b[" + std::string(KEY_QUEUE_SIZE - 2, '1'));
    ASSERT_EQ(key_queue_length(), KEY_QUEUE_SIZE);
    EXPECT_EQ(key_poll(), 0);
    EXPECT_EQ(key_queue_length(), 0);
    append("\x11");
    EXPECT_EQ(key_poll(), 17);
}

TEST_F(FullQueue, UnfinishedSequenceOneShortOfFullStillWaits) {
    append("\x1b[" + std::string(KEY_QUEUE_SIZE - 3, '1'));
    EXPECT_EQ(key_poll(), 0);
    EXPECT_EQ(key_queue_length(), KEY_QUEUE_SIZE - 1);
    append("~x");
    EXPECT_EQ(key_queue_length(), KEY_QUEUE_SIZE);
    EXPECT_EQ(poll_until_still(), std::vector<int>{});  // the tilde ended it; the x did not fit
    EXPECT_EQ(key_queue_length(), 0);
}

TEST_F(FullQueue, SequenceWithItsFinalByteLastIsDecodedNormally) {
    append("\x1b[" + std::string(KEY_QUEUE_SIZE - 3, '2') + "~");
    ASSERT_EQ(key_queue_length(), KEY_QUEUE_SIZE);
    EXPECT_EQ(key_poll(), 0);
    EXPECT_EQ(key_queue_length(), 0);
}

TEST_F(FullQueue, FullOfKeysAfterAnArrowDecodesThemAll) {
    std::string bytes = "\x1b[B" + std::string(KEY_QUEUE_SIZE - 3, 'k');
    append(bytes);
    std::vector<int> keys = poll_until_still();
    ASSERT_EQ(keys.size(), static_cast<size_t>(KEY_QUEUE_SIZE - 2));
    EXPECT_EQ(keys.front(), KEY_DOWN);
    EXPECT_EQ(keys.back(), 'k');
}

}  // namespace
