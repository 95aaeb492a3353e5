// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM menu: the first screen, and the one every game returns to.
#pragma once

#include "library/open_games.h"

// menu_run's answer when the caller chose a game another caller opened.
inline constexpr int MENU_JOIN = -2;

// The chosen catalogue index, or -1 to leave. With drain 0 the menu is drawn at
// once, without first throwing away keys still on their way: for the first menu
// after the terminal was asked, when there is none. Given joined, the games other
// callers opened are listed first ("Join ...", "Watch ..."), and choosing one
// puts it in *joined and gives MENU_JOIN; without it only the catalogue shows.
int menu_run(int drain = 1, OpenGame* joined = nullptr);
