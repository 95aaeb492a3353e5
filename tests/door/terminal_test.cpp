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

const std::string QUERIES = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u\x1b[16t\x1b[14t\x1b[<c\x1b[c";
// The second round, asked of a SyncTERM of CTerm 1.329 or later once its revision is
// known: its cell size and JPEG XL, from 1.331 FLAC too, closed by device attributes again.
const std::string JXL_QUERIES = "\x1b[=3n\x1b_SyncTERM:Q;JXL\x1b\\";
const std::string FLAC_QUERY = "\x1b_SyncTERM:Q;libsndfileFormat;23;1\x1b\\";
const std::string JXL_ROUND = JXL_QUERIES + DEVICE_ATTRIBUTES_QUERY;
const std::string JXL_FLAC_ROUND = JXL_QUERIES + FLAC_QUERY + DEVICE_ATTRIBUTES_QUERY;

struct ProbeCase {
    TerminalAnswers terminal;
    int answered, sixel, syncterm, major, minor, rows, columns, sound;
    int jxl = -1, cell_width = 0, cell_height = 0;
    std::string second = "";  // the second round's queries; empty: none asked
    uint64_t rounds = 1;  // answer round trips before the probe ends; 0: it waits out its second
};

// A SyncTERM of the given revision: size, capabilities and CTerm's device
// attributes; to a second round, its device attributes alone.
TerminalAnswers syncterm(const char* name, const std::string& revision) {
    return {name, "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c" + cterm_attributes(revision), cterm_attributes(revision)};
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
    answer_as(caller_, c.terminal, DELAY_MS);
    EXPECT_EQ(term_probe(), c.answered);
    const uint64_t ended = caller_.clock().now_ms();
    EXPECT_EQ(caller_.received(), QUERIES + c.second);
    const TermInfo& t = term_info();
    EXPECT_EQ(t.answered, c.answered);
    EXPECT_EQ(t.sixel, c.sixel);
    EXPECT_EQ(t.syncterm, c.syncterm);
    EXPECT_EQ(t.cterm_major, c.major);
    EXPECT_EQ(t.cterm_minor, c.minor);
    EXPECT_EQ(t.rows, c.rows);
    EXPECT_EQ(t.columns, c.columns);
    EXPECT_EQ(term_plays_sound(), c.sound);
    EXPECT_EQ(t.jxl, c.jxl);
    EXPECT_EQ(t.cell_width, c.cell_width);
    EXPECT_EQ(t.cell_height, c.cell_height);
    if (c.rounds > 0) {
        // Done as soon as the last answer came, with no wait for the answers a
        // terminal does not give (xterm and mlterm ignore SyncTERM's query).
        EXPECT_GE(ended, c.rounds * DELAY_MS);
        EXPECT_LE(ended, c.rounds * DELAY_MS + 10);
    } else {
        EXPECT_GE(ended, 1000u);
        EXPECT_LE(ended, 1010u);
    }
    EXPECT_EQ(key_queue_length(), 0) << "no answer is left for the keys";
}

INSTANTIATE_TEST_SUITE_P(Terminals, TermProbe,
                         ::testing::Values(
                             ProbeCase{SYNCTERM_1332, 1, 1, 1, 1, 332, 24, 80, 1, 0, 8, 16, JXL_FLAC_ROUND, 2},
                             ProbeCase{SYNCTERM_110_JXL, 1, 1, 1, 1, 329, 24, 80, 1, 1, 8, 16, JXL_ROUND, 2},
                             ProbeCase{SYNCTERM_110_JXL_9X14, 1, 1, 1, 1, 329, 25, 80, 1, 1, 9, 14, JXL_ROUND, 2},
                             // Still within the one second from the first query.
                             ProbeCase{SYNCTERM_110_MUTE, 1, 1, 1, 1, 329, 24, 80, 1, -1, 0, 0, JXL_ROUND, 0},
                             // Answers nothing but device attributes in the second round.
                             ProbeCase{syncterm("SyncTERM_1_330", "1;330"), 1, 1, 1, 1, 330, 24, 80, 1, -1, 0, 0,
                                       JXL_ROUND, 2},
                             ProbeCase{SYNCTERM_1326, 1, 1, 1, 1, 326, 24, 80, 0},
                             ProbeCase{SYNCTERM_OLD, 1, 0, 1, 1, 198, 25, 80, 0},
                             ProbeCase{XTERM_VT340, 1, 1, 0, 0, 0, 25, 80, 0},
                             ProbeCase{XTERM_PLAIN, 1, 0, 0, 0, 0, 24, 80, 0},
                             ProbeCase{MLTERM, 1, 1, 0, 0, 0, 25, 80, 0},
                             ProbeCase{XTERM_CELLS, 1, 1, 0, 0, 0, 25, 80, 0, -1, 10, 20},
                             ProbeCase{XTERM_JS, 1, 1, 0, 0, 0, 25, 80, 0, -1, 9, 18},
                             ProbeCase{AREA_ONLY, 1, 1, 0, 0, 0, 24, 80, 0, -1, 12, 24},
                             ProbeCase{CELL_THEN_OTHER_AREA, 1, 1, 0, 0, 0, 25, 80, 0, -1, 7, 14},
                             ProbeCase{AREA_THEN_OTHER_CELL, 1, 1, 0, 0, 0, 25, 80, 0, -1, 7, 17},
                             ProbeCase{ABSURD_CELL_SANE_AREA, 1, 1, 0, 0, 0, 25, 80, 0, -1, 8, 16},
                             ProbeCase{ABSURD_BOTH, 1, 1, 0, 0, 0, 25, 80, 0},
                             ProbeCase{GARBLED_WINDOW_REPORTS, 1, 1, 0, 0, 0, 25, 80, 0},
                             // SyncTERM's own cell size stands over a window report's.
                             ProbeCase{SYNCTERM_110_JXL_WINDOW, 1, 1, 1, 1, 329, 24, 80, 1, 1, 8, 16, JXL_ROUND, 2},
                             // Nothing heard: the terminal the door always assumed.
                             ProbeCase{SILENT, 0, 1, 0, 0, 0, 25, 80, 1, -1, 0, 0, "", 0}),
                         [](const auto& test) { return std::string(test.param.terminal.name); });

// What the second round learns of a SyncTERM that can answer APC queries, and
// what it leaves to one that cannot.
struct FlacProbeCase {
    const char* name;
    const char* revision;
    const char* reply;          // to the FLAC query; empty: none
    const std::string* second;  // the second round's queries; nullptr: no second round
    int flac, inline_load;
};

const FlacProbeCase flac_probe_cases[] = {
    {"Yes", "1;332", "\x1b[=7;101;23;1;1n", &JXL_FLAC_ROUND, 1, 1},
    {"No", "1;332", "\x1b[=7;101;23;1;0n", &JXL_FLAC_ROUND, 0, 1},
    {"FirstToBeAsked", "1;331", "\x1b[=7;101;23;1;1n", &JXL_FLAC_ROUND, 1, 1},
    {"NoAnswerButDeviceAttributes", "1;331", "", &JXL_FLAC_ROUND, 0, 1},
    {"AnswerAboutAnotherFormat", "1;340", "\x1b[=7;101;23;2;1n", &JXL_FLAC_ROUND, 0, 1},
    {"TooOldToBeAsked", "1;330", "", &JXL_ROUND, 0, 1},
    {"FirstToLoadInline", "1;329", "", &JXL_ROUND, 0, 1},
    {"TooOldToLoadInline", "1;328", "", nullptr, 0, 0},
    {"NextMajor", "2;0", "\x1b[=7;101;23;1;1n", &JXL_FLAC_ROUND, 1, 1},
};

class TermFlacProbe : public TermProbeTiming, public ::testing::WithParamInterface<FlacProbeCase> {};

TEST_P(TermFlacProbe, AsksANewEnoughSyncTermAndStopsAtDeviceAttributes) {
    const FlacProbeCase& c = GetParam();
    constexpr uint64_t DELAY_MS = 40;
    const std::string attributes = cterm_attributes(c.revision);
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, syncterm(c.name, c.revision).bytes, DELAY_MS);
    // A terminal answers in the order it was asked: the FLAC answer comes first.
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, attributes, DELAY_MS + 1);
    if (*c.reply) caller_.answer(FLAC_QUERY, c.reply, DELAY_MS);
    EXPECT_EQ(term_probe(), 1);
    const uint64_t ended = caller_.clock().now_ms();
    EXPECT_EQ(caller_.received(), c.second ? QUERIES + *c.second : QUERIES);
    EXPECT_EQ(term_reads_flac(), c.flac);
    EXPECT_EQ(term_loads_inline(), c.inline_load);
    EXPECT_EQ(term_plays_sound(), 1);
    const uint64_t rounds = c.second ? 2 : 1;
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

TEST_F(TermProbeTiming, TheJpegXlQueryWaitsOnlyWhatIsLeftOfTheSecond) {
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, SYNCTERM_110_MUTE.bytes, 900);
    EXPECT_EQ(term_probe(), 1);
    EXPECT_GE(caller_.clock().now_ms(), 1000u);
    EXPECT_LE(caller_.clock().now_ms(), 1010u);
    EXPECT_EQ(caller_.received(), QUERIES + JXL_ROUND);
    EXPECT_EQ(term_info().cterm_minor, 329) << "what the first answers said stays";
    EXPECT_EQ(term_info().jxl, -1);
}

TEST_F(TermProbeTiming, KeysTypedWhileWaitingForTheSecondRoundAreThrownAway) {
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, SYNCTERM_110_JXL.bytes, 10);
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, "ab\x1b[=3;16;8nc\x1b[=1;1-nd" + cterm_attributes("1;329"), 10);
    EXPECT_EQ(term_probe(), 1);
    EXPECT_EQ(term_info().jxl, 1);
    EXPECT_EQ(term_info().cell_width, 8);
    EXPECT_EQ(key_queue_length(), 0);
}

// Answers that come early, with the first round's, count as well as in their own
// round: the second round, asked all the same, is closed by device attributes alone.
TEST_F(TermProbeTiming, SecondRoundAnswersThatCameEarlyAreKept) {
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, SYNCTERM_110_JXL.bytes + SYNCTERM_110_JXL.second, 10);
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, cterm_attributes("1;329"), 10);
    EXPECT_EQ(term_probe(), 1);
    EXPECT_EQ(caller_.received(), QUERIES + JXL_ROUND);
    EXPECT_EQ(term_info().jxl, 1);
    EXPECT_EQ(term_info().cell_height, 16);
    EXPECT_LE(caller_.clock().now_ms(), 30u);
    EXPECT_EQ(key_queue_length(), 0);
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
    answer_as(caller_, SYNCTERM_1332);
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
    int jxl = -1, cell_width = 0, cell_height = 0;
    int flac = 0;
};

class TermAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TermAnswer, IsReadAsItsKindSays) {
    const AnswerCase& c = GetParam();
    TermInfo info = {0, 0, 0, 0, 0, 25, 80, 0, -1, 0, 0};
    EXPECT_EQ(term_note_answer(c.kind, c.params, &info), c.last);
    EXPECT_EQ(info.answered, 1);
    EXPECT_EQ(info.sixel, c.sixel);
    EXPECT_EQ(info.syncterm, c.syncterm);
    EXPECT_EQ(info.cterm_major, c.major);
    EXPECT_EQ(info.cterm_minor, c.minor);
    EXPECT_EQ(info.rows, c.rows);
    EXPECT_EQ(info.columns, c.columns);
    EXPECT_EQ(info.jxl, c.jxl);
    EXPECT_EQ(info.cell_width, c.cell_width);
    EXPECT_EQ(info.cell_height, c.cell_height);
    EXPECT_EQ(info.flac, c.flac);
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
        AnswerCase{"StatusIsNoAttributes", ANSWER_STATUS, "0", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"DrawsJxl", ANSWER_CTERM_APC, "=1;1", 0, 0, 0, 0, 0, 25, 80, 1},
        AnswerCase{"CannotDrawJxl", ANSWER_CTERM_APC, "=1;0", 0, 0, 0, 0, 0, 25, 80, 0},
        AnswerCase{"JxlAnswerOfNeitherIsNone", ANSWER_CTERM_APC, "=1;2", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"AnotherQuerysAnswerIsNoJxl", ANSWER_CTERM_APC, "=2;1", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"JxlAnswerWithoutResult", ANSWER_CTERM_APC, "=1", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"CellSize", ANSWER_SYNCTERM_QUERY, "=3;16;8", 0, 0, 0, 0, 0, 25, 80, -1, 8, 16},
        AnswerCase{"CellSizeIsHeightThenWidth", ANSWER_SYNCTERM_QUERY, "=3;14;9", 0, 0, 0, 0, 0, 25, 80, -1, 9, 14},
        AnswerCase{"CellOfNoPixelsIsNoSize", ANSWER_SYNCTERM_QUERY, "=3;0;8", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"CellBeyondReasonIsNoSize", ANSWER_SYNCTERM_QUERY, "=3;16;65", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"FontStateIsNoCellSize", ANSWER_SYNCTERM_QUERY, "=1;43;99;0;0;0;0", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"CellSizeCutShortIsNoSize", ANSWER_SYNCTERM_QUERY, "=3;16", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"CellOfThreePixelsIsNoSize", ANSWER_SYNCTERM_QUERY, "=3;16;3", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"WindowCellSize", ANSWER_WINDOW, "6;24;12", 0, 0, 0, 0, 0, 25, 80, -1, 12, 24},
        AnswerCase{"WindowCellOfFourPixels", ANSWER_WINDOW, "6;4;4", 0, 0, 0, 0, 0, 25, 80, -1, 4, 4},
        AnswerCase{"WindowCellOf64Pixels", ANSWER_WINDOW, "6;64;64", 0, 0, 0, 0, 0, 25, 80, -1, 64, 64},
        AnswerCase{"WindowCellOfThreePixelsIsNone", ANSWER_WINDOW, "6;16;3", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"WindowCellOf65PixelsIsNone", ANSWER_WINDOW, "6;65;8", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"WindowCellBeyondNumbersIsNone", ANSWER_WINDOW, "6;999999;8", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"WindowCellCutShortIsNone", ANSWER_WINDOW, "6;16", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"WindowCellWithMoreIsNone", ANSWER_WINDOW, "6;16;8;1", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"TextAreaOverTheScreen", ANSWER_WINDOW, "4;400;640", 0, 0, 0, 0, 0, 25, 80, -1, 8, 16},
        // Rounded down: the area may hold a border's pixels that no cell has.
        AnswerCase{"TextAreaWithSpareRoundsDown", ANSWER_WINDOW, "4;460;733", 0, 0, 0, 0, 0, 25, 80, -1, 9, 18},
        AnswerCase{"TextAreaOfTinyCellsIsNone", ANSWER_WINDOW, "4;75;240", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"TextAreaOfHugeCellsIsNone", ANSWER_WINDOW, "4;2000;8000", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"EmptyTextAreaIsNone", ANSWER_WINDOW, "4;0;0", 0, 0, 0, 0, 0, 25, 80},
        AnswerCase{"OtherWindowReportIsNoCell", ANSWER_WINDOW, "8;25;80", 0, 0, 0, 0, 0, 25, 80},
        // The cell size and the FLAC answer share their form and are told apart by their first number.
        AnswerCase{"FlacAnswerIsNoCellSize", ANSWER_SYNCTERM_QUERY, "=7;101;23;1;1", 0, 0, 0, 0, 0, 25, 80, -1, 0, 0,
                   1},
        AnswerCase{"CellSizeInTheFlacAnswersFormIsNeither", ANSWER_SYNCTERM_QUERY, "=3;101;23;1;1", 0, 0, 0, 0, 0, 25,
                   80}),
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
    TermInfo info = {0, 0, 0, 0, 0, 25, 80, 0, -1, 0, 0};
    EXPECT_EQ(term_note_answer(ANSWER_SYNCTERM_QUERY, GetParam().params, &info), 0);
    EXPECT_EQ(info.flac, GetParam().flac);
    EXPECT_EQ(info.answered, 1);
    EXPECT_EQ(info.cell_width, 0) << "a FLAC answer is no cell size";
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

// JPEG XL is asked about from CTerm revision 1.329 (SyncTERM 1.10), compared as
// a pair of numbers like the sound's revision; never of a terminal that is no SyncTERM.
TEST(TermJxl, IsAskedOfSyncTermFromCTermRevision1329) {
    struct Case {
        std::string attributes;
        bool asked;
    };
    const std::string cterm = "\x1b[<0;4c\x1b[=67;84;101;114;109;";
    const Case cases[] = {{cterm + "1;328c", false}, {cterm + "1;329c", true}, {cterm + "1;40c", false},
                          {cterm + "1;1000c", true}, {cterm + "2;0c", true}, {cterm + "0;999c", false},
                          {"\x1b[?63;1;2;4c", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        term_reset();
        key_reset();
        ScriptedCaller caller;
        caller.answer(DEVICE_ATTRIBUTES_QUERY, c.attributes);
        // Its answer, then its device attributes (the last sequence) again, to the second round.
        caller.answer(DEVICE_ATTRIBUTES_QUERY, "\x1b[=1;1-n" + c.attributes.substr(c.attributes.rfind("\x1b[")));
        ASSERT_EQ(term_probe(), 1);
        EXPECT_EQ(caller.received().find(JXL_QUERY) != std::string::npos, c.asked);
        EXPECT_EQ(term_info().jxl, c.asked ? 1 : -1);
        EXPECT_EQ(term_may_draw_jxl(term_info()), c.asked ? 1 : 0);
    }
    term_reset();
}

// Key press and release reports are SyncTERM's 8 in its own attributes, after
// its leading 0; a probe of any other terminal, or of none, leaves them off.
TEST(TermKeyReports, AreOnlyWhereSyncTermLists8) {
    struct Case {
        std::string attributes;
        int reports;
    };
    const std::string cterm = "\x1b[=67;84;101;114;109;1;332c";
    const Case cases[] = {{"\x1b[<0;1;2;3;4;5;6;7;8c" + cterm, 1},  // SyncTERM 1.10a
                          {"\x1b[<0;8c" + cterm, 1},
                          {"\x1b[<0;1;2;3;4;5;6;7c" + cterm, 0},
                          {"\x1b[<8c" + cterm, 0},  // the 0 of the answer's form, not a capability
                          {"\x1b[<0;18;80c" + cterm, 0},
                          {"\x1b[?63;1;2;4;8c", 0},  // a VT terminal's 8 is something else
                          {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        term_reset();
        key_reset();
        ScriptedCaller caller;
        if (!c.attributes.empty()) caller.answer(DEVICE_ATTRIBUTES_QUERY, c.attributes);
        caller.answer(DEVICE_ATTRIBUTES_QUERY, cterm);  // to a second round
        term_probe();
        EXPECT_EQ(term_reports_keys(), c.reports);
        EXPECT_EQ(term_info().key_reports, c.reports);
    }
    term_reset();
    EXPECT_EQ(term_reports_keys(), 0) << "the assumed terminal reports no keys";
}

}  // namespace
