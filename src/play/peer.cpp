// SPDX-License-Identifier: GPL-2.0-or-later
// The messages between the doors of a shared game, read and queued without ever
// waiting. A message is read into a buffer of its own size only after its header
// has been checked, so a peer can make the door hold no more than the largest
// body its type allows.
#include "play/peer.h"

#include <cstring>

namespace {

constexpr size_t FRAME_BODY_MAX = 4 + static_cast<size_t>(PEER_FRAME_MAX_WIDTH) * PEER_FRAME_MAX_HEIGHT * 3;

// Reads as much of the message being read as the socket holds, never more than
// want bytes in all: 1 when in_length reached want, 0 when more is to come, -1
// when the socket closed or failed.
int read_up_to(Peer* peer, size_t want, uint32_t now) {
    while (peer->in_length < want) {
        const int n = plat_socket_recv(peer->socket, peer->in + peer->in_length,
                                       static_cast<int>(want - peer->in_length));
        if (n == PLAT_IO_WOULD_BLOCK) return 0;
        if (n <= 0) {
            peer->error = n == 0 ? "closed" : "failed";
            return -1;
        }
        peer->in_length += static_cast<size_t>(n);
        peer->heard_ms = now;
    }
    return 1;
}

int grow(unsigned char** buffer, size_t* capacity, size_t need) {
    if (need <= *capacity) return 1;
    size_t size = *capacity ? *capacity : 256;
    while (size < need) size *= 2;
    auto* grown = static_cast<unsigned char*>(plat_realloc(*buffer, size));
    if (!grown) return 0;
    *buffer = grown;
    *capacity = size;
    return 1;
}

size_t body_length(const unsigned char* header) {
    return static_cast<size_t>(header[1]) | static_cast<size_t>(header[2]) << 8 |
           static_cast<size_t>(header[3]) << 16 | static_cast<size_t>(header[4]) << 24;
}

int give_up(Peer* peer, const char* why) {
    peer->error = why;
    return -1;
}

}  // namespace

size_t peer_body_max(int type) {
    switch (type) {
    case PEER_HELLO: return PEER_SECRET_SIZE + 1 + PEER_NAME_MAX;
    case PEER_WELCOME: return 16 + 2 * (PEER_NAME_MAX + 1) + 300;
    case PEER_REFUSED:
    case PEER_WANT:
    case PEER_PING:
    case PEER_BYE: return 0;
    case PEER_KEY: return 4;
    case PEER_KEY_EDGE: return 3;
    case PEER_FRAME: return FRAME_BODY_MAX;
    case PEER_AUDIO: return PEER_AUDIO_MAX_FRAMES * 4;
    case PEER_NAMES: return PEER_NAME_MAX;
    default: return 0;
    }
}

void peer_start(Peer* peer, PlatSocket socket, uint32_t now) {
    *peer = Peer{};
    peer->socket = socket;
    peer->heard_ms = now;
    peer->sent_ms = now;
}

void peer_close(Peer* peer) {
    plat_socket_close(peer->socket);
    plat_free(peer->in);
    plat_free(peer->out);
    *peer = Peer{};
}

int peer_up(const Peer& peer) {
    return peer.socket != PLAT_INVALID_SOCKET && peer.error == nullptr ? 1 : 0;
}

int peer_send(Peer* peer, int type, const void* body, size_t length, uint32_t now) {
    if (!peer_up(*peer) || type <= 0 || type >= PEER_TYPE_END || length > peer_body_max(type)) return 0;
    const size_t need = peer->out_length + PEER_HEADER_SIZE + length;
    if (need > PEER_QUEUE_MAX || !grow(&peer->out, &peer->out_capacity, need)) return 0;
    unsigned char* p = peer->out + peer->out_length;
    p[0] = static_cast<unsigned char>(type);
    for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<unsigned char>(length >> (8 * i));
    if (length) std::memcpy(p + PEER_HEADER_SIZE, body, length);
    peer->out_length = need;
    peer->sent_ms = now;
    return 1;
}

int peer_send_if_below(Peer* peer, size_t limit, int type, const void* body, size_t length, uint32_t now) {
    return peer->out_length <= limit ? peer_send(peer, type, body, length, now) : 0;
}

size_t peer_queued(const Peer& peer) { return peer.out_length; }

int peer_flush(Peer* peer, uint32_t now) {
    if (!peer_up(*peer)) return 0;
    if (now - peer->sent_ms >= PEER_PING_MS) peer_send(peer, PEER_PING, nullptr, 0, now);
    size_t done = 0;
    while (done < peer->out_length) {
        const size_t left = peer->out_length - done;
        const int n = plat_socket_send(peer->socket, peer->out + done, static_cast<int>(left));
        if (n == PLAT_IO_WOULD_BLOCK) break;
        if (n <= 0) {
            peer->error = "failed";
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    if (done) {
        std::memmove(peer->out, peer->out + done, peer->out_length - done);
        peer->out_length -= done;
    }
    return 1;
}

int peer_receive(Peer* peer, PeerMessage* out, uint32_t now) {
    if (!peer_up(*peer)) return -1;
    // A message read whole last time makes room for the next.
    if (peer->in_length >= PEER_HEADER_SIZE && peer->in_length == PEER_HEADER_SIZE + body_length(peer->in))
        peer->in_length = 0;
    if (!grow(&peer->in, &peer->in_capacity, PEER_HEADER_SIZE)) return give_up(peer, "out of memory");
    int r = read_up_to(peer, PEER_HEADER_SIZE, now);
    if (r == 1) {
        const int type = peer->in[0];
        const size_t length = body_length(peer->in);
        if (type <= 0 || type >= PEER_TYPE_END) return give_up(peer, "garbage (unknown message)");
        if (length > peer_body_max(type)) return give_up(peer, "garbage (message too long)");
        if (!grow(&peer->in, &peer->in_capacity, PEER_HEADER_SIZE + length)) return give_up(peer, "out of memory");
        r = read_up_to(peer, PEER_HEADER_SIZE + length, now);
        if (r == 1) {
            out->type = type;
            out->body = peer->in + PEER_HEADER_SIZE;
            out->length = length;
            return 1;
        }
    }
    if (r < 0) return -1;
    if (now - peer->heard_ms >= PEER_SILENT_MS) return give_up(peer, "silent for 10 s");
    return 0;
}

int peer_secret_equal(const unsigned char* a, const unsigned char* b) {
    unsigned char differ = 0;
    for (size_t i = 0; i < PEER_SECRET_SIZE; ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0 ? 1 : 0;
}
