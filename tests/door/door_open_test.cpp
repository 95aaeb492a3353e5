// Reading DOOR32.SYS: where the file is found, how its lines are cut and trimmed,
// which handle and name come out of it, and drop files that are plain garbage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "support/test_support.h"

namespace {

// What the link looks like after door_open.
enum class Link {
    Works,     // bytes sent reach the caller's end of the loopback pair
    Via1234,   // the handle read is 1234, a second number for the same connection
    NoSocket,  // the handle is 0, no socket: the open succeeds, the first send fails
    Closed,    // door_open refused
};

// Where the drop file sits and what door_open is given.
enum class Where { File, Dir, DirSlash, DirLowerCase, Dir249Slash, Dir251Slash };

struct DropCase {
    const char* name;
    std::function<std::string(int fd)> content;
    Where where;
    int opened;
    std::string user;
    Link link;
};

std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& l : all) text += l + "\r\n";
    return text;
}

// A DOOR32.SYS as BBSes write it, with the given line 2 and line 7.
std::string drop(const std::string& handle, const std::string& alias) {
    return lines({"2", handle, "115200", "Test BBS", "7", "Real Name", alias, "100", "60", "1", "3"});
}

const std::vector<DropCase> kDropCases = {
    {"AnyFileName", [](int fd) { return drop(std::to_string(fd), "Ada"); }, Where::File, 1, "Ada", Link::Works},
    {"DirectoryWithoutSeparator", [](int fd) { return drop(std::to_string(fd), "Ada"); }, Where::Dir, 1, "Ada",
     Link::Works},
    {"DirectoryWithSeparator", [](int fd) { return drop(std::to_string(fd), "Ada"); }, Where::DirSlash, 1, "Ada",
     Link::Works},
    {"LowerCaseNameInDirectory", [](int fd) { return drop(std::to_string(fd), "Ada"); }, Where::DirLowerCase, 1,
     "Ada", Link::Works},
    // 249 characters and "DOOR32.SYS" fill the 259 the path buffer holds, which
    // only works when no second separator is added.
    {"SeparatorNotDoubledAtTheBufferLimit", [](int fd) { return drop(std::to_string(fd), "Ada"); },
     Where::Dir249Slash, 1, "Ada", Link::Works},
    {"PathCutAt259Characters", [](int fd) { return drop(std::to_string(fd), "Ada"); }, Where::Dir251Slash, 0,
     "Player", Link::Closed},
    {"TrailingBlanksAndTabTrimmed", [](int fd) { return drop(std::to_string(fd), "Ada  \t"); }, Where::File, 1,
     "Ada", Link::Works},
    {"LeadingBlanksKept", [](int fd) { return drop(std::to_string(fd), "  Ada"); }, Where::File, 1, "  Ada",
     Link::Works},
    {"HandleWithBlanksAroundIt", [](int fd) { return drop(" " + std::to_string(fd) + " \t", "Ada"); },
     Where::File, 1, "Ada", Link::Works},
    {"EmptyNameGivesPlayer", [](int fd) { return drop(std::to_string(fd), ""); }, Where::File, 1, "Player",
     Link::Works},
    {"BlankNameGivesPlayer", [](int fd) { return drop(std::to_string(fd), "   \t "); }, Where::File, 1, "Player",
     Link::Works},
    {"HundredCharacterNameCutTo79", [](int fd) { return drop(std::to_string(fd), std::string(100, 'n')); },
     Where::File, 1, std::string(79, 'n'), Link::Works},
    {"LfLineEnds", [](int fd) { return "2\n" + std::to_string(fd) + "\n1\nB\n1\nR\nLf\n"; }, Where::File, 1, "Lf",
     Link::Works},
    {"SevenLinesWithoutFinalLineEnd", [](int fd) { return "2\r\n" + std::to_string(fd) + "\r\n1\r\nB\r\n1\r\nR\r\nEve"; },
     Where::File, 1, "Eve", Link::Works},
    {"SixLinesRefused", [](int fd) { return lines({"2", std::to_string(fd), "1", "B", "1", "Real"}); }, Where::File,
     0, "Player", Link::Closed},
    {"MinusOneRefused", [](int) { return drop("-1", "Ada"); }, Where::File, 0, "Ada", Link::Closed},
    {"HandleStopsAtFirstNonDigit", [](int) { return drop("1234abc", "Ada"); }, Where::File, 1, "Ada",
     Link::Via1234},
    {"HandleKeepsLow32Bits", [](int) { return drop("4294968530", "Ada"); }, Where::File, 1, "Ada", Link::Via1234},
    {"NoDigitsGiveHandleZero", [](int) { return drop("socket", "Ada"); }, Where::File, 1, "Ada", Link::NoSocket},
    // The first 511 characters are line 1, the rest line 2; so the file's line 6
    // is the seventh line read.
    {"LongLineArrivesInTwoPieces",
     [](int fd) {
         std::string first = std::string(511, 'A') + std::to_string(fd);
         first += std::string(600 - first.size(), 'z');
         return lines({first, "999", "B", "1", "Real", "Bob", "Alias"});
     },
     Where::File, 1, "Bob", Link::Works},
    // A line of exactly 511 characters leaves its line end as a piece of its own.
    {"LineEndOfA511CharacterLineIsAPiece",
     [](int) { return lines({std::string(511, 'A'), "B", "1", "Real", "Bob", "Alias"}); }, Where::File, 1,
     "Alias", Link::NoSocket},
    // Binary garbage without line ends: seven pieces of 511 bytes.
    {"BinaryGarbage", [](int) { return std::string(4096, '\xE9'); }, Where::File, 1, std::string(79, '\xE9'),
     Link::NoSocket},
    {"NulBytesEndTheText",
     [](int fd) { return drop(std::string("\0", 1) + std::to_string(fd), std::string("Bob\0Evil", 8)); },
     Where::File, 1, "Bob", Link::NoSocket},
    {"NulByteAsTheWholeName", [](int fd) { return drop(std::to_string(fd), std::string("\0", 1)); }, Where::File,
     1, "Player", Link::Works},
    {"TenMegabyteName", [](int fd) { return drop(std::to_string(fd), std::string(10 << 20, 'N')); }, Where::File, 1,
     std::string(79, 'N'), Link::Works},
    // The second piece of a huge number overflows: the all-ones handle, refused.
    {"TenMegabytesOfDigits", [](int) { return std::string(10 << 20, '7'); }, Where::File, 0,
     std::string(79, '7'), Link::Closed},
};

class DropFile : public ::testing::TestWithParam<DropCase> {
protected:
    void SetUp() override {
        // Handle 0 must be no socket here, whatever the test runner left on stdin.
        saved_stdin_ = dup(0);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        close(null_fd);
        door_reset();
        link_ = loopback_open();
        dup2(link_.door_fd, 1234);
    }
    void TearDown() override {
        door_reset();
        close(1234);
        loopback_close(&link_);
        dup2(saved_stdin_, 0);
        close(saved_stdin_);
    }

    // Writes content where the case says and returns the argument for door_open.
    std::string place(const TempDir& dir, const std::string& content, Where where) {
        switch (where) {
        case Where::File:
            dir.write("drop.txt", content);
            return dir.file("drop.txt");
        case Where::Dir:
            dir.write("node/DOOR32.SYS", content);
            return dir.file("node");
        case Where::DirSlash:
            dir.write("node/DOOR32.SYS", content);
            return dir.file("node") + "/";
        case Where::DirLowerCase:
            dir.write("node/door32.sys", content);
            return dir.file("node");
        case Where::Dir249Slash:
        case Where::Dir251Slash: {
            size_t length = where == Where::Dir249Slash ? 249 : 251;
            std::string node = dir.path() + "/";
            node += std::string(length - 1 - node.size(), 'd');
            mkdir(node.c_str(), 0700);
            dir.write(node.substr(dir.path().size() + 1) + "/DOOR32.SYS", content);
            return node + "/";
        }
        }
        return "";
    }

    Loopback link_;
    int saved_stdin_ = -1;
};

TEST_P(DropFile, GivesTheHandleAndNameItHolds) {
    const DropCase& c = GetParam();
    TempDir dir;
    std::string path = place(dir, c.content(link_.door_fd), c.where);
    EXPECT_EQ(door_open(path.c_str()), c.opened);
    EXPECT_EQ(std::string(door_user_name()), c.user);
    switch (c.link) {
    case Link::Works:
    case Link::Via1234:
        EXPECT_EQ(door_connected(), 1);
        EXPECT_EQ(door_send("hi", 2), 1);
        EXPECT_EQ(peer_read(link_.peer_fd), "hi");
        break;
    case Link::NoSocket:
        EXPECT_EQ(door_connected(), 1);
        EXPECT_EQ(door_send("hi", 2), 0);
        EXPECT_EQ(door_connected(), 0);
        break;
    case Link::Closed:
        EXPECT_EQ(door_connected(), 0);
        EXPECT_EQ(door_send("hi", 2), 0);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DropFile, ::testing::ValuesIn(kDropCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(DropFileMissing, RefusesNoPathAnEmptyPathAndNothingThere) {
    TempDir dir;
    door_reset();
    EXPECT_EQ(door_open(nullptr), 0);
    EXPECT_EQ(door_open(""), 0);
    EXPECT_EQ(door_open(dir.file("absent.sys").c_str()), 0);
    EXPECT_EQ(door_open(dir.path().c_str()), 0);  // a directory without a drop file
    EXPECT_EQ(door_connected(), 0);
}

TEST(DropFileMissing, UpperCaseNameWinsOverLowerCase) {
    TempDir dir;
    Loopback link = loopback_open();
    door_reset();
    dir.write("node/DOOR32.SYS", drop(std::to_string(link.door_fd), "Upper"));
    dir.write("node/door32.sys", drop(std::to_string(link.door_fd), "lower"));
    EXPECT_EQ(door_open(dir.file("node").c_str()), 1);
    EXPECT_STREQ(door_user_name(), "Upper");
    door_reset();
    loopback_close(&link);
}

// Random bytes with line ends among them: whatever comes out, nothing reads past
// a buffer (the sanitizer build checks) and the name keeps its limits.
TEST(DropFileGarbage, RandomBytesNeverBreakTheReader) {
    std::mt19937 random(2323);
    for (int round = 0; round < 200; ++round) {
        TempDir dir;
        std::string content(random() % 3000, '\0');
        for (char& ch : content) ch = static_cast<char>(random() % 7 == 0 ? '\n' : random() % 256);
        dir.write("drop", content);
        door_reset();
        door_open(dir.file("drop").c_str());
        size_t length = std::string(door_user_name()).size();
        EXPECT_GE(length, 1u);
        EXPECT_LE(length, 79u);
        door_reset();
    }
}

}  // namespace
