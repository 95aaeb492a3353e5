// SPDX-License-Identifier: GPL-2.0-or-later
// One game, from loading the core to saving on the way out: the caller's own,
// one opened to a second caller (open 1), or another door's game joined as
// player 2 or watched.
#pragma once

#include <cstddef>

#include "library/open_games.h"

// With resume the caller's saved spot is loaded before the first frame.
void play(const char* file_name, int open = 0, int resume = 0);
// Plays (as_player2 1) or watches the open game another door hosts, until this
// caller leaves or the host's game ends.
void play_join(const OpenGame& game, int as_player2);
// What this caller's games get, from the settings and the terminal's answers, for
// the run log: "Chose: pictures as JPEG XL 461x360, sound as FLAC" (or WAV, or "none:
// the terminal plays none", "none: volume 0"). Cut at size - 1.
void play_choice_text(char* out, size_t size);
