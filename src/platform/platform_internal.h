// Shared between the platform's common part and its per-system implementations:
// the fake clock's view for the system code. Not for use outside src/platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

bool plat_fake_active();
uint32_t plat_fake_ticks_ms();
int64_t plat_fake_counter();
void plat_fake_sleep(unsigned ms);
// What a socket wait of timeout_ms does under the fake clock, given whether the
// socket was ready when polled without waiting.
int plat_fake_wait_result(int ready, int timeout_ms);
// A wait until the counter reaches until under the fake clock: poll(), which
// looks without waiting, is asked after each fake step of at most a millisecond.
int plat_fake_wait_until(int64_t until, int (*poll)(void* ctx), void* ctx);

// A directory search collects every match first, so that each system can hand them
// out in the same order. Its memory comes from the platform allocator, so tests
// can make it run out.
struct PlatFind {
    PlatFindEntry* entries;
    size_t count;
    size_t capacity;
    size_t next;
};
int plat_ascii_casecmp(const char* a, const char* b);
// An empty search, or nullptr when memory runs out.
PlatFind* plat_find_begin();
// Adds a match: 1, or 0 when memory runs out.
int plat_find_add(PlatFind* find, const PlatFindEntry& entry);
// Sorts the matches in case-insensitive name order and hands out the first; frees
// the search and returns nullptr when there is none.
PlatFind* plat_find_start(PlatFind* find, PlatFindEntry* first);

// Asks the test hook of the file calls about a step: 1 to make it, 0 to fail it
// (see plat_file_set_hook). Without a hook every step is made.
int plat_file_hook_allows(int step, const char* path, size_t* size);

// Tells the socket send hook (see plat_socket_set_send_hook) of a send whose
// result was sent; nothing for a result that moved no bytes or without a hook.
void plat_socket_note_send(PlatSocket s, const void* data, int sent);
// Tells the test hook of the settings readers about a lookup (see plat_profile_set_hook).
void plat_profile_note(const char* section, const char* key);
