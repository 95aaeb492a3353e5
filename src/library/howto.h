// The how-to-play screen shown between the menu and a game.
#pragma once

int howto_run(const char* file_name);  // 1 to play, 0 to go back
