// SPDX-License-Identifier: GPL-2.0-or-later
// A guest door's side of a shared game, as player 2 or as a watcher: it joins
// the host door named in an open-games entry, sends player 2's keys, asks for a
// picture when its own caller can take one, and keeps the newest frame and the
// sound the host sends, for the play loop to draw and play in its own caller's
// terminal. The host's goodbye, a lost link or a silent host end the game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/open_games.h"
#include "play/peer.h"

// How long a join waits for the host's welcome.
inline constexpr uint32_t PLAY_GUEST_JOIN_MS = 2000;
// Sound kept for the play loop between passes; older sound is dropped.
inline constexpr unsigned PLAY_GUEST_AUDIO_FRAMES = 16384;

enum PlayGuestEnd : int {
    GUEST_PLAYING = 0,
    GUEST_HOST_ENDED,  // the host said goodbye
    GUEST_LOST,        // the link closed or failed, or the host went silent
};

struct PlayGuest {
    Peer peer;
    int role;
    double fps;
    double sample_rate;
    char host_name[PEER_NAME_MAX + 1];
    char player2[PEER_NAME_MAX + 1];
    int names_changed;  // a PEER_NAMES came since the play loop last looked
    unsigned char* frame;  // the newest frame, RGB rows
    size_t frame_capacity;
    unsigned width, height;
    uint32_t changes;  // frames received
    int asked;         // a picture was asked for and has not come
    int16_t audio[PLAY_GUEST_AUDIO_FRAMES * 2];
    unsigned audio_frames;
    int end;
};

// Joins the game as player 2 (as_player2 1) or as a watcher, under name; sound
// says whether this caller's terminal plays sound. 1 when the host welcomed us;
// 0 when the host cannot be reached, refused (the game is full) or did not answer
// in PLAY_GUEST_JOIN_MS; then *why says which and nothing is left open.
int play_guest_join(PlayGuest* guest, const OpenGame& game, int as_player2, const char* name, int sound,
                    const char** why);
// One pass: reads what the host sent and moves the queue on; guest.end tells
// when the game is over for this guest.
void play_guest_step(PlayGuest* guest, uint32_t now);
// Sends a key (player 2 only; a watcher sends none).
void play_guest_key(PlayGuest* guest, int key, uint32_t now);
// Sends a key report's edge: the physical key code went down (down 1) or up (player 2 only).
void play_guest_edge(PlayGuest* guest, int code, int down, uint32_t now);
// Asks for the next changed frame, unless one was asked for and has not come.
void play_guest_want(PlayGuest* guest, uint32_t now);
// Moves up to max stereo frames of the host's sound into out: their count.
unsigned play_guest_take_audio(PlayGuest* guest, int16_t* out, unsigned max);
// Says goodbye when the link is still up, and closes it.
void play_guest_leave(PlayGuest* guest);
