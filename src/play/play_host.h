// SPDX-License-Identifier: GPL-2.0-or-later
// The host door's side of a shared game: it publishes the game in the open-games
// folder, takes player 2 and the watchers on a loopback socket, checks each one's
// secret, hands player 2's keys to the play loop and sends every guest the core's
// frames (only changed ones, only when that guest asked) and sound (only to
// guests who play it, dropped when a guest falls behind). A guest that misbehaves
// or goes quiet is dropped and logged; the host's own game never waits for one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/open_games.h"
#include "play/peer.h"

// A guest's role, as its hello asks for it.
enum PlayRole : int { ROLE_NONE = 0, ROLE_PLAYER2 = 1, ROLE_WATCHER = 2 };
// In the hello's role byte: the guest's terminal plays sound.
inline constexpr unsigned char ROLE_SOUND = 0x80;

// Connections that have not said hello yet count too, so a flood of them is bounded.
inline constexpr int PLAY_HOST_GUESTS_MAX = 1 + OPEN_GAME_WATCHERS_MAX + 3;
// A guest's queue is filled with a picture or sound only below these, so one
// that falls behind gets fresh ones when it catches up instead of old ones.
inline constexpr size_t PLAY_HOST_FRAME_ROOM = 64 * 1024;
inline constexpr size_t PLAY_HOST_AUDIO_ROOM = 256 * 1024;
// How long the host's goodbye may wait for guests to take what their queues hold.
inline constexpr uint32_t PLAY_HOST_BYE_MS = 300;

struct HostGuest {
    Peer peer;
    int role;  // ROLE_NONE until its hello was accepted
    int sound;
    int wants_frame;
    uint32_t shown_changes;  // the frame count of the last frame sent to it
    char name[PEER_NAME_MAX + 1];
};

// What the play loop hears from the guests during a pass.
struct PlayHostHooks {
    void (*key)(int key, void* ctx);              // player 2 pressed a key
    void (*message)(const char* text, void* ctx);  // a line for the host's caller
    void* ctx;
    void (*edge)(int code, int down, void* ctx) = nullptr;  // player 2's physical key went down (1) or up (0)
};

struct PlayHost {
    PlatSocket listener;
    OpenGame game;
    OpenGameFile* file;
    HostGuest guests[PLAY_HOST_GUESTS_MAX];
    double fps;
    double sample_rate;
    PlayHostHooks hooks;
    unsigned char* frame_body;  // the FRAME message being built
    size_t frame_capacity;
};

// Listens on loopback and publishes the game: 1, or 0 when either fails (then
// nothing is left open or published and the game goes on for one player).
int play_host_open(PlayHost* host, const char* host_name, const char* title, const char* rom, double fps,
                   double sample_rate, const PlayHostHooks& hooks);
// One pass: takes new connections, reads every guest's messages, drops guests
// that left or misbehaved (saying "<name> left" for a guest that had joined),
// sends each guest that asked for a picture the frame when it changed, and moves
// the queues on. frame may be nullptr while the core has shown none.
void play_host_step(PlayHost* host, const unsigned char* frame, unsigned width, unsigned height, uint32_t changes,
                    uint32_t now);
// The core's sound of this pass, for the guests that play it.
void play_host_audio(PlayHost* host, const int16_t* frames, unsigned count, uint32_t now);
// Says goodbye to every guest (they show that the host ended the game), closes
// everything and withdraws the game from the folder. Safe on a host never opened.
void play_host_close(PlayHost* host);
// Guests that have joined, by role.
int play_host_count(const PlayHost& host, int role);
// The sockets play_host_step reads, for the play loop's wait: their count.
int play_host_sockets(const PlayHost& host, PlatSocket* out, int max);
