// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM menu over a real loopback connection on the fake clock: keys typed by a
// scripted caller, and the screens the caller receives compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "library/menu.h"
#include "library/open_games.h"
#include "library/roms.h"
#include "support/scripted_caller.h"
#include "support/terminal_answers.h"
#include "support/test_support.h"

namespace {

const std::string CLEAR = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
const std::string HEADER =
    "\x1b[3;29H\x1b[1;36mNeeds a sixel terminal such as SyncTERM"
    "\x1b[4;36H\x1b[1;32mTOLVANE";
std::string footer(int rows) {
    return "\x1b[" + std::to_string(rows - 1) + ";4H\x1b[1;36mUP/DOWN choose   PGUP/PGDN page   HOME/END   ENTER play" +
           "\x1b[" + std::to_string(rows) + ";4H\x1b[1;36mType to Search   BACKSPACE erases   Ctrl+Q = Leave Game\x1b[0m";
}
const std::string FOOTER = footer(25);
const std::string TOO_SMALL = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l"
                              "\x1b[1;1H\x1b[1;33mPlease enlarge the window to 80x24, then press a key.\x1b[0m";
const std::string EMPTY_SCREEN = CLEAR +
                                 "\x1b[8;25H\x1b[1;31mNO NES ROMS FOUND"
                                 "\x1b[10;15H\x1b[0;37mPlace .nes files in the roms directory."
                                 "\x1b[12;21H\x1b[1;36mPress Q or Ctrl+Q to return.";

const std::string UP = "\x1b[A", DOWN = "\x1b[B", PGUP = "\x1b[5~", PGDN = "\x1b[6~", HOME = "\x1b[H",
                  END = "\x1b[F", ENTER = "\r", CTRL_Q = "\x11", CTRL_U = "\x15", BACKSPACE = "\x08";

std::string format(const char* fmt, int a, int b, const std::string& s) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, a, b, s.c_str());
    return text;
}

// The list screen as the caller should see it on a screen of rows by columns: the
// entries from row 8 to four rows above the bottom, the counter two rows above it,
// the footer on the last two; unselected rows end before the last column.
std::string list_screen(const std::vector<std::string>& titles, int selected, const std::string& search,
                        int rows = 25, int columns = 80) {
    int count = static_cast<int>(titles.size());
    int page = rows - 11;
    std::string out = CLEAR + HEADER + "\x1b[6;4H\x1b[1;32m" + std::to_string(count) + (count == 1 ? " game" : " games");
    if (!search.empty()) out += "\x1b[6;40H\x1b[1;37mSearch: \x1b[1;33m" + search;
    int first = selected / page * page;
    for (int i = first; i < first + page && i < count; ++i) {
        if (i == selected) {
            out += format("\x1b[%d;9H\x1b[44;1;37m%2d. %-58.58s\x1b[0m", 8 + i - first, i + 1, titles[i]);
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "%2d. ", i + 1);
            std::string line = (number + titles[i]).substr(0, columns - 11);
            out += "\x1b[" + std::to_string(8 + i - first) + ";11H\x1b[0;37m" + line;
        }
    }
    return out + "\x1b[" + std::to_string(rows - 2) + ";58H\x1b[1;33m" + std::to_string(selected + 1) + " of " +
           std::to_string(count) + footer(rows);
}

std::vector<std::string> split_screens(const std::string& out) {
    std::vector<std::string> screens;
    if (out.empty()) return screens;
    size_t at = out.find(CLEAR);
    if (at != 0) screens.push_back(out.substr(0, at));  // anything before the first screen
    while (at != std::string::npos) {
        size_t next = out.find(CLEAR, at + CLEAR.size());
        screens.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return screens;
}

class MenuScreen : public ::testing::Test {
protected:
    void SetUp() override {
        key_reset();
        term_reset();
    }
    void TearDown() override { term_reset(); }

    // Games named from titles, with underscores for blanks as files are named.
    void games(const std::vector<std::string>& titles) {
        for (std::string title : titles) {
            for (char& c : title)
                if (c == ' ') c = '_';
            dir_.write("roms/" + title + ".nes", "NES\x1a");
        }
        titles_ = titles;
        rom_scan();
    }
    void numbered_games(int count) {
        std::vector<std::string> titles;
        for (int i = 1; i <= count; ++i) {
            char title[32];
            std::snprintf(title, sizeof title, count >= 100 ? "Game %03d" : "Game %02d", i);
            titles.emplace_back(title);
        }
        games(titles);
    }
    // Runs the menu with keys typed well after its opening drain.
    int run(const std::string& keys) {
        caller_.type_at(1000, keys);
        int chosen = menu_run();
        screens_ = split_screens(caller_.received());
        return chosen;
    }
    // Asks the terminal as the door does at the start; the caller answers as terminal does.
    void terminal(const TerminalAnswers& terminal) {
        answer_as(caller_, terminal);
        ASSERT_EQ(term_probe(), 1);
        caller_.received();
    }

    TempDir dir_{true};
    ScriptedCaller caller_;
    std::vector<std::string> titles_;
    std::vector<std::string> screens_;
};

TEST(MenuCount, SaysGamesApartFromOpenOnes) {
    struct Case {
        int games, join, watch;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, 0, "1 game"},
        {2, 0, 0, "2 games"},
        {3, 1, 0, "3 games, 1 to join"},
        {1, 0, 1, "1 game, 1 to watch"},
        {10000, 2, 3, "10000 games, 2 to join, 3 to watch"},
    };
    for (const Case& c : cases) {
        char text[80];
        menu_count_text(c.games, c.join, c.watch, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    char small[8];
    menu_count_text(3, 1, 0, small, sizeof small);
    EXPECT_STREQ(small, "3 games") << "cut at the buffer's size, always ended";
}

TEST_F(MenuScreen, OneGameIsOneGame) {
    games({"Solo"});
    EXPECT_EQ(run(ENTER), 0);
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_NE(screens_[0].find("\x1b[6;4H\x1b[1;32m1 game\x1b"), std::string::npos) << screens_[0];
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, ""));
}

// Back from a game, the menu shows the game just played selected on its page.
TEST_F(MenuScreen, ComesBackWhereTheLastGameWas) {
    numbered_games(30);
    struct Case {
        int start, selected;
    };
    const Case cases[] = {{20, 20}, {29, 29}, {0, 0}, {-1, 0}, {30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        caller_.type_at(caller_.clock().now_ms() + 1000, ENTER);
        EXPECT_EQ(menu_run(1, nullptr, c.start), c.selected);
        screens_ = split_screens(caller_.received());
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_EQ(screens_[0], list_screen(titles_, c.selected, ""));
    }
}

TEST_F(MenuScreen, FifteenthEntryGetsAPageOfItsOwn) {
    numbered_games(15);
    std::string keys;
    for (int i = 0; i < 14; ++i) keys += DOWN;
    EXPECT_EQ(run(keys + ENTER), 14);
    ASSERT_EQ(screens_.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(screens_[i], list_screen(titles_, i, "")) << "screen " << i;
    EXPECT_EQ(screens_[14], CLEAR + HEADER + "\x1b[6;4H\x1b[1;32m15 games" + "\x1b[8;9H\x1b[44;1;37m15. Game 15" +
                                std::string(58 - 7, ' ') + "\x1b[0m" + "\x1b[23;58H\x1b[1;33m15 of 15" + FOOTER);
}

struct Step {
    std::string key;
    int selected;
    std::string search;
};

struct NavCase {
    const char* name;
    int count;
    std::vector<Step> steps;
    std::string last_key;
    int result;
};

class MenuKeys : public MenuScreen, public ::testing::WithParamInterface<NavCase> {};

TEST_P(MenuKeys, RedrawsAfterEveryKey) {
    numbered_games(GetParam().count);
    std::string keys;
    for (const Step& step : GetParam().steps) keys += step.key;
    EXPECT_EQ(run(keys + GetParam().last_key), GetParam().result);
    ASSERT_EQ(screens_.size(), GetParam().steps.size() + 1);
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, ""));
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        EXPECT_EQ(screens_[i + 1], list_screen(titles_, step.selected, step.search)) << "after key " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuKeys,
    ::testing::Values(
        NavCase{"UpOnFirstAndDownOnLastChangeNothing", 3, {{UP, 0, ""}, {END, 2, ""}, {DOWN, 2, ""}}, ENTER, 2},
        NavCase{"PagingStopsAtTheEnds",
                20,
                {{PGDN, 14, ""}, {PGDN, 19, ""}, {PGDN, 19, ""}, {PGUP, 5, ""}, {PGUP, 0, ""}, {PGUP, 0, ""}},
                ENTER,
                0},
        NavCase{"PagingLetterForms", 30, {{"\x1b[U", 14, ""}, {"\x1b[V", 0, ""}}, CTRL_Q, -1},
        NavCase{"HomeAndEndForms", 5, {{END, 4, ""}, {HOME, 0, ""}, {"\x1b[K", 4, ""}, {"\x1b[H", 0, ""}}, ENTER, 0},
        NavCase{"EscAndControlKeysOnlyRedraw", 4, {{DOWN, 1, ""}, {"\x1b", 1, ""}, {"\x01", 1, ""}, {"\t", 1, ""}},
                ENTER, 1},
        NavCase{"CtrlQLeaves", 4, {{DOWN, 1, ""}}, CTRL_Q, -1}),
    [](const auto& test) { return std::string(test.param.name); });

class MenuSearch : public MenuScreen {
protected:
    void SetUp() override {
        MenuScreen::SetUp();
        games({"Castle Quest", "Duck Hunt", "Lost Castle", "Night Patrol", "Patrol Boat"});
    }
    void expect_screens(const std::vector<Step>& steps) {
        ASSERT_EQ(screens_.size(), steps.size() + 1);
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(screens_[i + 1], list_screen(titles_, steps[i].selected, steps[i].search)) << "after key " << i;
    }
};

TEST_F(MenuSearch, TypingJumpsToTheBestFittingEntry) {
    EXPECT_EQ(run("trOl B" + ENTER), 4);
    expect_screens({{"t", 0, "t"}, {"r", 3, "tr"}, {"O", 3, "trO"}, {"l", 3, "trOl"}, {" ", 4, "trOl "},
                    {"B", 4, "trOl B"}});
}

TEST_F(MenuSearch, TextThatFitsNothingLeavesTheSelection) {
    EXPECT_EQ(run(DOWN + "zq" + ENTER), 1);
    expect_screens({{DOWN, 1, ""}, {"z", 1, "z"}, {"q", 1, "zq"}});
}

TEST_F(MenuSearch, QLettersAreSearchText) {
    EXPECT_EQ(run("Q" + BACKSPACE + "q" + ENTER), 0);
    expect_screens({{"Q", 0, "Q"}, {BACKSPACE, 0, ""}, {"q", 0, "q"}});
}

TEST_F(MenuSearch, BackspaceSearchesAgainAndKeepsTheSelectionWhenEmpty) {
    EXPECT_EQ(run("lox" + BACKSPACE + "\x7f" + BACKSPACE + BACKSPACE + ENTER), 2);
    expect_screens({{"l", 2, "l"},
                    {"o", 2, "lo"},
                    {"x", 2, "lox"},
                    {BACKSPACE, 2, "lo"},
                    {"\x7f", 2, "l"},
                    {BACKSPACE, 2, ""},
                    {BACKSPACE, 2, ""}});
}

TEST_F(MenuSearch, CtrlUHidesTheSearchLineAndKeepsTheSelection) {
    EXPECT_EQ(run("du" + CTRL_U + ENTER), 1);
    expect_screens({{"d", 1, "d"}, {"u", 1, "du"}, {CTRL_U, 1, ""}});
    EXPECT_EQ(screens_.back().find("Search:"), std::string::npos);
}

TEST_F(MenuSearch, HomeAndEndKeepTheSearchText) {
    EXPECT_EQ(run("du" + HOME + END + ENTER), 4);
    expect_screens({{"d", 1, "d"}, {"u", 1, "du"}, {HOME, 0, "du"}, {END, 4, "du"}});
}

TEST_F(MenuSearch, FortiethCharacterIsRefused) {
    std::string typed(40, 'w');
    EXPECT_EQ(run(typed + ENTER), 0);
    ASSERT_EQ(screens_.size(), 41u);
    EXPECT_EQ(screens_[39], list_screen(titles_, 0, std::string(39, 'w')));
    EXPECT_EQ(screens_[40], screens_[39]);
}

TEST_F(MenuScreen, EntryNumbersTakeAtLeastTwoColumns) {
    numbered_games(120);
    EXPECT_EQ(run(DOWN + END + ENTER), 119);
    ASSERT_EQ(screens_.size(), 3u);
    EXPECT_NE(screens_[0].find("\x1b[8;9H\x1b[44;1;37m 1. Game 001 "), std::string::npos);
    EXPECT_NE(screens_[0].find("\x1b[9;11H\x1b[0;37m 2. Game 002\x1b["), std::string::npos);
    EXPECT_NE(screens_[1].find("\x1b[8;11H\x1b[0;37m 1. Game 001\x1b["), std::string::npos);
    EXPECT_NE(screens_[2].find("\x1b[8;11H\x1b[0;37m113. Game 113\x1b["), std::string::npos);
    EXPECT_NE(screens_[2].find("\x1b[15;9H\x1b[44;1;37m120. Game 120 "), std::string::npos);
    EXPECT_NE(screens_[2].find("\x1b[23;58H\x1b[1;33m120 of 120"), std::string::npos);
    EXPECT_EQ(screens_[2], list_screen(titles_, 119, ""));
}

TEST_F(MenuScreen, LongTitleIsCutOnlyWhenSelected) {
    std::string title = "The Extraordinarily Long Adventures of a Very Small Knight Errant";  // 65 characters
    games({"A Short One", title});
    EXPECT_EQ(run(DOWN + ENTER), 1);
    ASSERT_EQ(screens_.size(), 2u);
    // " 2. " and the title fill columns 11 to 79: the whole title still fits.
    EXPECT_NE(screens_[0].find("\x1b[9;11H\x1b[0;37m 2. " + title + "\x1b["), std::string::npos);
    EXPECT_NE(screens_[1].find("\x1b[9;9H\x1b[44;1;37m 2. " + title.substr(0, 58) + "\x1b[0m"), std::string::npos);
    EXPECT_NE(screens_[1].find("\x1b[8;11H\x1b[0;37m 1. A Short One\x1b["), std::string::npos);
}

TEST_F(MenuScreen, UnselectedTitlesAreCutToTheirRowNeverWrapped) {
    // 76 characters: on 80 columns the row may hold 69 from column 11, the last column left empty.
    std::string title = "The Extraordinarily Long Adventures of a Very Small Knight Errant, Volume II";
    games({"A Short One", title});
    EXPECT_EQ(run(ENTER), 0);
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_NE(screens_[0].find("\x1b[9;11H\x1b[0;37m 2. " + title.substr(0, 65) + "\x1b["), std::string::npos);
    EXPECT_EQ(screens_[0].find(title.substr(0, 66)), std::string::npos);
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, ""));
}

TEST_F(MenuScreen, AWiderScreenShowsMoreOfATitle) {
    terminal({"wide", "\x1b[25;100R\x1b[?63;4c"});
    std::string title = "The Extraordinarily Long Adventures of a Very Small Knight Errant, Volume II";
    games({"A Short One", title});
    EXPECT_EQ(run(ENTER), 0);
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_NE(screens_[0].find("\x1b[9;11H\x1b[0;37m 2. " + title + "\x1b["), std::string::npos);
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, "", 25, 100));
}

// The menu on the rows the terminal has: SyncTERM's 24 (its status bar takes the
// 25th), the classic 25, and a tall window of 50.
struct RowsCase {
    TerminalAnswers terminal;
    int rows;
    int page;
};

class MenuRows : public MenuScreen, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(MenuRows, ShowsTheWholeFooterAndPagesByTheRowsItHas) {
    const RowsCase& c = GetParam();
    terminal(c.terminal);
    ASSERT_EQ(term_info().rows, c.rows);
    numbered_games(100);
    EXPECT_EQ(run(PGDN + END + PGUP + ENTER), 99 - c.page);
    ASSERT_EQ(screens_.size(), 4u);
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, "", c.rows));
    EXPECT_EQ(screens_[1], list_screen(titles_, c.page, "", c.rows));
    EXPECT_EQ(screens_[3], list_screen(titles_, 99 - c.page, "", c.rows));
    EXPECT_NE(screens_[0].find(footer(c.rows)), std::string::npos);
    // The first page's last entry sits four rows above the bottom.
    EXPECT_NE(screens_[0].find(format("\x1b[%d;11H\x1b[0;37m%2d. Game %s", c.rows - 4, c.page, "")),
              std::string::npos);
    EXPECT_EQ(screens_[0].find(format("%2d. Game %03d", c.page + 1, c.page + 1, "")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, MenuRows,
                         ::testing::Values(RowsCase{SYNCTERM_1332, 24, 13}, RowsCase{MLTERM, 25, 14},
                                           RowsCase{{"xterm_50_rows", "\x1b[50;80R\x1b[?63;1;2;4;6;9;15;16;22;28c"},
                                                    50, 39}),
                         [](const auto& test) { return std::string(test.param.terminal.name); });

TEST_F(MenuScreen, TooSmallAWindowIsAskedToGrowAndTheMenuFollows) {
    struct Case {
        const char* name;
        std::string size;
    };
    const Case cases[] = {{"23 rows", "\x1b[23;80R"}, {"79 columns", "\x1b[25;79R"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term_reset();
        caller_.answer("\x1b[6n", c.size);       // at the start
        caller_.answer("\x1b[6n", "\x1b[24;80R");  // once the caller has resized the window
        caller_.answer(DEVICE_ATTRIBUTES_QUERY, "\x1b[?63;4c");
        ASSERT_EQ(term_probe(), 1);
        caller_.received();
        numbered_games(3);
        caller_.type_at(caller_.clock().now_ms() + 1000, "x");
        caller_.type_at(caller_.clock().now_ms() + 2000, ENTER);
        EXPECT_EQ(menu_run(), 0);
        std::string out = caller_.received();
        const std::string ask = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u";
        ASSERT_EQ(out.substr(0, TOO_SMALL.size() + ask.size()), TOO_SMALL + ask) << "the x only asked the size";
        EXPECT_EQ(out.substr(TOO_SMALL.size() + ask.size()), list_screen(titles_, 0, "", 24));
    }
}

TEST_F(MenuScreen, AnswersArrivingDuringTheMenuNeverReachItsKeys) {
    numbered_games(3);
    caller_.type_at(1000, SYNCTERM_1332.bytes);
    caller_.type_at(1100, "\x1b[25;80R\x1b[?63;1;2;4c\x1b[0n");
    caller_.type_at(1200, DOWN + ENTER);
    EXPECT_EQ(menu_run(), 1);
    screens_ = split_screens(caller_.received());
    ASSERT_EQ(screens_.size(), 2u) << "only the Down key redrew the menu";
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, ""));
    EXPECT_EQ(screens_[1], list_screen(titles_, 1, "")) << "the search line stays empty";
}

TEST_F(MenuScreen, TheFirstMenuAfterTheAnswersShowsAtOnce) {
    numbered_games(3);
    caller_.answer(DEVICE_ATTRIBUTES_QUERY, XTERM_VT340.bytes, 30);
    ASSERT_EQ(term_probe(), 1);
    const uint64_t answered = caller_.clock().now_ms();
    caller_.received();
    caller_.type_at(answered + 5, ENTER);
    EXPECT_EQ(menu_run(0), 0) << "no drain threw away the Enter typed at the menu";
    EXPECT_LT(caller_.clock().now_ms(), answered + 100);
    screens_ = split_screens(caller_.received());
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, ""));
}

TEST_F(MenuScreen, KeysTypedBeforeTheMenuAreDrainedAway) {
    numbered_games(3);
    caller_.type("abc" + DOWN);
    caller_.type_at(100, "xyz");
    EXPECT_EQ(run(ENTER), 0);
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, ""));
}

TEST_F(MenuScreen, CallerHangingUpLeavesTheMenu) {
    numbered_games(3);
    caller_.hang_up_at(1000);
    EXPECT_EQ(run(""), -1);
    EXPECT_EQ(screens_.size(), 1u);
    EXPECT_EQ(door_connected(), 0);
}

TEST_F(MenuScreen, ClosedLinkGivesUpAtOnceWithoutDrawing) {
    numbered_games(3);
    door_close();
    EXPECT_EQ(run(""), -1);
    EXPECT_TRUE(screens_.empty());
    EXPECT_EQ(caller_.clock().now_ms(), 0u);
}

class EmptyCatalogue : public MenuScreen, public ::testing::WithParamInterface<const char*> {};

TEST_P(EmptyCatalogue, IgnoresEverythingButTheLeaveKeys) {
    games({});
    caller_.type_at(1000, ENTER + UP + DOWN + PGDN + "x\x1b");
    caller_.type_at(5000, GetParam());
    EXPECT_EQ(menu_run(), -1);
    EXPECT_GE(caller_.clock().now_ms(), 5000u);
    EXPECT_LT(caller_.clock().now_ms(), 5300u);
    EXPECT_EQ(caller_.received(), EMPTY_SCREEN);
}

INSTANTIATE_TEST_SUITE_P(LeaveKeys, EmptyCatalogue, ::testing::Values("Q", "q", "\x11"));

TEST_F(MenuScreen, EmptyCatalogueLeavesWhenTheCallerHangsUp) {
    games({});
    caller_.hang_up_at(2000);
    EXPECT_EQ(menu_run(), -1);
    EXPECT_EQ(caller_.received(), EMPTY_SCREEN);
}

}  // namespace

// Games other callers opened, listed before the catalogue.
class MenuOpenGames : public MenuScreen {
protected:
    void TearDown() override {
        for (OpenGameFile* f : files_) open_game_withdraw(f);
        MenuScreen::TearDown();
    }
    // Publishes a game as a host door does; this process holds its lock.
    void open(const char* host, const char* title, const char* player2 = "", int watchers = 0) {
        OpenGame g{};
        std::snprintf(g.host_name, sizeof g.host_name, "%s", host);
        std::snprintf(g.title, sizeof g.title, "%s", title);
        std::snprintf(g.rom, sizeof g.rom, "%s.nes", title);
        std::snprintf(g.player2, sizeof g.player2, "%s", player2);
        g.watchers = watchers;
        g.port = 4000;
        OpenGameFile* f = open_game_publish(&g);
        ASSERT_NE(f, nullptr);
        files_.push_back(f);
    }
    int run_join(const std::string& keys) {
        caller_.type_at(1000, keys);
        int chosen = menu_run(1, &joined_);
        screens_ = split_screens(caller_.received());
        return chosen;
    }
    // The list with the open games' entries first; the count says the ROMs apart
    // from the games to join and to watch.
    std::string screen(const std::vector<std::string>& entries, int selected, const std::string& search = "") {
        std::vector<std::string> all = entries;
        all.insert(all.end(), titles_.begin(), titles_.end());
        std::string s = list_screen(all, selected, search);
        const std::string wrong = "\x1b[6;4H\x1b[1;32m" + std::to_string(all.size()) + (all.size() == 1 ? " game" : " games");
        int join = 0, watch = 0;
        for (const std::string& e : entries) (e.rfind("Join ", 0) == 0 ? join : watch) += 1;
        std::string count = std::to_string(titles_.size()) + (titles_.size() == 1 ? " game" : " games");
        if (join) count += ", " + std::to_string(join) + " to join";
        if (watch) count += ", " + std::to_string(watch) + " to watch";
        const size_t at = s.find(wrong);
        if (at != std::string::npos) s.replace(at, wrong.size(), "\x1b[6;4H\x1b[1;32m" + count);
        return s;
    }

    std::vector<OpenGameFile*> files_;
    OpenGame joined_{};
};

TEST_F(MenuOpenGames, WaitingGameIsListedFirstAndEnterJoinsIt) {
    games({"Duck Hunt", "Zelda"});
    open("Ann", "Duck Hunt");
    EXPECT_EQ(run_join(ENTER), MENU_JOIN);
    ASSERT_GE(screens_.size(), 1u);
    EXPECT_EQ(screens_[0], screen({"Join Ann: Duck Hunt"}, 0));
    EXPECT_NE(screens_[0].find("\x1b[6;4H\x1b[1;32m2 games, 1 to join\x1b"), std::string::npos);
    EXPECT_STREQ(joined_.host_name, "Ann");
    EXPECT_STREQ(joined_.player2, "");
    EXPECT_STREQ(joined_.rom, "Duck Hunt.nes");
}

TEST_F(MenuOpenGames, TheGameJustPlayedStaysSelectedBelowTheOpenGames) {
    games({"Duck Hunt", "Zelda"});
    open("Ann", "Duck Hunt");
    caller_.type_at(1000, ENTER);
    EXPECT_EQ(menu_run(1, &joined_, 1), 1);
    screens_ = split_screens(caller_.received());
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_EQ(screens_[0], screen({"Join Ann: Duck Hunt"}, 2));
}

TEST_F(MenuOpenGames, GameWithBothPlayersIsWatched) {
    games({"Duck Hunt"});
    open("Ann", "Duck Hunt", "Bob", 2);
    EXPECT_EQ(run_join(ENTER), MENU_JOIN);
    EXPECT_EQ(screens_[0], screen({"Watch Ann and Bob: Duck Hunt"}, 0));
    EXPECT_NE(screens_[0].find("\x1b[6;4H\x1b[1;32m1 game, 1 to watch\x1b"), std::string::npos);
    EXPECT_STREQ(joined_.player2, "Bob");
}

TEST_F(MenuOpenGames, RomsFollowAndKeepTheirIndex) {
    games({"Duck Hunt", "Zelda"});
    open("Ann", "Duck Hunt");
    EXPECT_EQ(run_join(DOWN + DOWN + ENTER), 1);
    ASSERT_EQ(screens_.size(), 3u);
    EXPECT_EQ(screens_[2], screen({"Join Ann: Duck Hunt"}, 2));
}

TEST_F(MenuOpenGames, FullGameIsNotListed) {
    games({"Duck Hunt"});
    open("Ann", "Duck Hunt", "Bob", OPEN_GAME_WATCHERS_MAX);
    EXPECT_EQ(run_join(ENTER), 0);
    EXPECT_EQ(screens_[0], screen({}, 0));
}

TEST_F(MenuOpenGames, EntryOfADeadHostIsNeverListed) {
    games({"Duck Hunt"});
    open("Ann", "Duck Hunt");
    // A second entry whose host is gone: its lock held by nobody.
    char text[1024];
    OpenGame dead{};
    std::snprintf(dead.host_name, sizeof dead.host_name, "Zed");
    std::snprintf(dead.title, sizeof dead.title, "Duck Hunt");
    std::snprintf(dead.rom, sizeof dead.rom, "Duck_Hunt.nes");
    dead.port = 4001;
    dir_.write("games/0000.game", std::string(text, open_game_format(dead, text, sizeof text)));
    dir_.write("games/0000.lock", "");
    EXPECT_EQ(run_join(ENTER), MENU_JOIN);
    EXPECT_EQ(screens_[0], screen({"Join Ann: Duck Hunt"}, 0));
    EXPECT_STREQ(joined_.host_name, "Ann");
}

TEST_F(MenuOpenGames, SearchFindsNamesAndTitles) {
    games({"Duck Hunt", "Zelda"});
    open("Ann", "Mario", "Bob", 0);
    // "bo" is player 2's name; "ze" a ROM; "ari" inside the open game's title.
    EXPECT_EQ(run_join("ze" + CTRL_U + "bo" + CTRL_U + "ari" + ENTER), MENU_JOIN);
    const std::vector<std::string> entries = {"Watch Ann and Bob: Mario"};
    ASSERT_EQ(screens_.size(), 10u);
    EXPECT_EQ(screens_[2], screen(entries, 2, "ze"));
    EXPECT_EQ(screens_[5], screen(entries, 0, "bo"));
    EXPECT_EQ(screens_[9], screen(entries, 0, "ari"));
}

TEST_F(MenuOpenGames, WithoutRoomForAnswerOnlyTheCatalogueShows) {
    games({"Duck Hunt"});
    open("Ann", "Duck Hunt");
    EXPECT_EQ(run(ENTER), 0);
    EXPECT_EQ(screens_[0], list_screen(titles_, 0, ""));
}
