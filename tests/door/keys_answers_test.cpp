// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal answers among the caller's keys: which forms are taken out as answers,
// that keys around them come out unchanged and in order however the bytes are
// split, and that reading the link for answers loses no key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/keys.h"
#include "door/key_queue_fixture.h"
#include "support/scripted_caller.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

struct Answer {
    int kind;
    std::string params;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << "{" << a.kind << ", \"" << a.params << "\"}"; }

std::vector<Answer> take_answers() {
    std::vector<Answer> out;
    KeyAnswer a;
    while (key_answer_take(&a)) out.push_back({a.kind, a.params});
    return out;
}

struct AnswerCase {
    const char* name;
    std::string bytes;
    std::vector<Answer> answers;
    std::vector<int> keys;
    std::string left;
};

class AnswersAmongKeys : public ::testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override { key_reset(); }
    FakeClock clock_;
};

TEST_P(AnswersAmongKeys, AreTakenOutAndTheKeysStay) {
    append(GetParam().bytes);
    EXPECT_EQ(take_answers(), GetParam().answers);
    EXPECT_EQ(poll_until_still(), GetParam().keys);
    EXPECT_EQ(queued(), GetParam().left);
}

// As the door's target terminals send them (SyncTERM's, xterm's with and without
// sixel, mlterm's).
const std::string SYNCTERM_DA = "\x1b[=67;84;101;114;109;1;332c";
const std::string XTERM_VT340_DA = "\x1b[?63;1;2;3;4;6;9;15;16;22;28;29c";

INSTANTIATE_TEST_SUITE_P(
    Table, AnswersAmongKeys,
    ::testing::Values(
        AnswerCase{"StatusOk", "\x1b[0n", {{ANSWER_STATUS, "0"}}, {}, ""},
        AnswerCase{"CursorReport", "\x1b[24;80R", {{ANSWER_CURSOR, "24;80"}}, {}, ""},
        AnswerCase{"PrimaryAttributes", XTERM_VT340_DA, {{ANSWER_ATTRIBUTES, "?63;1;2;3;4;6;9;15;16;22;28;29"}}, {}, ""},
        AnswerCase{"CtermAttributes", SYNCTERM_DA, {{ANSWER_CTERM, "=67;84;101;114;109;1;332"}}, {}, ""},
        AnswerCase{"SynctermCapabilities", "\x1b[<0;4;7c", {{ANSWER_SYNCTERM, "<0;4;7"}}, {}, ""},
        AnswerCase{"CtermCellSize", "\x1b[=3;16;8n", {{ANSWER_SYNCTERM_QUERY, "=3;16;8"}}, {}, ""},
        AnswerCase{"CtermJxlYes", "\x1b[=1;1-n", {{ANSWER_CTERM_APC, "=1;1"}}, {}, ""},
        AnswerCase{"WindowReportsAmongKeys", "a\x1b[6;20;10tb\x1b[4;500;800tc",
                   {{ANSWER_WINDOW, "6;20;10"}, {ANSWER_WINDOW, "4;500;800"}}, {'a', 'b', 'c'}, ""},
        AnswerCase{"WindowReportWithAPrefixIsNoAnswer", "\x1b[?6;20;10tq", {}, {'q'}, ""},
        AnswerCase{"CtermJxlNo", "\x1b[=1;0-n", {{ANSWER_CTERM_APC, "=1;0"}}, {}, ""},
        AnswerCase{"CtermAnswersBetweenKeysInOrder", "x\x1b[=3;16;8ny\x1b[=1;1-nz",
                   {{ANSWER_SYNCTERM_QUERY, "=3;16;8"}, {ANSWER_CTERM_APC, "=1;1"}}, {'x', 'y', 'z'}, ""},
        AnswerCase{"CtermAnswerInPiecesWaitsAtItsIntermediate", "\x1b[=1;1-", {}, {}, "\x1b[=1;1-"},
        // Only CTerm's state reports carry an intermediate; other shapes are not answers.
        AnswerCase{"OtherIntermediatesAreNoAnswers", "\x1b[=1;1$n\x1b[0-n\x1b[?63;4-cq", {}, {'q'}, ""},
        AnswerCase{"TwoIntermediatesAreNoAnswer", "\x1b[=1;1--nq", {}, {'q'}, ""},
        AnswerCase{"OtherCtermStatesAreTakenOutToo", "\x1b[=5n", {{ANSWER_SYNCTERM_QUERY, "=5"}}, {}, ""},
        AnswerCase{"SynctermQueryYes", "\x1b[=7;101;23;1;1n", {{ANSWER_SYNCTERM_QUERY, "=7;101;23;1;1"}}, {}, ""},
        AnswerCase{"SynctermQueryNoAmongKeys", "m\x1b[=7;101;23;1;0nq",
                   {{ANSWER_SYNCTERM_QUERY, "=7;101;23;1;0"}}, {'m', 'q'}, ""},
        AnswerCase{"BetweenKeysInOrder", "a\x1b[0nb\x1b[A" + SYNCTERM_DA + "c",
                   {{ANSWER_STATUS, "0"}, {ANSWER_CTERM, "=67;84;101;114;109;1;332"}},
                   {'a', 'b', KEY_UP, 'c'}, ""},
        AnswerCase{"AfterAnEscKey", "\x1b\x1b[0n", {{ANSWER_STATUS, "0"}}, {}, "\x1b"},
        AnswerCase{"UnfinishedWaitsAtTheFront", "\x1b[?63;4", {}, {}, "\x1b[?63;4"},
        AnswerCase{"UnfinishedBehindKeys", "xy\x1b[24;", {}, {'x', 'y'}, "\x1b[24;"},
        AnswerCase{"KeySequencesAreNotAnswers", "\x1b[1;5A\x1b[5~\x1b[6~", {}, {KEY_PGUP, KEY_PGDN}, ""},
        AnswerCase{"AttributeQueryShapesNotAnswered", "\x1b[c\x1b[>c\x1b[n\x1b[5R", {}, {}, ""},
        AnswerCase{"SecondaryAttributesAreNoAnswerWeAsk", "\x1b[>0;10;1cq", {}, {'q'}, ""},
        AnswerCase{"LongParametersCutTo63",
                   "\x1b[?" + std::string(70, '1') + "c",
                   {{ANSWER_ATTRIBUTES, "?" + std::string(62, '1')}}, {}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// Every answer kind among keys, arrows and an Esc, as one stream.
const std::string MIXED = "w\x1b[0n" + SYNCTERM_DA + "\x1b[Cx\x1b[<0;4c\x1b[25;80R" + XTERM_VT340_DA + "\rz";
const std::vector<int> MIXED_KEYS = {'w', KEY_RIGHT, 'x', 13, 'z'};
const size_t MIXED_ANSWERS = 5;

class SplitAnswers : public ::testing::Test {
protected:
    void SetUp() override { key_reset(); }
    FakeClock clock_;
};

TEST_F(SplitAnswers, SplitAtAnyByteGivesTheSameKeysAndAnswers) {
    append(MIXED);
    const std::vector<Answer> whole_answers = take_answers();
    const std::vector<int> whole_keys = poll_until_still();
    ASSERT_EQ(whole_keys, MIXED_KEYS);
    ASSERT_EQ(whole_answers.size(), MIXED_ANSWERS);
    for (size_t cut = 1; cut < MIXED.size(); ++cut) {
        SCOPED_TRACE(cut);
        key_reset();
        append(MIXED.substr(0, cut));
        std::vector<int> keys = poll_until_still();
        append(MIXED.substr(cut));
        const std::vector<int> rest = poll_until_still();
        keys.insert(keys.end(), rest.begin(), rest.end());
        EXPECT_EQ(take_answers(), whole_answers);
        EXPECT_EQ(keys, whole_keys);
        EXPECT_EQ(queued(), "");
    }
}

TEST_F(SplitAnswers, ByteByByteWithPollsBetweenGivesTheSameKeysAndAnswers) {
    std::vector<int> keys;
    for (char c : MIXED) {
        append(std::string(1, c));
        const std::vector<int> got = poll_until_still();
        keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(keys, MIXED_KEYS);
    EXPECT_EQ(take_answers().size(), MIXED_ANSWERS);
}

TEST_F(SplitAnswers, EachAnswerCarriesTheTimeItArrived) {
    clock_.advance_ms(40);
    append("\x1b[0n");
    clock_.advance_ms(25);
    append("\x1b[0");
    clock_.advance_ms(10);
    append("n");
    KeyAnswer first, second;
    ASSERT_EQ(key_answer_take(&first), 1);
    ASSERT_EQ(key_answer_take(&second), 1);
    EXPECT_EQ(second.at_ms - first.at_ms, 35u);
    EXPECT_EQ(key_answer_take(&second), 0);
}

TEST_F(SplitAnswers, MoreAnswersThanTheQueueHoldsDropTheOldest) {
    for (int i = 0; i < KEY_ANSWER_QUEUE_SIZE + 3; ++i) append("\x1b[" + std::to_string(i) + "n");
    const std::vector<Answer> answers = take_answers();
    ASSERT_EQ(answers.size(), static_cast<size_t>(KEY_ANSWER_QUEUE_SIZE));
    EXPECT_EQ(answers.front().params, "3");
    EXPECT_EQ(answers.back().params, std::to_string(KEY_ANSWER_QUEUE_SIZE + 2));
}

class PumpLink : public ::testing::Test {
protected:
    void SetUp() override { key_reset(); }
    ScriptedCaller caller_;
};

TEST_F(PumpLink, TakesAnswersWithoutWaitingAndLeavesKeysQueued) {
    caller_.type("a\x1b[0nb");
    const uint64_t before = caller_.clock().now_ms();
    EXPECT_EQ(key_pump(), 0);
    EXPECT_EQ(caller_.clock().now_ms(), before);
    EXPECT_EQ(take_answers(), (std::vector<Answer>{{ANSWER_STATUS, "0"}}));
    EXPECT_EQ(queued(), "ab");
    EXPECT_EQ(key_pump(), 0);  // nothing more on the link
    EXPECT_EQ(queued(), "ab");
}

TEST_F(PumpLink, LeavesWhatDoesNotFitOnTheLinkSoNoKeyIsLost) {
    std::string typed;
    for (int i = 0; i < KEY_QUEUE_SIZE + 100; ++i) typed += static_cast<char>('a' + i % 26);
    caller_.type(typed);
    std::string keys;
    for (int pass = 0; pass < 4 * KEY_QUEUE_SIZE && keys.size() < typed.size(); ++pass) {
        ASSERT_EQ(key_pump(), 0);
        for (int key; (key = key_poll()) > 0;) keys += static_cast<char>(key);
    }
    EXPECT_EQ(keys, typed);
}

TEST_F(PumpLink, ClosedLinkGivesMinusOneAndKeepsWhatCameBefore) {
    caller_.type("k\x1b[0n");
    caller_.hang_up_at(1);
    caller_.clock().advance_ms(1);
    EXPECT_EQ(key_pump(), -1);
    EXPECT_EQ(door_connected(), 0);
    EXPECT_EQ(take_answers().size(), 1u);
    EXPECT_EQ(key_poll(), 'k');
}

// An answer split after its "ESC [" makes the decoder wait as for a lone Esc; once
// the answer is complete that wait is over, so the next split answer, however
// much later, starts a wait of its own and never comes out as an Esc key.
TEST(KeyAnswers, SplitAnswersInARowNeverBecomeAnEscKey) {
    key_reset();
    FakeClock clock;
    std::vector<int> keys;
    for (int i = 0; i < 5; ++i) {
        append("\x1b[");
        for (int key : poll_until_still()) keys.push_back(key);
        clock.advance_ms(4);
        append("0n");
        for (int key : poll_until_still()) keys.push_back(key);
        clock.advance_ms(46);
    }
    EXPECT_EQ(keys, std::vector<int>{});
    EXPECT_EQ(take_answers().size(), 5u);
    EXPECT_EQ(queued(), "");
}

}  // namespace
