// SPDX-License-Identifier: GPL-2.0-or-later
// The folder of open games: one "<id>.game" text file per game, written the way
// saves are (a new file, flushed, renamed over the old), and the "<id>.lock" file
// the host holds while it lives. A reader trusts a game file only while its lock
// is held, so a host killed outright disappears from every menu at once.
#include "library/open_games.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

struct OpenGameFile {
    PlatLock* lock;
    char path[64];
    char temp[64];
};

namespace {

constexpr int RENAME_ATTEMPTS = 5;

void game_path(const char* id, const char* ending, char* out, size_t size) {
    std::snprintf(out, size, "%s%c%s%s", OPEN_GAMES_FOLDER, PLAT_SEP, id, ending);
}

// Names and titles go on one line each: control bytes become blanks.
void put_field(const char* key, const char* value, char* out, size_t size, size_t* at) {
    if (*at >= size) return;
    int n = std::snprintf(out + *at, size - *at, "%s=", key);
    if (n < 0) return;
    size_t p = *at + static_cast<size_t>(n);
    for (const char* v = value; *v && p + 1 < size; ++v) {
        const auto c = static_cast<unsigned char>(*v);
        out[p++] = c < 32 || c == 127 ? ' ' : static_cast<char>(c);
    }
    if (p + 1 < size) out[p++] = '\n';
    out[p < size ? p : size - 1] = '\0';
    *at = p;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int copy_value(const char* value, size_t length, char* out, size_t size) {
    if (length >= size) return 0;
    std::memcpy(out, value, length);
    out[length] = '\0';
    return 1;
}

// A whole decimal number from 0 to max.
int read_number(const char* value, size_t length, long max, long* out) {
    if (length == 0 || length > 9) return 0;
    long n = 0;
    for (size_t i = 0; i < length; ++i) {
        if (value[i] < '0' || value[i] > '9') return 0;
        n = n * 10 + (value[i] - '0');
    }
    if (n > max) return 0;
    *out = n;
    return 1;
}

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int starts_with(const char* s, const char* text) {
    for (; *text; ++s, ++text)
        if (!*s || lower(static_cast<unsigned char>(*s)) != lower(static_cast<unsigned char>(*text))) return 0;
    return 1;
}

int contains(const char* s, const char* text) {
    for (; *s; ++s)
        if (starts_with(s, text)) return 1;
    return 0;
}

int write_game(OpenGameFile* file, const OpenGame& game) {
    char text[1024];
    const size_t length = open_game_format(game, text, sizeof text);
    PlatFile* f = plat_file_create_private(file->temp);
    if (!f) return 0;
    bool written = plat_file_write(f, text, length) && plat_file_flush(f);
    written = plat_file_close(f) && written;
    if (!written) {
        plat_file_remove(file->temp);
        return 0;
    }
    // On Windows a menu reading the file that moment makes the rename fail: it
    // reads for microseconds, so a moment later the rename goes through.
    for (int attempt = 0; attempt < RENAME_ATTEMPTS; ++attempt) {
        if (plat_replace_file(file->temp, file->path)) return 1;
        plat_sleep_ms(1);
    }
    plat_file_remove(file->temp);
    return 0;
}

int read_game(const char* path, OpenGame* game) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof text, f);
    const bool whole = std::feof(f) != 0;
    std::fclose(f);
    return whole && open_game_parse(text, length, game);
}

}  // namespace

int open_game_has_room(const OpenGame& game, int as_player2) {
    return as_player2 ? game.player2[0] == '\0' : game.watchers < OPEN_GAME_WATCHERS_MAX;
}

size_t open_game_format(const OpenGame& game, char* out, size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    size_t at = 0;
    char number[16];
    char secret[PEER_SECRET_SIZE * 2 + 1];
    for (size_t i = 0; i < PEER_SECRET_SIZE; ++i) std::snprintf(secret + 2 * i, 3, "%02x", game.secret[i]);
    put_field("host", game.host_name, out, size, &at);
    put_field("player2", game.player2, out, size, &at);
    put_field("title", game.title, out, size, &at);
    put_field("rom", game.rom, out, size, &at);
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(game.port));
    put_field("port", number, out, size, &at);
    put_field("secret", secret, out, size, &at);
    std::snprintf(number, sizeof number, "%d", game.watchers);
    put_field("watchers", number, out, size, &at);
    return at < size ? at : size - 1;
}

int open_game_parse(const char* text, size_t length, OpenGame* game) {
    OpenGame g{};
    unsigned seen = 0;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n') ++end;
        if (end == length) return 0;  // every line ends with its newline: a cut file is no game
        const char* line = text + at;
        const size_t line_length = end - at;
        at = end + 1;
        const char* eq = static_cast<const char*>(std::memchr(line, '=', line_length));
        if (!eq) return 0;
        const size_t key_length = static_cast<size_t>(eq - line);
        const char* value = eq + 1;
        const size_t value_length = line_length - key_length - 1;
        auto key_is = [&](const char* k) { return std::strlen(k) == key_length && std::memcmp(line, k, key_length) == 0; };
        long n = 0;
        if (key_is("host")) {
            if (!copy_value(value, value_length, g.host_name, sizeof g.host_name) || value_length == 0) return 0;
            seen |= 1;
        } else if (key_is("player2")) {
            if (!copy_value(value, value_length, g.player2, sizeof g.player2)) return 0;
            seen |= 2;
        } else if (key_is("title")) {
            if (!copy_value(value, value_length, g.title, sizeof g.title)) return 0;
            seen |= 4;
        } else if (key_is("rom")) {
            if (!copy_value(value, value_length, g.rom, sizeof g.rom) || value_length == 0) return 0;
            seen |= 8;
        } else if (key_is("port")) {
            if (!read_number(value, value_length, 65535, &n) || n == 0) return 0;
            g.port = static_cast<uint16_t>(n);
            seen |= 16;
        } else if (key_is("secret")) {
            if (value_length != PEER_SECRET_SIZE * 2) return 0;
            for (size_t i = 0; i < PEER_SECRET_SIZE; ++i) {
                const int hi = hex_value(value[2 * i]);
                const int lo = hex_value(value[2 * i + 1]);
                if (hi < 0 || lo < 0) return 0;
                g.secret[i] = static_cast<unsigned char>(hi << 4 | lo);
            }
            seen |= 32;
        } else if (key_is("watchers")) {
            if (!read_number(value, value_length, OPEN_GAME_WATCHERS_MAX, &n)) return 0;
            g.watchers = static_cast<int>(n);
            seen |= 64;
        }
    }
    if (seen != 127) return 0;
    std::memcpy(g.id, game->id, sizeof g.id);
    *game = g;
    return 1;
}

int open_games_list(OpenGame* out, int max) {
    char pattern[64];
    game_path("*", ".game", pattern, sizeof pattern);
    PlatFindEntry entry;
    PlatFind* find = plat_find_first(pattern, &entry);
    if (!find) return 0;
    int count = 0;
    do {
        const size_t length = std::strlen(entry.name);
        if (entry.is_directory || length <= 5 || length - 5 >= sizeof out->id) continue;
        char id[sizeof out->id];
        std::snprintf(id, sizeof id, "%.*s", static_cast<int>(length - 5), entry.name);
        char path[64];
        char lock[64];
        game_path(id, ".game", path, sizeof path);
        game_path(id, ".lock", lock, sizeof lock);
        if (!plat_lock_held(lock)) {
            // Its host is gone: the entry goes, whoever finds it first.
            plat_file_remove(path);
            plat_file_remove(lock);
            continue;
        }
        if (count >= max) continue;
        std::memcpy(out[count].id, id, sizeof id);
        if (read_game(path, &out[count])) ++count;
    } while (plat_find_next(find, &entry));
    plat_find_close(find);
    return count;
}

OpenGameFile* open_game_publish(OpenGame* game) {
    unsigned char id_bytes[8];
    if (!plat_random(id_bytes, sizeof id_bytes) || !plat_random(game->secret, sizeof game->secret)) return nullptr;
    for (size_t i = 0; i < sizeof id_bytes; ++i) std::snprintf(game->id + 2 * i, 3, "%02x", id_bytes[i]);
    plat_make_directory(OPEN_GAMES_FOLDER);
    auto* file = static_cast<OpenGameFile*>(plat_calloc(1, sizeof(OpenGameFile)));
    if (!file) return nullptr;
    char lock[64];
    game_path(game->id, ".lock", lock, sizeof lock);
    game_path(game->id, ".game", file->path, sizeof file->path);
    game_path(game->id, ".new", file->temp, sizeof file->temp);
    // The lock first: a menu that sees the game file finds it held.
    file->lock = plat_lock_create(lock);
    if (!file->lock || !write_game(file, *game)) {
        plat_lock_release(file->lock);
        plat_free(file);
        return nullptr;
    }
    return file;
}

int open_game_update(OpenGameFile* file, const OpenGame& game) { return file ? write_game(file, game) : 0; }

void open_game_withdraw(OpenGameFile* file) {
    if (!file) return;
    plat_file_remove(file->path);
    plat_lock_release(file->lock);
    plat_free(file);
}

void open_game_entry(const OpenGame& game, char* out, size_t size) {
    if (game.player2[0])
        std::snprintf(out, size, "Watch %s and %s: %s", game.host_name, game.player2, game.title);
    else
        std::snprintf(out, size, "Join %s: %s", game.host_name, game.title);
}

int open_game_matches(const OpenGame& game, const char* text, int anywhere) {
    if (!text || !*text) return 0;
    const char* fields[] = {game.title, game.host_name, game.player2};
    for (const char* f : fields)
        if (*f && (anywhere ? contains(f, text) : starts_with(f, text))) return 1;
    return 0;
}
