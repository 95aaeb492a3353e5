// SPDX-License-Identifier: GPL-2.0-or-later
// The run log and the exit trace: their line formats, CR LF ends, appending, and
// lines that are dropped when a log cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/log.h"
#include "support/test_support.h"
#include "support/text_match.h"

namespace {

struct LogCase {
    const char* name;
    void (*write)();
    const char* file;
    const char* line;  // the whole file after one write; '#' is any digit
};

const LogCase kLogCases[] = {
    {"RunLogLine", [] { log_printf("Tolvane v0.10 configurable start"); }, "tolvane.log",
     "##:##:## Tolvane v0.10 configurable start\r\n"},
    {"RunLogFormatsArguments", [] { log_printf("%s %d%%", "n", 7); }, "tolvane.log",
     "##:##:## n 7%\r\n"},
    {"ExitTraceLine", [] { exit_trace("door: door_close begin"); }, "tolvane-exit.log",
     "##:##:##.### door: door_close begin\r\n"},
    {"ExitTraceTakesTextAsIs", [] { exit_trace("play: 100% done"); }, "tolvane-exit.log",
     "##:##:##.### play: 100% done\r\n"},
};

class LogFormat : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogFormat, WritesOneTimeStampedLineEndingInCrLf) {
    TempDir dir(true);
    GetParam().write();
    log_close();
    std::string text = dir.read(GetParam().file);
    EXPECT_TRUE(text_matches(text, GetParam().line)) << text;
    // The clock's fields stay in their ranges.
    ASSERT_GE(text.size(), 8u);
    EXPECT_LT(std::stoi(text.substr(0, 2)), 24);
    EXPECT_LT(std::stoi(text.substr(3, 2)), 60);
    EXPECT_LT(std::stoi(text.substr(6, 2)), 61);
}

INSTANTIATE_TEST_SUITE_P(Table, LogFormat, ::testing::ValuesIn(kLogCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Logs, AppendToWhatEarlierRunsLeft) {
    TempDir dir(true);
    dir.write("tolvane.log", "old run\r\n");
    dir.write("tolvane-exit.log", "old trace\r\n");
    log_open();
    log_printf("one");
    log_close();
    log_printf("two");
    log_close();
    exit_trace("a");
    exit_trace("b");
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), "old run\r\n##:##:## one\r\n##:##:## two\r\n"))
        << dir.read("tolvane.log");
    EXPECT_TRUE(text_matches(dir.read("tolvane-exit.log"), "old trace\r\n##:##:##.### a\r\n##:##:##.### b\r\n"))
        << dir.read("tolvane-exit.log");
}

TEST(Logs, RunLogReachesTheFileBeforeItIsClosed) {
    TempDir dir(true);
    log_printf("flushed");
    EXPECT_NE(dir.read("tolvane.log").find("flushed\r\n"), std::string::npos);
    log_close();
}

TEST(Logs, LinesThatCannotBeWrittenAreDropped) {
    TempDir dir(true);
    std::filesystem::create_directory(dir.file("tolvane.log"));
    std::filesystem::create_directory(dir.file("tolvane-exit.log"));
    log_open();
    log_printf("lost");
    exit_trace("lost");
    log_close();
    std::filesystem::remove(dir.file("tolvane.log"));
    log_printf("found");
    log_close();
    EXPECT_TRUE(text_matches(dir.read("tolvane.log"), "##:##:## found\r\n")) << dir.read("tolvane.log");
}

}  // namespace
