// SPDX-License-Identifier: GPL-2.0-or-later
// A host process killed outright (SIGKILL, no chance to tidy up) must vanish
// from the open games at once: the lock it held goes with the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "library/open_games.h"
#include "support/test_support.h"

namespace {

TEST(OpenGamesKilledHost, EntryVanishesWithTheProcess) {
    TempDir dir(true);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenGame g{};
        std::snprintf(g.host_name, sizeof g.host_name, "Ann");
        std::snprintf(g.title, sizeof g.title, "Game");
        std::snprintf(g.rom, sizeof g.rom, "Game.nes");
        g.port = 1234;
        const char ok = open_game_publish(&g) ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');
    OpenGame list[OPEN_GAMES_MAX];
    EXPECT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
    EXPECT_STREQ(list[0].host_name, "Ann");
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(open_games_list(list, OPEN_GAMES_MAX), 0);
}

}  // namespace
