// SPDX-License-Identifier: GPL-2.0-or-later
// What the play screen shows around the game's picture: the title, the legends of
// the controls and commands, and the message line.
#pragma once

// Clears the screen and draws the title (its first 55 characters) and the legends.
void play_screen_draw(const char* title);
// Writes text on row 1, over the title or the last message.
void play_screen_message(const char* text);
// The screen for a core that could not be loaded, with the core host's error text.
void play_screen_load_failure(const char* error);
