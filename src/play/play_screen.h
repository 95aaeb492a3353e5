// SPDX-License-Identifier: GPL-2.0-or-later
// What the play screen shows around the game's picture: the title, the legends of
// the controls and commands, and the message line.
#pragma once

#include <cstdint>

// Clears the screen and draws the title (its first 55 characters) and the legends.
void play_screen_draw(const char* title);
// Writes text on row 1, over the title or the last message; the title comes back
// PLAY_SCREEN_MESSAGE_MS later (play_screen_tick), unless another message came.
inline constexpr uint32_t PLAY_SCREEN_MESSAGE_MS = 4000;
void play_screen_message(const char* text);
// The same, for a message that holds until the next one ("Waiting for player 2").
void play_screen_message_stays(const char* text);
// Once a pass: puts the title back over a message whose time is up.
void play_screen_tick();
// The screen for a core that could not be loaded, with the core host's error text.
void play_screen_load_failure(const char* error);
