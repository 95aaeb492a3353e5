// SPDX-License-Identifier: GPL-2.0-or-later
// Asking the caller's terminal what it can do: a scripted caller answers the
// door's queries as real terminals do, on the fake clock, and what the door
// records, how long it waits and what it leaves for the keys are checked.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "support/scripted_caller.h"
#include "support/terminal_answers.h"

namespace {

const std::string QUERIES = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u\x1b[<c\x1b[c";
// Asked of a SyncTERM from revision 1.331, closed by device attributes again.
const std::string FLAC_QUERY = "\x1b_SyncTERM:Q;libsndfileFormat;23;1\x1b\\";
const std::string FLAC_ROUND = FLAC_QUERY + "\x1b[c";
const std::string FLAC_YES = "\x1b[=7;101;23;1;1n";
const std::string FLAC_NO = "\x1b[=7;101;23;1;0n";

struct ProbeCase {
    TerminalAnswers terminal;
    int answered, sixel, syncterm, major, minor, rows, columns, sound;
};

// A SyncTERM of the given revision: size, capabilities and CTerm's device attributes.
TerminalAnswers syncterm(const char* name, const std::string& revision) {
    return {name, "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;" + revision + "c"};
}

class TermProbeTiming : public ::testing::Test {
protected:
    void SetUp() override {
        key_reset();
        term_reset();
    }
    void TearDown() override {
        term_reset();
        key_reset();
    }
    ScriptedCaller caller_;
};

class TermProbe : public TermProbeTiming, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(TermProbe, RecordsWhatTheTerminalSaysAndStopsAtItsLastAnswer) {
    const ProbeCase& c = GetParam();
    constexpr uint64_t DELAY_MS = 40;  // the answers' round trip
    if (!c.terminal.bytes.empty()) caller_.answer(DEVICE_ATTRIBUTES_QUERY, c.terminal.bytes, DELAY_MS);
    EXPECT_EQ(term_probe(), c.answered);
    const uint64_t ended = caller_.clock().now_ms();
    EXPECT_EQ(caller_.received(), QUERIES);
    const TermInfo& t = term_info();
    EXPECT_EQ(t.answered, c.answered);
    EXPECT_EQ(t.sixel, c.sixel);
    EXPECT_EQ(t.syncterm, c.syncterm);
    EXPECT_EQ(t.cterm_major, c.major);
    EXPECT_EQ(t.cterm_minor, c.minor);
    EXPECT_EQ(t.rows, c.rows);
    EXPECT_EQ(t.columns, c.columns);
    EXPECT_EQ(term_plays_sound(), c.sound);
    if (c.answered) {
        // Done as soon as the device attributes came, with no wait for the answers
        // a terminal does not give (xterm and mlterm ignore SyncTERM's query).
        EXPECT_GE(ended, DELAY_MS);
        EXPECT_LE(ended, DELAY_MS + 10);
    } else {
        EXPECT_GE(ended, 1000u);
        EXPECT_LE(ended, 1010u);
    }
    EXPECT_EQ(key_queue_length(), 0) << "no answer is left for the keys";
}

INSTANTIATE_TEST_SUITE_P(Terminals, TermProbe,
                         ::testing::Values(ProbeCase{syncterm("SyncTERM_1_330", "1;330"), 1, 1, 1, 1, 330, 24, 80, 1},
                                           ProbeCase{SYNCTERM_1326, 1, 1, 1, 1, 326, 24, 80, 0},
                                           ProbeCase{SYNCTERM_OLD, 1, 0, 1, 1, 198, 25, 80, 0},
                                           ProbeCase{XTERM_VT340, 1, 1, 0, 0, 0, 25, 80, 0},
                                           ProbeCase{XTERM_PLAIN, 1, 0, 0, 0, 0, 24, 80, 0},
                                           ProbeCase{MLTERM, 1, 1, 0, 0, 0, 25, 80, 0},
                                           // Nothing heard: the terminal the door always assumed.
                                           ProbeCase{SILENT, 0, 1, 0, 0, 0, 25, 80, 1}),
                         [](const auto& test) { return std::string(test.param.terminal.name); });

// What the second round learns of a SyncTERM that can answer APC queries, and
// what it leaves to one that cannot.
struct FlacProbeCase {
    const char* name;
    const char* revision;
    const char* reply;  // to the FLAC query; empty: none
    int asked;          // the FLAC query went out
    int flac, inline_load;
};

const FlacProbeCase flac_probe_cases[] = {
    {"Yes", "1;332", "\x1b[=7;101;23;1;1n", 1, 1, 1},
    {"No", "1;332", "\x1b[=7;101;23;1;0n", 1, 0, 1},
    {"FirstToBeAsked", "1;331", "\x1b[=7;101;23;1;1n", 1, 1, 1},
    {"NoAnswerButDeviceAttributes", "1;331", "", 1, 0, 1},
    {"AnswerAboutAnotherFormat", "1;340", "\x1b[=7;101;23;2;1n", 1, 0, 1},
    {"TooOldToBeAsked", "1;330", "", 0, 0, 1},
    {"FirstToLoadInline", "1;329", "", 0, 0, 1},
    {"TooOldToLoadInline", "1;328", "", 0, 0, 0},
    {"NextMajor", "2;0", "\x1b[=7;101;23;1;1n", 1, 1, 1},
};

class TermFlacProbe : public TermProbeTiming, public ::testing::WithParamInterface<FlacProbeCase> {};

TEST_P(TermFlacProbe, AsksANewEnoughSyncTermAndStopsAtDeviceAttributes) {
    const FlacProbeCase& c = GetParam();
    constexpr uint64_t DELAY_MS = 40;
    const std::string attributes = std::string("\x1b[=67;84;101;114;109;") + c.revision + "c";
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, syncterm(c.name, c.revision).bytes, DELAY_MS);
    // A terminal answers in the order it was asked: the FLAC answer comes first.
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, attributes, DELAY_MS + 1);
    if (*c.reply) caller_.answer(FLAC_QUERY, c.reply, DELAY_MS);
    EXPECT_EQ(term_probe(), 1);
    const uint64_t ended = caller_.clock().now_ms();
    EXPECT_EQ(caller_.received(), c.asked ? QUERIES + FLAC_ROUND : QUERIES);
    EXPECT_EQ(term_reads_flac(), c.flac);
    EXPECT_EQ(term_loads_inline(), c.inline_load);
    EXPECT_EQ(term_plays_sound(), 1);
    const uint64_t rounds = c.asked ? 2 : 1;
    EXPECT_GE(ended, rounds * DELAY_MS);
    EXPECT_LE(ended, rounds * (DELAY_MS + 1 + 10));  // each round ends within a poll of its answer
    EXPECT_EQ(key_queue_length(), 0) << "no answer is left for the keys";
}

INSTANTIATE_TEST_SUITE_P(Revisions, TermFlacProbe, ::testing::ValuesIn(flac_probe_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Both rounds share the one second: a second round whose answers never come ends
// with the first round's limit, and what the first learnt stays.
TEST_F(TermProbeTiming, TheFlacRoundEndsWithinTheSameSecond) {
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, SYNCTERM_1332.bytes, 300);
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, "", 0);
    EXPECT_EQ(term_probe(), 1);
    EXPECT_GE(caller_.clock().now_ms(), 1000u);
    EXPECT_LE(caller_.clock().now_ms(), 1010u);
    EXPECT_EQ(term_reads_flac(), 0);
    EXPECT_EQ(term_info().cterm_minor, 332);
}

// Sound only for terminals that play it: other terminals are never asked about FLAC.
TEST_F(TermProbeTiming, OnlySyncTermIsAskedAboutFlac) {
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, XTERM_VT340.bytes, 10);
    EXPECT_EQ(term_probe(), 1);
    EXPECT_EQ(caller_.received(), QUERIES);
    EXPECT_EQ(term_reads_flac(), 0);
    EXPECT_EQ(term_loads_inline(), 0);
}

TEST_F(TermProbeTiming, AnswersInPiecesAmongKeysAreReadWholeAndEarlierKeysThrownAway) {
    caller_.type_at(2, "ab");  // typed before the door showed anything
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, "\x1b[50;1", 10);
    caller_.type_at(20, "32R\x1b[?63;4");
    caller_.type_at(30, ";22c");
    EXPECT_EQ(term_probe(), 1);
    EXPECT_LE(caller_.clock().now_ms(), 40u);
    EXPECT_EQ(term_info().rows, 50);
    EXPECT_EQ(term_info().columns, 132);
    EXPECT_EQ(term_info().sixel, 1);
    EXPECT_EQ(key_queue_length(), 0);
}

TEST_F(TermProbeTiming, ASizeAloneIsNoSignToStopWaiting) {
    // A terminal that reports the cursor but knows no device attributes.
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, "\x1b[25;80R", 10);
    EXPECT_EQ(term_probe(), 1);
    EXPECT_GE(caller_.clock().now_ms(), 1000u);
    EXPECT_EQ(term_info().sixel, 0) << "a terminal that answers but names no sixel has none";
    EXPECT_EQ(term_plays_sound(), 0);
}

TEST_F(TermProbeTiming, KeysTypedAfterTheAnswersStayForTheScreens) {
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, XTERM_VT340.bytes, 10);
    EXPECT_EQ(term_probe(), 1);
    caller_.type("x\x1b[B");
    EXPECT_EQ(key_read_menu(), 'x');
    EXPECT_EQ(key_read_menu(), KEY_DOWN);
}

TEST_F(TermProbeTiming, AClosedLinkAsksNothingAndAssumes) {
    door_close();
    EXPECT_EQ(term_probe(), 0);
    EXPECT_EQ(caller_.clock().now_ms(), 0u);
    EXPECT_EQ(term_plays_sound(), 1);
    EXPECT_EQ(term_info().rows, 25);
}

TEST_F(TermProbeTiming, AskingTheSizeAgainTakesTheNewSize) {
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, SYNCTERM_1332.bytes);
    caller_.answer("\x1b[6n", "");  // the probe's own size query is answered with the rest
    caller_.answer("\x1b[6n", "\x1b[43;132R", 20);
    ASSERT_EQ(term_probe(), 1);
    ASSERT_EQ(term_info().rows, 24);
    EXPECT_EQ(term_ask_size(), 1);
    EXPECT_EQ(term_info().rows, 43);
    EXPECT_EQ(term_info().columns, 132);
    EXPECT_EQ(term_info().cterm_minor, 332) << "the rest stays";
}

TEST_F(TermProbeTiming, ASizeQueryNobodyAnswersKeepsTheSize) {
    EXPECT_EQ(term_ask_size(), 0);
    EXPECT_GE(caller_.clock().now_ms(), 1000u);
    EXPECT_EQ(term_info().rows, 25);
    EXPECT_EQ(term_info().columns, 80);
}

// One answer at a time, as the answers reader hands them over.
struct AnswerCase {
    const char* name;
    int kind;
    const char* params;
    int last;  // 1: the answer to the last query
    int sixel, syncterm, major, minor, rows, columns;
};

class TermAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TermAnswer, IsReadAsItsKindSays) {
    const AnswerCase& c = GetParam();
    TermInfo info = {0, 0, 0, 0, 0, 25, 80, 0};
    EXPECT_EQ(term_note_answer(c.kind, c.params, &info), c.last);
    EXPECT_EQ(info.answered, 1);
    EXPECT_EQ(info.sixel, c.sixel);
    EXPECT_EQ(info.syncterm, c.syncterm);
    EXPECT_EQ(info.cterm_major, c.major);
    EXPECT_EQ(info.cterm_minor, c.minor);
    EXPECT_EQ(info.rows, c.rows);
    EXPECT_EQ(info.columns, c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TermAnswer,
    ::testing::Values(
        AnswerCase{"Vt340Sixel", ANSWER_ATTRIBUTES, "?63;1;2;4;6", 1, 1, 0, 0, 0, 25, 80},
        AnswerCase{"Vt420NoSixel", ANSWER_ATTRIBUTES, "?64;1;2;6;9;15;16;17;18;21;22;28", 1, 0, 0, 0, 0, 25, 80},
        AnswerCase{"FourAsTheClassIsNoSixel", ANSWER_ATTRIBUTES, "?4;2", 1, 0, 0, 0, 0, 25, 80},
        AnswerCase{"FortyIsNotFour", ANSWER_ATTRIBUTES, "?65;40;14", 1, 0, 0, 0, 0, 25, 80},
        AnswerCase{"PuttyNoSixel", ANSWER_ATTRIBUTES, "?6", 1, 0, 0, 0, 0, 25, 80},
        AnswerCase{"SyncTermPixelOperations", ANSWER_SYNCTERM, "<0;1;2;3;4;5;6;7", 0, 1, 0, 0, 0, 25, 80},
        AnswerCase{"SyncTermWithoutPixels", ANSWER_SYNCTERM, "<0;1;2;3;5", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"CTermRevision", ANSWER_CTERM, "=67;84;101;114;109;1;332", 1, 0, 1, 1, 332, 25, 80},
        AnswerCase{"CTermForkWithMore", ANSWER_CTERM, "=67;84;101;114;109;1;327;5", 1, 0, 1, 1, 327, 25, 80},
        AnswerCase{"CTermWithoutRevision", ANSWER_CTERM, "=67;84;101;114;109", 1, 0, 1, 0, 0, 25, 80},
        AnswerCase{"AnotherNameIsNotCTerm", ANSWER_CTERM, "=73;99;121;84;101;114;109;1;332", 1, 0, 0, 0, 0, 25, 80},
        AnswerCase{"Size", ANSWER_CURSOR, "24;80", 0, 0, 0, 0, 0, 24, 80},
        AnswerCase{"SizeBeyondReasonIsCapped", ANSWER_CURSOR, "5000;12000", 0, 0, 0, 0, 0, 999, 999},
        AnswerCase{"CursorThatNeverMovedIsNoSize", ANSWER_CURSOR, "1;1", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"GarbledSizeIsNoSize", ANSWER_CURSOR, "24", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"StatusIsNoAttributes", ANSWER_STATUS, "0", 0, 0, 0, 0, 0, 25, 80}),
    [](const auto& test) { return std::string(test.param.name); });

// SyncTERM's answer to the FLAC query, one at a time: only the exact answer to
// what was asked counts, and it never ends a round.
struct FlacAnswerCase {
    const char* params;
    int flac;
};

const FlacAnswerCase flac_answer_cases[] = {
    {"=7;101;23;1;1", 1}, {"=7;101;23;1;0", 0}, {"=7;101;23;1;2", 0}, {"=7;101;23;2;1", 0},
    {"=7;101;22;1;1", 0}, {"=7;102;23;1;1", 0}, {"=6;101;23;1;1", 0}, {"=7;101;23;1", 0},
    {"=7;101;23;1;1;1", 0}, {"=", 0},
};

class TermFlacAnswer : public ::testing::TestWithParam<FlacAnswerCase> {};

TEST_P(TermFlacAnswer, SaysYesOnlyToTheExactAnswer) {
    TermInfo info = {0, 0, 0, 0, 0, 25, 80, 0};
    EXPECT_EQ(term_note_answer(ANSWER_SYNCTERM_QUERY, GetParam().params, &info), 0);
    EXPECT_EQ(info.flac, GetParam().flac);
    EXPECT_EQ(info.answered, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, TermFlacAnswer, ::testing::ValuesIn(flac_answer_cases),
                         [](const auto& test) {
                             std::string name;
                             for (const char* p = test.param.params; *p; ++p)
                                 name += *p >= '0' && *p <= '9' ? *p : '_';
                             return "P" + name;
                         });

// Sound plays from CTerm revision 1.327: the revision is two numbers, not a decimal
// fraction (1.40 is older than 1.327).
TEST(TermSound, FollowsTheCTermRevisionAsAPairOfNumbers) {
    struct Case {
        const char* revision;
        int sound;
    };
    constexpr Case cases[] = {{"1;326", 0}, {"1;327", 1}, {"1;332", 1}, {"1;40", 0},
                              {"1;1000", 1}, {"2;0", 1}, {"0;999", 0}};
    ScriptedCaller caller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        term_reset();
        key_reset();
        caller.answer(DEVICE_ATTRIBUTES_QUERY,
                      std::string("\x1b[<0;4c\x1b[=67;84;101;114;109;") + c.revision + "c");
        ASSERT_EQ(term_probe(), 1);
        EXPECT_EQ(term_plays_sound(), c.sound);
        caller.received();
    }
    term_reset();
}

}  // namespace
