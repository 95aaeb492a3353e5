// SPDX-License-Identifier: GPL-2.0-or-later
// The telnet reader and writer: every case is decoded whole, split in two at
// every position and in three at every pair of positions, as the bytes may
// arrive in any number of reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/telnet.h"

namespace {

using namespace std::string_literals;

struct TelnetCase {
    const char* name;
    std::string received;
    std::string keys;  // what the reader leaves
};

const std::vector<TelnetCase> kTelnetCases = {
    {"PlainBytesPass", "abc\x1b[A", "abc\x1b[A"},
    {"IacIacIsOneFF", "a\xFF\xFF" "b", "a\xFF" "b"},
    {"TwoIacIacInARow", "\xFF\xFF\xFF\xFF", "\xFF\xFF"},
    {"NopRemoved", "a\xFF\xF1" "b", "ab"},
    {"AreYouThereRemoved", "\xFF\xF6" "x", "x"},
    {"WillWontDoDontRemoved", "\xFF\xFB\x01" "a\xFF\xFC\x03" "b\xFF\xFD\x1F" "c\xFF\xFE\x18" "d", "abcd"},
    {"OptionByteFFIsNoData", "\xFF\xFB\xFF" "a", "a"},
    {"NawsRemoved", "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0" "k"s, "k"},
    {"NawsWithFFInItsPayload", "x\xFF\xFA\x1F\x00\xFF\xFF\x00\x19\xFF\xF0" "y"s, "xy"},
    {"TerminalTypeAnswerRemoved", "\xFF\xFA\x18\x00" "ANSI\xFF\xF0" "q"s, "q"},
    {"CrNulIsOneEnter", "\r\0a"s, "\ra"},
    {"CrLfIsOneEnter", "\r\na", "\ra"},
    {"CrCrLfIsTwoEnters", "\r\r\n", "\r\r"},
    {"LoneCrStays", "\ra", "\ra"},
    {"LfAloneStays", "\na", "\na"},
    {"NulAloneStays", "a\0b"s, "a\0b"s},
    {"CrThenCommandThenLf", "\r\xFF\xF1\n", "\r\n"},
    {"KeysBetweenCommands", "\xFF\xFD\x01\x1b[D\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0\x11"s, "\x1b[D\x11"},
};

std::string decode_pieces(const std::string& in, const std::vector<size_t>& cuts) {
    TelnetReader reader;
    std::string out;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    for (size_t to : ends) {
        std::string piece = in.substr(from, to - from);
        int n = telnet_decode(&reader, reinterpret_cast<unsigned char*>(piece.data()), static_cast<int>(piece.size()));
        EXPECT_LE(n, static_cast<int>(piece.size()));
        out.append(piece.data(), static_cast<size_t>(n));
        from = to;
    }
    return out;
}

class TelnetReading : public ::testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetReading, LeavesTheKeysHoweverTheBytesAreSplit) {
    const TelnetCase& c = GetParam();
    EXPECT_EQ(decode_pieces(c.received, {}), c.keys);
    for (size_t i = 0; i <= c.received.size(); ++i) {
        EXPECT_EQ(decode_pieces(c.received, {i}), c.keys) << "cut at " << i;
        for (size_t j = i; j <= c.received.size(); ++j)
            EXPECT_EQ(decode_pieces(c.received, {i, j}), c.keys) << "cut at " << i << " and " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TelnetReading, ::testing::ValuesIn(kTelnetCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(TelnetWriting, DoublesEveryFFAndStopsWhereThePieceIsFull) {
    const std::string data = "a\xFF" "b\xFF\xFF";
    unsigned char out[16];
    size_t written = 0;
    EXPECT_EQ(telnet_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out,
                            &written),
              data.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF");
    // Room for three bytes: "a" fits, the doubled FF fits, "b" no longer does.
    EXPECT_EQ(telnet_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, 3, &written), 2u);
    EXPECT_EQ(written, 3u);
    // An FF never goes out half: with one place left it waits for the next piece.
    EXPECT_EQ(telnet_encode(reinterpret_cast<const unsigned char*>(data.data()) + 1, 1, out, 1, &written), 0u);
    EXPECT_EQ(written, 0u);
}

}  // namespace
