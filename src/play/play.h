// SPDX-License-Identifier: GPL-2.0-or-later
// One game, from loading the core to saving on the way out: the caller's own,
// one opened to a second caller (open 1), or another door's game joined as
// player 2 or watched.
#pragma once

#include "library/open_games.h"

void play(const char* file_name, int open = 0);
// Plays (as_player2 1) or watches the open game another door hosts, until this
// caller leaves or the host's game ends.
void play_join(const OpenGame& game, int as_player2);
