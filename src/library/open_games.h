// SPDX-License-Identifier: GPL-2.0-or-later
// Games opened to a second caller. Every door of a BBS runs in the same working
// directory, so a host door publishes its game as a file in OPEN_GAMES_FOLDER,
// and the menus of the other doors list what they find there. Beside each file
// the host holds a lock file for as long as its process lives: an entry whose
// lock nobody holds belongs to a host that died, and is removed by whoever
// finds it, so a stale game is never listed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "play/peer.h"

inline constexpr char OPEN_GAMES_FOLDER[] = "games";
// One player 2 and this many watchers per game.
inline constexpr int OPEN_GAME_WATCHERS_MAX = 6;
// Games a menu lists at most.
inline constexpr int OPEN_GAMES_MAX = 32;

struct OpenGame {
    char id[24];  // the file's name without its ending; made by open_game_publish
    char host_name[PEER_NAME_MAX + 1];
    char player2[PEER_NAME_MAX + 1];  // empty while the game waits for player 2
    char title[300];
    char rom[260];  // the catalogue's file name
    uint16_t port;
    unsigned char secret[PEER_SECRET_SIZE];
    int watchers;
};

// 1 when a game with this many watchers and this player 2 has room for a guest
// in the role (a player 2 only while it has none; a watcher while fewer than
// OPEN_GAME_WATCHERS_MAX watch).
int open_game_has_room(const OpenGame& game, int as_player2);

// The open games in the order of their files' names, into out (at most max): their
// count. Entries whose host has
// died are removed on the way, as are files that cannot be read as a game.
int open_games_list(OpenGame* out, int max);

// The host's side. Publishing gives the game a new id and a fresh secret, takes
// the lock and writes the file: 1, or 0 when the folder or a file cannot be made
// (nothing is left behind then). Updating rewrites the file (a new file is
// written and renamed over the old, so no reader sees half of it): 1, or 0.
// Withdrawing removes the file and then the lock. The caller frees nothing.
struct OpenGameFile;
OpenGameFile* open_game_publish(OpenGame* game);
int open_game_update(OpenGameFile* file, const OpenGame& game);
void open_game_withdraw(OpenGameFile* file);

// The menu's line for a game: "Join <host>: <title>" or "Watch <host> and
// <player 2>: <title>", cut to size - 1.
void open_game_entry(const OpenGame& game, char* out, size_t size);
// 1 when text starts the game's title or one of its names (first) or appears in
// them (second), ignoring ASCII case; 0 for an empty text.
int open_game_matches(const OpenGame& game, const char* text, int anywhere);

// The text form of a game, one "key=value" line each, and back; for the files
// and their tests. Reading gives 1 only when every field is there and sound.
size_t open_game_format(const OpenGame& game, char* out, size_t size);
int open_game_parse(const char* text, size_t length, OpenGame* game);
