// SPDX-License-Identifier: GPL-2.0-or-later
// SyncTERM's key press and release reports among the caller's keys: which forms
// become edges, that keys around them come out unchanged and in order however the
// bytes are split, and that a malformed report, however long, is dropped alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/keys.h"
#include "door/key_queue_fixture.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

struct Edge {
    int code;
    int down;
    bool operator==(const Edge&) const = default;
};

void PrintTo(const Edge& e, std::ostream* os) { *os << "{" << e.code << (e.down ? " down}" : " up}"); }

std::vector<Edge> take_edges() {
    std::vector<Edge> out;
    KeyEdge e;
    while (key_edge_take(&e)) out.push_back({e.code, e.down});
    return out;
}

struct ReportCase {
    const char* name;
    std::string bytes;
    std::vector<Edge> edges;
    std::vector<int> keys;
    std::string left;
};

class ReportsAmongKeys : public ::testing::TestWithParam<ReportCase> {
protected:
    void SetUp() override { key_reset(); }
    FakeClock clock_;
};

TEST_P(ReportsAmongKeys, BecomeEdgesAndTheKeysStay) {
    append(GetParam().bytes);
    EXPECT_EQ(take_edges(), GetParam().edges);
    EXPECT_EQ(poll_until_still(), GetParam().keys);
    EXPECT_EQ(queued(), GetParam().left);
    KeyAnswer answer;
    EXPECT_EQ(key_answer_take(&answer), 0) << "a report is no answer";
}

std::string codes(int count) {
    std::string out = "\x1b[=";
    for (int i = 0; i < count; ++i) out += (i ? ";" : "") + std::to_string(100 + i);
    return out + "K";
}

std::vector<Edge> pressed(int count) {
    std::vector<Edge> out;
    for (int i = 0; i < count; ++i) out.push_back({100 + i, 1});
    return out;
}

// The first cases are as SyncTERM 1.10a sent them: X held, Up and Z together, Ctrl+Q.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportsAmongKeys,
    ::testing::Values(
        ReportCase{"XHeld", "x\x1b[=45K", {{45, 1}}, {'x'}, ""},
        ReportCase{"XLetGo", "\x1b[=45k", {{45, 0}}, {}, ""},
        ReportCase{"UpAndZTogether", "\x1b[A\x1b[=103Kz\x1b[=44K\x1b[=44k\x1b[=103k",
                   {{103, 1}, {44, 1}, {44, 0}, {103, 0}}, {KEY_UP, 'z'}, ""},
        ReportCase{"CtrlQ", "\x1b[=29K\x11\x1b[=16K\x1b[=16k\x1b[=29k", {{29, 1}, {16, 1}, {16, 0}, {29, 0}},
                   {KEY_CTRL_Q}, ""},
        ReportCase{"SeveralCodesInOrder", "\x1b[=105;17;57K\x1b[=57;105k",
                   {{105, 1}, {17, 1}, {57, 1}, {57, 0}, {105, 0}}, {}, ""},
        ReportCase{"PressAndReleaseInOneRead", "x\x1b[=45K\x1b[=45kx", {{45, 1}, {45, 0}}, {'x', 'x'}, ""},
        ReportCase{"LowestAndHighestCodes", "\x1b[=0;1023k", {{0, 0}, {1023, 0}}, {}, ""},
        ReportCase{"LeadingZeros", "\x1b[=0045K", {{45, 1}}, {}, ""},
        ReportCase{"MostCodesOneReportHolds", codes(KEY_EDGE_CODES_MAX), pressed(KEY_EDGE_CODES_MAX), {}, ""},
        ReportCase{"UnfinishedWaitsAtTheFront", "\x1b[=45;10", {}, {}, "\x1b[=45;10"},
        ReportCase{"UnfinishedBehindKeys", "wd\x1b[=3", {}, {'w', 'd'}, "\x1b[=3"},
        // The keys SyncTERM sends that look most like a report still are keys.
        ReportCase{"EndKeyIsNoReport", "\x1b[K", {}, {KEY_END}, ""},
        // Malformed: dropped whole, the keys around them come out.
        ReportCase{"NoNumber", "a\x1b[=Kb\x1b[=kc", {}, {'a', 'b', 'c'}, ""},
        ReportCase{"EmptyCodes", "\x1b[=;45K\x1b[=45;K\x1b[=45;;44Kd", {}, {'d'}, ""},
        ReportCase{"CodeOf1024", "\x1b[=1024Ke", {}, {'e'}, ""},
        ReportCase{"CodeTooBigForAnInt", "\x1b[=45;99999999999999999999Kf", {}, {'f'}, ""},
        ReportCase{"TooManyCodes", codes(KEY_EDGE_CODES_MAX + 1) + "g", {}, {'g'}, ""},
        ReportCase{"OtherParameterBytes", "\x1b[=4:5K\x1b[=45?K\x1b[==45Kh", {}, {'h'}, ""},
        ReportCase{"WithAnIntermediate", "\x1b[=45 Ki", {}, {'i'}, ""},
        ReportCase{"NoEqualsSign", "\x1b[45Kj", {}, {'j'}, ""},
        ReportCase{"CutOffByAKey", "\x1b[=45\rz", {}, {KEY_ENTER, 'z'}, ""},
        ReportCase{"CutOffByCtrlQ", "\x1b[=4\x11", {}, {KEY_CTRL_Q}, ""},
        ReportCase{"CutOffByTheNextReport", "\x1b[=45\x1b[=44Kz", {{44, 1}}, {'z'}, ""},
        ReportCase{"CutOffByAnArrow", "\x1b[=45;\x1b[Dx", {}, {KEY_LEFT, 'x'}, ""},
        ReportCase{"CutOffByAnEsc", "\x1b[=45\x1b", {}, {}, "\x1b"}),
    [](const auto& test) { return std::string(test.param.name); });

// Reports, keys, an answer and an Esc pair, as one stream.
const std::string PLAY = "x\x1b[=45K\x1b[A\x1b[=103;44K\x1b[0nz\x1b[=44;103k\x1b[=45k\r\x1b[=28K\x1b\x1b";
const std::vector<Edge> PLAY_EDGES = {{45, 1}, {103, 1}, {44, 1}, {44, 0}, {103, 0}, {45, 0}, {28, 1}};
const std::vector<int> PLAY_KEYS = {'x', KEY_UP, 'z', KEY_ENTER, KEY_ESC};

class SplitReports : public ::testing::Test {
protected:
    void SetUp() override { key_reset(); }
    FakeClock clock_;
};

TEST_F(SplitReports, SplitAtAnyByteGivesTheSameKeysAndEdges) {
    for (size_t cut = 1; cut < PLAY.size(); ++cut) {
        SCOPED_TRACE(cut);
        key_reset();
        append(PLAY.substr(0, cut));
        std::vector<int> keys = poll_until_still();
        append(PLAY.substr(cut));
        const std::vector<int> rest = poll_until_still();
        keys.insert(keys.end(), rest.begin(), rest.end());
        EXPECT_EQ(take_edges(), PLAY_EDGES);
        EXPECT_EQ(keys, PLAY_KEYS);
        EXPECT_EQ(queued(), "\x1b") << "the second Esc waits";
    }
}

TEST_F(SplitReports, ByteByByteWithPollsBetweenGivesTheSameKeysAndEdges) {
    std::vector<int> keys;
    for (char c : PLAY) {
        append(std::string(1, c));
        const std::vector<int> got = poll_until_still();
        keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(take_edges(), PLAY_EDGES);
    EXPECT_EQ(keys, PLAY_KEYS);
}

// As key_pump feeds the queue: only what fits, decoding between.
std::vector<int> feed_as_the_link_does(const std::string& bytes) {
    std::vector<int> keys;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t room = static_cast<size_t>(KEY_QUEUE_SIZE - key_queue_length());
        const size_t n = std::min<size_t>({room, 64, bytes.size() - at});
        append(bytes.substr(at, n));
        at += n;
        const std::vector<int> got = poll_until_still();
        keys.insert(keys.end(), got.begin(), got.end());
    }
    return keys;
}

// Longer than the queue: given up as it fills it, and its rest is no keys either.
TEST_F(SplitReports, HundredsOfCodesAreDroppedAndTheKeysAroundThemStay) {
    for (const char* final_byte : {"K", "k"}) {
        SCOPED_TRACE(final_byte);
        key_reset();
        std::string report = "\x1b[=";
        for (int i = 0; i < 300; ++i) report += (i ? ";" : "") + std::to_string(30 + i % 20);
        const std::vector<int> keys = feed_as_the_link_does("a" + report + final_byte + "b\x1b[=45K c");
        EXPECT_EQ(keys, (std::vector<int>{'a', 'b', ' ', 'c'}));
        EXPECT_EQ(take_edges(), (std::vector<Edge>{{45, 1}}));
        EXPECT_EQ(queued(), "");
    }
}

TEST_F(SplitReports, AGivenUpSequenceOfOtherBytesLeavesTheKeysAfterIt) {
    // Not report-shaped: its rest comes out as before, so nothing typed is lost.
    const std::string garbage = "\x1b[=" + std::string(300, '1') + "?1" + "x";
    const std::vector<int> keys = feed_as_the_link_does(garbage);
    EXPECT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), 'x');
    EXPECT_EQ(take_edges(), std::vector<Edge>{});
}

TEST_F(SplitReports, MoreEdgesThanTheQueueHoldsDropTheOldest) {
    for (int i = 0; i < KEY_EDGE_QUEUE_SIZE + 3; ++i) append("\x1b[=" + std::to_string(i) + "K");
    const std::vector<Edge> edges = take_edges();
    ASSERT_EQ(edges.size(), static_cast<size_t>(KEY_EDGE_QUEUE_SIZE));
    EXPECT_EQ(edges.front(), (Edge{3, 1}));
    EXPECT_EQ(edges.back(), (Edge{KEY_EDGE_QUEUE_SIZE + 2, 1}));
    append("\x1b[=7k");
    EXPECT_EQ(take_edges(), (std::vector<Edge>{{7, 0}})) << "the queue works on after overflowing";
}

TEST_F(SplitReports, AFreshStartForgetsWaitingEdges) {
    append("\x1b[=45K");
    key_reset();
    EXPECT_EQ(take_edges(), std::vector<Edge>{});
}

}  // namespace
