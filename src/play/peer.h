// SPDX-License-Identifier: GPL-2.0-or-later
// The link between the doors of one shared game: the host door, which runs the
// core, and the doors of player 2 and the watchers, over loopback TCP. Messages
// are a five-byte header (type, then the body's length as 32 bits, low byte
// first) and a body no longer than its type allows. Nothing here waits: reads
// take what the socket holds, and writes go from a bounded queue as the socket
// takes them, so a slow or stuck peer costs its own queue and nothing else. A peer
// that sends garbage, too much, or nothing for PEER_SILENT_MS is given up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

enum PeerType : uint8_t {
    PEER_HELLO = 1,  // guest: secret, role, name
    PEER_WELCOME,    // host: the game's rates and names
    PEER_REFUSED,    // host: the game has no room for that role
    PEER_KEY,        // player 2: one key code, 32 bits
    PEER_WANT,       // guest: may take the next picture
    PEER_FRAME,      // host: width and height (16 bits each), then RGB rows
    PEER_AUDIO,      // host: signed 16-bit stereo frames
    PEER_PING,       // either: still here
    PEER_BYE,        // host: the game is over; guest: leaving
    PEER_NAMES,      // host: the player 2 name changed (empty: nobody)
    PEER_KEY_EDGE,   // player 2: a physical key went down or up: its code (16 bits), then 1 down or 0 up
    PEER_TYPE_END,
};

inline constexpr size_t PEER_HEADER_SIZE = 5;
inline constexpr size_t PEER_SECRET_SIZE = 32;
inline constexpr size_t PEER_NAME_MAX = 79;
// Largest picture a guest takes: more than any NES core sends.
inline constexpr unsigned PEER_FRAME_MAX_WIDTH = 640;
inline constexpr unsigned PEER_FRAME_MAX_HEIGHT = 480;
inline constexpr unsigned PEER_AUDIO_MAX_FRAMES = 8192;
// Nothing heard for this long: the peer is gone.
inline constexpr uint32_t PEER_SILENT_MS = 10000;
// Each side sends at least this often, so a live peer is never taken for gone.
inline constexpr uint32_t PEER_PING_MS = 2000;
// Bytes a peer's queue holds at most; a message that does not fit is dropped.
inline constexpr size_t PEER_QUEUE_MAX = 1u << 20;

// The longest body a message of type may have; 0 for an unknown type.
size_t peer_body_max(int type);

struct PeerMessage {
    int type;
    const unsigned char* body;  // valid until the next peer_receive on the same peer
    size_t length;
};

struct Peer {
    PlatSocket socket = PLAT_INVALID_SOCKET;
    unsigned char* in = nullptr;  // the message being read: header, then body
    size_t in_length = 0;
    size_t in_capacity = 0;
    unsigned char* out = nullptr;  // queued for the socket
    size_t out_length = 0;
    size_t out_capacity = 0;
    uint32_t heard_ms = 0;  // when the last byte came
    uint32_t sent_ms = 0;   // when the last message was queued
    const char* error = nullptr;  // why the peer was given up; nullptr while it is fine
};

// Starts a peer on a connected non-blocking socket (owned from then on).
void peer_start(Peer* peer, PlatSocket socket, uint32_t now);
// Closes the socket and frees the queues; the record is then empty. Safe twice.
void peer_close(Peer* peer);
// 1 while the peer is connected and has not been given up.
int peer_up(const Peer& peer);

// Queues a message: 1, or 0 when the body is too long for its type, the queue
// has no room left for it, or the peer is down (nothing is queued then).
int peer_send(Peer* peer, int type, const void* body, size_t length, uint32_t now);
// As peer_send, only when the queue holds no more than limit bytes now: for
// messages that are worth nothing late (pictures, sound).
int peer_send_if_below(Peer* peer, size_t limit, int type, const void* body, size_t length, uint32_t now);
// Bytes queued and not yet taken by the socket.
size_t peer_queued(const Peer& peer);
// Hands the socket what it takes of the queue now, and sends a ping when nothing
// was queued for PEER_PING_MS. 0 when the peer is down (failed now or before).
int peer_flush(Peer* peer, uint32_t now);
// The next complete message into *out: 1; 0 when none is complete yet; -1 when
// the peer is down: it closed, the socket failed, it sent garbage (an unknown
// type, a body too long for its type) or was silent for PEER_SILENT_MS. Then
// peer.error says which.
int peer_receive(Peer* peer, PeerMessage* out, uint32_t now);

// Compares two secrets in time that does not depend on where they differ.
int peer_secret_equal(const unsigned char* a, const unsigned char* b);
