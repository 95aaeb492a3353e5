// SPDX-License-Identifier: GPL-2.0-or-later
// The host door's guests. Each pass reads what they sent and writes what their
// queues hold, without waiting; the open-games file is rewritten whenever who
// plays or how many watch changes, so the other menus show the game as it is.
#include "play/play_host.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "door/keys.h"
#include "platform/platform.h"
#include "shell/log.h"

namespace {

void say(PlayHost* host, const char* text) {
    if (host->hooks.message) host->hooks.message(text, host->hooks.ctx);
}

void republish(PlayHost* host) {
    HostGuest* player2 = nullptr;
    int watchers = 0;
    for (HostGuest& g : host->guests) {
        if (g.role == ROLE_PLAYER2) player2 = &g;
        if (g.role == ROLE_WATCHER) ++watchers;
    }
    std::snprintf(host->game.player2, sizeof host->game.player2, "%s", player2 ? player2->name : "");
    host->game.watchers = watchers;
    if (!open_game_update(host->file, host->game)) log_printf("Shared game: the open-games file could not be rewritten");
}

void tell_names(PlayHost* host, uint32_t now) {
    for (HostGuest& g : host->guests)
        if (g.role != ROLE_NONE)
            peer_send(&g.peer, PEER_NAMES, host->game.player2, std::strlen(host->game.player2), now);
}

void drop_guest(PlayHost* host, HostGuest* g, uint32_t now) {
    const int role = g->role;
    if (g->peer.error && std::strcmp(g->peer.error, "closed") != 0)
        log_printf("Shared game: dropped %s (%s)", role != ROLE_NONE ? g->name : "a connection", g->peer.error);
    if (role != ROLE_NONE) {
        char line[PEER_NAME_MAX + 8];
        std::snprintf(line, sizeof line, "%s left", g->name);
        say(host, line);
    }
    peer_close(&g->peer);
    *g = HostGuest{};
    if (role != ROLE_NONE) {
        republish(host);
        if (role == ROLE_PLAYER2) tell_names(host, now);
    }
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A guest's name as it may be shown: printable bytes only, never empty.
void take_name(const unsigned char* bytes, size_t length, char* out, size_t size) {
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < size; ++i)
        if (bytes[i] >= 32 && bytes[i] != 127) out[n++] = static_cast<char>(bytes[i]);
    out[n] = '\0';
    if (n == 0) std::snprintf(out, size, "Player");
}

void welcome(PlayHost* host, HostGuest* g, uint32_t now) {
    unsigned char body[8 + 2 * (PEER_NAME_MAX + 1)];
    put32(body, static_cast<uint32_t>(host->fps * 1000.0 + 0.5));
    put32(body + 4, static_cast<uint32_t>(host->sample_rate * 1000.0 + 0.5));
    size_t n = 8;
    for (const char* name : {host->game.host_name, host->game.player2}) {
        const size_t length = std::strlen(name);
        std::memcpy(body + n, name, length + 1);
        n += length + 1;
    }
    peer_send(&g->peer, PEER_WELCOME, body, n, now);
}

void hello(PlayHost* host, HostGuest* g, const PeerMessage& m, uint32_t now) {
    if (m.length < PEER_SECRET_SIZE + 1 || !peer_secret_equal(m.body, host->game.secret)) {
        g->peer.error = "wrong secret";
        return;
    }
    const unsigned char role_byte = m.body[PEER_SECRET_SIZE];
    const int role = role_byte & 0x7F;
    if (role != ROLE_PLAYER2 && role != ROLE_WATCHER) {
        g->peer.error = "garbage (unknown role)";
        return;
    }
    if (!open_game_has_room(host->game, role == ROLE_PLAYER2)) {
        peer_send(&g->peer, PEER_REFUSED, nullptr, 0, now);
        return;
    }
    take_name(m.body + PEER_SECRET_SIZE + 1, m.length - PEER_SECRET_SIZE - 1, g->name, sizeof g->name);
    g->role = role;
    g->sound = role_byte & ROLE_SOUND ? 1 : 0;
    republish(host);
    welcome(host, g, now);
    if (role == ROLE_PLAYER2) {
        char line[PEER_NAME_MAX + 16];
        std::snprintf(line, sizeof line, "%s is player 2", g->name);
        say(host, line);
        tell_names(host, now);
    }
}

void handle(PlayHost* host, HostGuest* g, const PeerMessage& m, uint32_t now) {
    if (g->role == ROLE_NONE) {
        // The first message must be the hello; anything else is not one of ours.
        if (m.type == PEER_HELLO) hello(host, g, m, now);
        else g->peer.error = "garbage (no hello)";
        return;
    }
    switch (m.type) {
    case PEER_KEY:
        if (g->role == ROLE_PLAYER2 && m.length == 4 && host->hooks.key) {
            const uint32_t key = static_cast<uint32_t>(m.body[0]) | static_cast<uint32_t>(m.body[1]) << 8 |
                                 static_cast<uint32_t>(m.body[2]) << 16 | static_cast<uint32_t>(m.body[3]) << 24;
            host->hooks.key(static_cast<int>(key), host->hooks.ctx);
        }
        break;
    case PEER_KEY_EDGE:
        // A code beyond any key or a state neither down nor up is dropped, as a bad key is.
        if (g->role == ROLE_PLAYER2 && m.length == 3 && m.body[2] <= 1 && host->hooks.edge) {
            const int code = m.body[0] | m.body[1] << 8;
            if (code < KEY_EDGE_CODE_LIMIT) host->hooks.edge(code, m.body[2], host->hooks.ctx);
        }
        break;
    case PEER_WANT: g->wants_frame = 1; break;
    case PEER_BYE: g->peer.error = "closed"; break;
    case PEER_PING: break;
    default: g->peer.error = "garbage (unexpected message)"; break;
    }
}

void accept_new(PlayHost* host, uint32_t now) {
    for (;;) {
        const PlatSocket s = plat_accept(host->listener);
        if (s == PLAT_INVALID_SOCKET) return;
        HostGuest* free_slot = nullptr;
        for (HostGuest& g : host->guests)
            if (g.peer.socket == PLAT_INVALID_SOCKET) {
                free_slot = &g;
                break;
            }
        if (!free_slot) {
            log_printf("Shared game: refused a connection, no room");
            plat_socket_close(s);
            continue;
        }
        *free_slot = HostGuest{};
        peer_start(&free_slot->peer, s, now);
    }
}

void send_frame(PlayHost* host, HostGuest* g, const unsigned char* frame, unsigned width, unsigned height,
                uint32_t changes, uint32_t now) {
    if (!g->wants_frame || !frame || changes == g->shown_changes) return;
    if (width > PEER_FRAME_MAX_WIDTH || height > PEER_FRAME_MAX_HEIGHT) return;
    if (peer_queued(g->peer) > PLAY_HOST_FRAME_ROOM) return;
    const size_t length = 4 + static_cast<size_t>(width) * height * 3;
    if (length > host->frame_capacity) {
        auto* grown = static_cast<unsigned char*>(plat_realloc(host->frame_body, length));
        if (!grown) return;
        host->frame_body = grown;
        host->frame_capacity = length;
    }
    unsigned char* p = host->frame_body;
    p[0] = static_cast<unsigned char>(width);
    p[1] = static_cast<unsigned char>(width >> 8);
    p[2] = static_cast<unsigned char>(height);
    p[3] = static_cast<unsigned char>(height >> 8);
    std::memcpy(p + 4, frame, length - 4);
    if (peer_send(&g->peer, PEER_FRAME, p, length, now)) {
        g->wants_frame = 0;
        g->shown_changes = changes;
    }
}

}  // namespace

int play_host_open(PlayHost* host, const char* host_name, const char* title, const char* rom, double fps,
                   double sample_rate, const PlayHostHooks& hooks) {
    *host = PlayHost{};
    host->listener = PLAT_INVALID_SOCKET;
    for (HostGuest& g : host->guests) g = HostGuest{};
    host->fps = fps;
    host->sample_rate = sample_rate;
    host->hooks = hooks;
    std::snprintf(host->game.host_name, sizeof host->game.host_name, "%s", host_name);
    std::snprintf(host->game.title, sizeof host->game.title, "%s", title);
    std::snprintf(host->game.rom, sizeof host->game.rom, "%s", rom);
    host->listener = plat_listen_local(&host->game.port);
    if (host->listener == PLAT_INVALID_SOCKET) {
        log_printf("Shared game: cannot listen on loopback");
        return 0;
    }
    host->file = open_game_publish(&host->game);
    if (!host->file) {
        log_printf("Shared game: cannot publish the game in %s", OPEN_GAMES_FOLDER);
        plat_socket_close(host->listener);
        host->listener = PLAT_INVALID_SOCKET;
        return 0;
    }
    return 1;
}

void play_host_step(PlayHost* host, const unsigned char* frame, unsigned width, unsigned height, uint32_t changes,
                    uint32_t now) {
    if (host->listener == PLAT_INVALID_SOCKET) return;
    accept_new(host, now);
    for (HostGuest& g : host->guests) {
        if (g.peer.socket == PLAT_INVALID_SOCKET) continue;
        PeerMessage m;
        int r;
        // Bounded, so a guest that sends without end cannot hold the pass.
        for (int i = 0; i < 64 && peer_up(g.peer) && (r = peer_receive(&g.peer, &m, now)) == 1; ++i)
            handle(host, &g, m, now);
        if (peer_up(g.peer) && g.role != ROLE_NONE) send_frame(host, &g, frame, width, height, changes, now);
        if (!peer_flush(&g.peer, now)) drop_guest(host, &g, now);
    }
}

void play_host_audio(PlayHost* host, const int16_t* frames, unsigned count, uint32_t now) {
    if (count == 0) return;
    if (count > PEER_AUDIO_MAX_FRAMES) count = PEER_AUDIO_MAX_FRAMES;
    for (HostGuest& g : host->guests)
        if (g.role != ROLE_NONE && g.sound)
            peer_send_if_below(&g.peer, PLAY_HOST_AUDIO_ROOM, PEER_AUDIO, frames, static_cast<size_t>(count) * 4, now);
}

void play_host_close(PlayHost* host) {
    const uint32_t start = plat_ticks_ms();
    for (HostGuest& g : host->guests) peer_send(&g.peer, PEER_BYE, nullptr, 0, start);
    // The goodbyes get a moment to leave behind what the queues held; a guest that
    // does not read in that time sees the link close, and ends its side all the same.
    for (;;) {
        int waiting = 0;
        const uint32_t now = plat_ticks_ms();
        for (HostGuest& g : host->guests)
            if (peer_flush(&g.peer, now) && peer_queued(g.peer) > 0) waiting = 1;
        if (!waiting || now - start >= PLAY_HOST_BYE_MS) break;
        plat_sleep_ms(2);
    }
    for (HostGuest& g : host->guests) {
        peer_close(&g.peer);
        g = HostGuest{};
    }
    plat_socket_close(host->listener);
    host->listener = PLAT_INVALID_SOCKET;
    open_game_withdraw(host->file);
    host->file = nullptr;
    plat_free(host->frame_body);
    host->frame_body = nullptr;
    host->frame_capacity = 0;
}

int play_host_count(const PlayHost& host, int role) {
    int n = 0;
    for (const HostGuest& g : host.guests)
        if (g.role == role) ++n;
    return n;
}

int play_host_sockets(const PlayHost& host, PlatSocket* out, int max) {
    int n = 0;
    if (host.listener != PLAT_INVALID_SOCKET && n < max) out[n++] = host.listener;
    for (const HostGuest& g : host.guests)
        if (g.peer.socket != PLAT_INVALID_SOCKET && n < max) out[n++] = g.peer.socket;
    return n;
}
