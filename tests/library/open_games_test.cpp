// SPDX-License-Identifier: GPL-2.0-or-later
// The open-games folder: what a host writes is what a menu reads, a file that is
// not a sound game is never listed, and an entry whose host is gone disappears.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/open_games.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

OpenGame sample_game() {
    OpenGame g{};
    std::snprintf(g.host_name, sizeof g.host_name, "Ann ONeil");
    std::snprintf(g.title, sizeof g.title, "Super Mario Bros");
    std::snprintf(g.rom, sizeof g.rom, "Super_Mario_Bros.nes");
    g.port = 40123;
    for (size_t i = 0; i < PEER_SECRET_SIZE; ++i) g.secret[i] = static_cast<unsigned char>(255 - i * 5);
    return g;
}

std::string folder_file(const std::string& id, const char* ending) {
    return std::string(OPEN_GAMES_FOLDER) + PLAT_SEP + id + ending;
}

TEST(OpenGameText, ReadsBackWhatWasWritten) {
    OpenGame g = sample_game();
    std::snprintf(g.player2, sizeof g.player2, "Bob");
    g.watchers = 3;
    char text[1024];
    const size_t length = open_game_format(g, text, sizeof text);
    OpenGame back{};
    ASSERT_EQ(open_game_parse(text, length, &back), 1);
    EXPECT_STREQ(back.host_name, g.host_name);
    EXPECT_STREQ(back.player2, "Bob");
    EXPECT_STREQ(back.title, g.title);
    EXPECT_STREQ(back.rom, g.rom);
    EXPECT_EQ(back.port, g.port);
    EXPECT_EQ(back.watchers, 3);
    EXPECT_EQ(std::memcmp(back.secret, g.secret, PEER_SECRET_SIZE), 0);
}

TEST(OpenGameText, ControlBytesInANameCannotAddALine) {
    OpenGame g = sample_game();
    std::snprintf(g.host_name, sizeof g.host_name, "Eve\nport=1");
    char text[1024];
    const size_t length = open_game_format(g, text, sizeof text);
    OpenGame back{};
    ASSERT_EQ(open_game_parse(text, length, &back), 1);
    EXPECT_STREQ(back.host_name, "Eve port=1");
    EXPECT_EQ(back.port, 40123);
}

struct BadTextCase {
    const char* name;
    const char* from;  // a line of the sample's text ...
    const char* to;    // ... replaced by this
};

class OpenGameBadText : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(OpenGameBadText, IsNoGame) {
    char text[1024];
    std::string s(text, open_game_format(sample_game(), text, sizeof text));
    const size_t at = s.find(GetParam().from);
    ASSERT_NE(at, std::string::npos);
    s.replace(at, std::strlen(GetParam().from), GetParam().to);
    OpenGame back{};
    EXPECT_EQ(open_game_parse(s.data(), s.size(), &back), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenGameBadText,
    ::testing::Values(BadTextCase{"NoHost", "host=Ann ONeil\n", ""}, BadTextCase{"EmptyHost", "host=Ann ONeil", "host="},
                      BadTextCase{"NoPort", "port=40123\n", ""}, BadTextCase{"PortZero", "port=40123", "port=0"},
                      BadTextCase{"PortTooBig", "port=40123", "port=65536"},
                      BadTextCase{"PortNotANumber", "port=40123", "port=4o123"},
                      BadTextCase{"SecretTooShort", "secret=ff", "secret=f"},
                      BadTextCase{"SecretNotHex", "secret=ff", "secret=zz"},
                      BadTextCase{"TooManyWatchers", "watchers=0", "watchers=7"},
                      BadTextCase{"CutFile", "watchers=0\n", "watchers=0"},
                      BadTextCase{"LineWithoutEquals", "rom=", "rom"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OpenGameEntry, JoinWhileWaitingWatchOnceItHasBoth) {
    OpenGame g = sample_game();
    char line[400];
    open_game_entry(g, line, sizeof line);
    EXPECT_STREQ(line, "Join Ann ONeil: Super Mario Bros");
    std::snprintf(g.player2, sizeof g.player2, "Bob");
    open_game_entry(g, line, sizeof line);
    EXPECT_STREQ(line, "Watch Ann ONeil and Bob: Super Mario Bros");
}

struct RoomCase {
    const char* player2;
    int watchers;
    int player2_room;
    int watcher_room;
};

class OpenGameRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(OpenGameRoom, OnePlayerTwoAndSixWatchers) {
    OpenGame g = sample_game();
    std::snprintf(g.player2, sizeof g.player2, "%s", GetParam().player2);
    g.watchers = GetParam().watchers;
    EXPECT_EQ(open_game_has_room(g, 1), GetParam().player2_room);
    EXPECT_EQ(open_game_has_room(g, 0), GetParam().watcher_room);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenGameRoom,
                         ::testing::Values(RoomCase{"", 0, 1, 1}, RoomCase{"Bob", 0, 0, 1}, RoomCase{"Bob", 5, 0, 1},
                                           RoomCase{"Bob", 6, 0, 0}, RoomCase{"", 6, 1, 0}));

struct MatchCase {
    const char* text;
    int anywhere;
    int matches;
};

class OpenGameMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(OpenGameMatch, TitleAndNamesIgnoringCase) {
    OpenGame g = sample_game();
    std::snprintf(g.player2, sizeof g.player2, "Bob");
    EXPECT_EQ(open_game_matches(g, GetParam().text, GetParam().anywhere), GetParam().matches) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, OpenGameMatch,
                         ::testing::Values(MatchCase{"super", 0, 1}, MatchCase{"ann", 0, 1}, MatchCase{"BOB", 0, 1},
                                           MatchCase{"mario", 0, 0}, MatchCase{"mario", 1, 1},
                                           MatchCase{"neil", 1, 1}, MatchCase{"zelda", 1, 0},
                                           MatchCase{"", 1, 0}));

TEST(OpenGamesFolder, PublishedGameIsListedUpdatedAndWithdrawn) {
    TempDir dir(true);
    OpenGame g = sample_game();
    OpenGameFile* file = open_game_publish(&g);
    ASSERT_NE(file, nullptr);
    OpenGame list[OPEN_GAMES_MAX];
    ASSERT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
    EXPECT_STREQ(list[0].id, g.id);
    EXPECT_STREQ(list[0].host_name, "Ann ONeil");
    EXPECT_EQ(std::memcmp(list[0].secret, g.secret, PEER_SECRET_SIZE), 0);
    EXPECT_EQ(list[0].port, g.port);

    std::snprintf(g.player2, sizeof g.player2, "Bob");
    g.watchers = 2;
    ASSERT_EQ(open_game_update(file, g), 1);
    ASSERT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
    EXPECT_STREQ(list[0].player2, "Bob");
    EXPECT_EQ(list[0].watchers, 2);

    open_game_withdraw(file);
    EXPECT_EQ(open_games_list(list, OPEN_GAMES_MAX), 0);
    PlatFindEntry entry;
    PlatFind* left = plat_find_first((std::string(OPEN_GAMES_FOLDER) + PLAT_SEP + "*").c_str(), &entry);
    EXPECT_EQ(left, nullptr) << entry.name;
    plat_find_close(left);
}

TEST(OpenGamesFolder, EachGameGetsItsOwnIdAndSecret) {
    TempDir dir(true);
    OpenGame a = sample_game();
    OpenGame b = sample_game();
    OpenGameFile* fa = open_game_publish(&a);
    OpenGameFile* fb = open_game_publish(&b);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_STRNE(a.id, b.id);
    EXPECT_NE(std::memcmp(a.secret, b.secret, PEER_SECRET_SIZE), 0);
    OpenGame list[OPEN_GAMES_MAX];
    EXPECT_EQ(open_games_list(list, OPEN_GAMES_MAX), 2);
    EXPECT_EQ(open_games_list(list, 1), 1);
    open_game_withdraw(fa);
    open_game_withdraw(fb);
}

TEST(OpenGamesFolder, EntryWithoutAHeldLockIsRemovedNotListed) {
    TempDir dir(true);
    OpenGame g = sample_game();
    OpenGameFile* file = open_game_publish(&g);
    ASSERT_NE(file, nullptr);
    // A second game file as a host killed mid-game leaves it: its lock held by no one.
    char text[1024];
    const size_t length = open_game_format(sample_game(), text, sizeof text);
    dir.write(folder_file("deadbeef", ".game"), std::string(text, length));
    dir.write(folder_file("deadbeef", ".lock"), "");
    // And one that never had a lock.
    dir.write(folder_file("0badf00d", ".game"), std::string(text, length));
    OpenGame list[OPEN_GAMES_MAX];
    ASSERT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
    EXPECT_STREQ(list[0].id, g.id);
    PlatFindEntry entry;
    for (const char* gone : {"deadbeef.game", "deadbeef.lock", "0badf00d.game"}) {
        PlatFind* find = plat_find_first((std::string(OPEN_GAMES_FOLDER) + PLAT_SEP + gone).c_str(), &entry);
        EXPECT_EQ(find, nullptr) << gone;
        plat_find_close(find);
    }
    open_game_withdraw(file);
}

TEST(OpenGamesFolder, FileThatIsNoGameIsNotListed) {
    TempDir dir(true);
    OpenGame g = sample_game();
    OpenGameFile* file = open_game_publish(&g);
    ASSERT_NE(file, nullptr);
    dir.write(folder_file(g.id, ".game"), "host=Mallory\n");
    OpenGame list[OPEN_GAMES_MAX];
    EXPECT_EQ(open_games_list(list, OPEN_GAMES_MAX), 0);
    open_game_withdraw(file);
}

TEST(PlatLock, HeldWhileOpenFreeOnceReleased) {
    TempDir dir(true);
    EXPECT_EQ(plat_lock_held("x.lock"), 0);
    PlatLock* lock = plat_lock_create("x.lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(plat_lock_held("x.lock"), 1);
    EXPECT_EQ(plat_lock_create("x.lock"), nullptr);
    plat_lock_release(lock);
    EXPECT_EQ(plat_lock_held("x.lock"), 0);
}

}  // namespace
