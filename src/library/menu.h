// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM menu: the first screen, and the one every game returns to.
#pragma once

#include <cstddef>

#include "library/open_games.h"

// menu_run's answer when the caller chose a game another caller opened.
inline constexpr int MENU_JOIN = -2;

// The chosen catalogue index, or -1 to leave. With drain 0 the menu is drawn at
// once, without first throwing away keys still on their way: for the first menu
// after the terminal was asked, when there is none. Given joined, the games other
// callers opened are listed first ("Join ...", "Watch ..."), and choosing one
// puts it in *joined and gives MENU_JOIN; without it only the catalogue shows.
// The catalogue entry start is selected first (its page shown); -1, or one
// outside the catalogue, selects the first entry.
int menu_run(int drain = 1, OpenGame* joined = nullptr, int start = -1);
// The count above the list: "1 game", "3 games, 1 to join", "2 games, 1 to
// join, 2 to watch" (games in the catalogue; open games by what they offer).
void menu_count_text(int games, int to_join, int to_watch, char* out, size_t size);
