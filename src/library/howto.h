// SPDX-License-Identifier: GPL-2.0-or-later
// The how-to-play screen shown between the menu and a game.
#pragma once

enum HowtoChoice : int { HOWTO_BACK = 0, HOWTO_ONE_PLAYER = 1, HOWTO_TWO_PLAYERS = 2, HOWTO_CONTINUE = 3 };

// HOWTO_ONE_PLAYER for Enter, HOWTO_TWO_PLAYERS for 2 (the game starts at once
// and waits for a second caller to join), HOWTO_BACK to go back. With
// can_continue (the caller has a saved spot in this game) the screen offers C,
// which gives HOWTO_CONTINUE; without it C is ignored.
int howto_run(const char* file_name, int can_continue = 0);
