// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's half of the link. The join is the one place that waits, and only
// for the host's welcome, at most PLAY_GUEST_JOIN_MS; after that every pass reads
// what has come and nothing more.
#include "play/play_guest.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "play/play_host.h"
#include "shell/log.h"

namespace {

uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A name from a message body: printable bytes up to the first NUL or the end.
size_t take_name(const unsigned char* bytes, size_t length, char* out, size_t size) {
    size_t i = 0;
    size_t n = 0;
    for (; i < length && bytes[i] != 0; ++i)
        if (bytes[i] >= 32 && bytes[i] != 127 && n + 1 < size) out[n++] = static_cast<char>(bytes[i]);
    out[n] = '\0';
    return i < length ? i + 1 : i;
}

int take_welcome(PlayGuest* guest, const PeerMessage& m) {
    if (m.length < 8) return 0;
    guest->fps = get32(m.body) / 1000.0;
    guest->sample_rate = get32(m.body + 4) / 1000.0;
    if (guest->fps <= 0) return 0;
    size_t at = 8;
    at += take_name(m.body + at, m.length - at, guest->host_name, sizeof guest->host_name);
    take_name(m.body + at, m.length - at, guest->player2, sizeof guest->player2);
    return 1;
}

void take_frame(PlayGuest* guest, const PeerMessage& m) {
    if (m.length < 4) {
        guest->peer.error = "garbage (short frame)";
        return;
    }
    const unsigned width = m.body[0] | m.body[1] << 8;
    const unsigned height = m.body[2] | m.body[3] << 8;
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    if (width == 0 || height == 0 || width > PEER_FRAME_MAX_WIDTH || height > PEER_FRAME_MAX_HEIGHT ||
        m.length != 4 + bytes) {
        guest->peer.error = "garbage (frame size)";
        return;
    }
    if (bytes > guest->frame_capacity) {
        auto* grown = static_cast<unsigned char*>(plat_realloc(guest->frame, bytes));
        if (!grown) return;
        guest->frame = grown;
        guest->frame_capacity = bytes;
    }
    std::memcpy(guest->frame, m.body + 4, bytes);
    guest->width = width;
    guest->height = height;
    ++guest->changes;
    guest->asked = 0;
}

void take_audio(PlayGuest* guest, const PeerMessage& m) {
    if (m.length % 4 != 0) {
        guest->peer.error = "garbage (sound)";
        return;
    }
    unsigned count = static_cast<unsigned>(m.length / 4);
    // When the play loop has not taken the last sound, the oldest goes.
    if (count > PLAY_GUEST_AUDIO_FRAMES) count = PLAY_GUEST_AUDIO_FRAMES;
    if (guest->audio_frames + count > PLAY_GUEST_AUDIO_FRAMES) {
        const unsigned drop = guest->audio_frames + count - PLAY_GUEST_AUDIO_FRAMES;
        std::memmove(guest->audio, guest->audio + drop * 2, static_cast<size_t>(guest->audio_frames - drop) * 4);
        guest->audio_frames -= drop;
    }
    std::memcpy(guest->audio + guest->audio_frames * 2, m.body, static_cast<size_t>(count) * 4);
    guest->audio_frames += count;
}

void handle(PlayGuest* guest, const PeerMessage& m) {
    switch (m.type) {
    case PEER_FRAME: take_frame(guest, m); break;
    case PEER_AUDIO: take_audio(guest, m); break;
    case PEER_NAMES:
        take_name(m.body, m.length, guest->player2, sizeof guest->player2);
        guest->names_changed = 1;
        break;
    case PEER_BYE: guest->end = GUEST_HOST_ENDED; break;
    case PEER_PING: break;
    default: guest->peer.error = "garbage (unexpected message)"; break;
    }
}

}  // namespace

int play_guest_join(PlayGuest* guest, const OpenGame& game, int as_player2, const char* name, int sound,
                    const char** why) {
    std::memset(static_cast<void*>(guest), 0, sizeof *guest);
    guest->peer = Peer{};
    guest->role = as_player2 ? ROLE_PLAYER2 : ROLE_WATCHER;
    const PlatSocket s = plat_connect_local(game.port);
    if (s == PLAT_INVALID_SOCKET) {
        *why = "no answer";
        return 0;
    }
    const uint32_t start = plat_ticks_ms();
    peer_start(&guest->peer, s, start);
    unsigned char hello[PEER_SECRET_SIZE + 1 + PEER_NAME_MAX];
    std::memcpy(hello, game.secret, PEER_SECRET_SIZE);
    hello[PEER_SECRET_SIZE] = static_cast<unsigned char>(guest->role | (sound ? ROLE_SOUND : 0));
    size_t length = std::strlen(name);
    if (length > PEER_NAME_MAX) length = PEER_NAME_MAX;
    std::memcpy(hello + PEER_SECRET_SIZE + 1, name, length);
    peer_send(&guest->peer, PEER_HELLO, hello, PEER_SECRET_SIZE + 1 + length, start);
    for (;;) {
        const uint32_t now = plat_ticks_ms();
        if (!peer_flush(&guest->peer, now)) break;
        PeerMessage m;
        const int r = peer_receive(&guest->peer, &m, now);
        if (r < 0) break;
        if (r == 1) {
            if (m.type == PEER_WELCOME && take_welcome(guest, m)) return 1;
            *why = m.type == PEER_REFUSED ? "full" : "garbage";
            peer_close(&guest->peer);
            return 0;
        }
        if (now - start >= PLAY_GUEST_JOIN_MS) break;
        plat_socket_wait_readable(guest->peer.socket, 20);
    }
    *why = "no answer";
    peer_close(&guest->peer);
    return 0;
}

void play_guest_step(PlayGuest* guest, uint32_t now) {
    if (guest->end) return;
    PeerMessage m;
    int r = 0;
    // Bounded: a host sending without end cannot hold the pass.
    for (int i = 0; i < 64 && !guest->end && (r = peer_receive(&guest->peer, &m, now)) == 1; ++i) handle(guest, m);
    if (guest->end) return;
    if (r < 0 || !peer_flush(&guest->peer, now)) {
        if (guest->peer.error && std::strcmp(guest->peer.error, "closed") != 0)
            log_printf("Shared game: lost the host (%s)", guest->peer.error);
        guest->end = GUEST_LOST;
    }
}

void play_guest_key(PlayGuest* guest, int key, uint32_t now) {
    if (guest->role != ROLE_PLAYER2 || guest->end) return;
    unsigned char body[4];
    for (int i = 0; i < 4; ++i) body[i] = static_cast<unsigned char>(static_cast<uint32_t>(key) >> (8 * i));
    peer_send(&guest->peer, PEER_KEY, body, sizeof body, now);
}

void play_guest_edge(PlayGuest* guest, int code, int down, uint32_t now) {
    if (guest->role != ROLE_PLAYER2 || guest->end) return;
    const unsigned char body[3] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                                   static_cast<unsigned char>(down ? 1 : 0)};
    peer_send(&guest->peer, PEER_KEY_EDGE, body, sizeof body, now);
}

void play_guest_want(PlayGuest* guest, uint32_t now) {
    if (guest->asked || guest->end) return;
    if (peer_send(&guest->peer, PEER_WANT, nullptr, 0, now)) guest->asked = 1;
}

unsigned play_guest_take_audio(PlayGuest* guest, int16_t* out, unsigned max) {
    const unsigned n = guest->audio_frames < max ? guest->audio_frames : max;
    if (n == 0) return 0;
    std::memcpy(out, guest->audio, static_cast<size_t>(n) * 4);
    std::memmove(guest->audio, guest->audio + n * 2, static_cast<size_t>(guest->audio_frames - n) * 4);
    guest->audio_frames -= n;
    return n;
}

void play_guest_leave(PlayGuest* guest) {
    if (peer_up(guest->peer) && !guest->end) {
        const uint32_t now = plat_ticks_ms();
        peer_send(&guest->peer, PEER_BYE, nullptr, 0, now);
        peer_flush(&guest->peer, now);
    }
    peer_close(&guest->peer);
    plat_free(guest->frame);
    guest->frame = nullptr;
    guest->frame_capacity = 0;
}
