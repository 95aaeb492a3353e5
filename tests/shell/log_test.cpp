// The run log and the exit trace: their line formats, CR LF ends, appending, and
// lines that are dropped when a log cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "shell/log.h"
#include "support/test_support.h"

namespace {

struct LogCase {
    const char* name;
    void (*write)();
    const char* file;
    const char* line;  // the whole file after one write, as a regular expression
};

const LogCase kLogCases[] = {
    {"RunLogLine", [] { log_printf("Tolvane v0.10 configurable start"); }, "tolvane.log",
     R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9] Tolvane v0\.10 configurable start\r\n)"},
    {"RunLogFormatsArguments", [] { log_printf("%s %d%%", "n", 7); }, "tolvane.log",
     R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9] n 7%\r\n)"},
    {"ExitTraceLine", [] { exit_trace("door: door_close begin"); }, "tolvane-exit.log",
     R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3} door: door_close begin\r\n)"},
    {"ExitTraceTakesTextAsIs", [] { exit_trace("play: 100% done"); }, "tolvane-exit.log",
     R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3} play: 100% done\r\n)"},
};

class LogFormat : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogFormat, WritesOneTimeStampedLineEndingInCrLf) {
    TempDir dir(true);
    GetParam().write();
    log_close();
    EXPECT_TRUE(std::regex_match(dir.read(GetParam().file), std::regex(GetParam().line)))
        << dir.read(GetParam().file);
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
    std::regex run(R"(old run\r\n\d\d:\d\d:\d\d one\r\n\d\d:\d\d:\d\d two\r\n)");
    std::regex trace(R"(old trace\r\n\d\d:\d\d:\d\d\.\d{3} a\r\n\d\d:\d\d:\d\d\.\d{3} b\r\n)");
    EXPECT_TRUE(std::regex_match(dir.read("tolvane.log"), run)) << dir.read("tolvane.log");
    EXPECT_TRUE(std::regex_match(dir.read("tolvane-exit.log"), trace)) << dir.read("tolvane-exit.log");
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
    EXPECT_TRUE(std::regex_match(dir.read("tolvane.log"), std::regex(R"(\d\d:\d\d:\d\d found\r\n)")));
}

}  // namespace
