// The parts of the platform layer that are the same everywhere: the fake clock that
// tests drive, the allocator with injectable failures and its count of live
// blocks, the test hooks of the file calls and the settings readers, and the
// sorting of directory searches.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "platform_internal.h"

namespace {

bool fake_on = false;
uint32_t fake_start_ms = 0;
uint32_t fake_step_us = 0;
uint64_t fake_now_us = 0;
void (*fake_hook)(uint64_t, void*) = nullptr;
void* fake_hook_ctx = nullptr;

long alloc_pass_left = 0;  // requests that still succeed before failures start
long alloc_fail_left = 0;  // failures still to give; -1 for all of them
long alloc_live = 0;
long alloc_refused = 0;

bool alloc_should_fail() {
    if (alloc_fail_left == 0) return false;
    if (alloc_pass_left > 0) {
        --alloc_pass_left;
        return false;
    }
    if (alloc_fail_left > 0) --alloc_fail_left;
    ++alloc_refused;
    return true;
}

void* counted(void* block) {
    if (block) ++alloc_live;
    return block;
}

PlatFileHook file_hook = nullptr;
void* file_hook_ctx = nullptr;
PlatSendHook send_hook = nullptr;
void* send_hook_ctx = nullptr;

PlatProfileHook profile_hook = nullptr;
void* profile_hook_ctx = nullptr;

}  // namespace

void plat_fake_clock_enable(uint32_t start_ms, uint32_t auto_step_us) {
    fake_on = true;
    fake_start_ms = start_ms;
    fake_step_us = auto_step_us;
    fake_now_us = 0;
}

void plat_fake_clock_disable() {
    fake_on = false;
    fake_hook = nullptr;
    fake_hook_ctx = nullptr;
}

void plat_fake_clock_advance_us(uint64_t us) {
    fake_now_us += us;
    // The hook may deliver input and read the clock, but never advances it itself.
    if (fake_hook) fake_hook(fake_now_us, fake_hook_ctx);
}

uint64_t plat_fake_clock_now_us() { return fake_now_us; }

void plat_fake_clock_set_hook(void (*hook)(uint64_t, void*), void* ctx) {
    fake_hook = hook;
    fake_hook_ctx = ctx;
}

bool plat_fake_active() { return fake_on; }

uint32_t plat_fake_ticks_ms() {
    return fake_start_ms + static_cast<uint32_t>(fake_now_us / 1000);
}

int64_t plat_fake_counter() {
    int64_t now = static_cast<int64_t>(fake_now_us);
    if (fake_step_us) plat_fake_clock_advance_us(fake_step_us);
    return now;
}

void plat_fake_sleep(unsigned ms) {
    plat_fake_clock_advance_us(ms ? ms * 1000ull : fake_step_us);
}

int plat_fake_wait_result(int ready, int timeout_ms) {
    if (ready != 0) return ready;
    if (timeout_ms > 0) plat_fake_clock_advance_us(static_cast<uint64_t>(timeout_ms) * 1000);
    return 0;
}

int plat_fake_wait_until(int64_t until, int (*poll)(void* ctx), void* ctx) {
    for (;;) {
        int ready = poll(ctx);
        if (ready != 0) return ready;
        const auto now = static_cast<int64_t>(fake_now_us);
        if (now >= until) return 0;
        plat_fake_clock_advance_us(static_cast<uint64_t>(std::min<int64_t>(until - now, 1000)));
    }
}

void* plat_malloc(size_t size) { return alloc_should_fail() ? nullptr : counted(std::malloc(size)); }

void* plat_calloc(size_t count, size_t size) {
    return alloc_should_fail() ? nullptr : counted(std::calloc(count, size));
}

void* plat_realloc(void* block, size_t size) {
    if (alloc_should_fail()) return nullptr;
    void* grown = std::realloc(block, size);
    return block ? grown : counted(grown);
}

void plat_free(void* block) {
    if (block) --alloc_live;
    std::free(block);
}

void plat_alloc_fail(long after, long count) {
    alloc_pass_left = after;
    alloc_fail_left = count;
}

long plat_alloc_live() { return alloc_live; }

long plat_alloc_refused() { return alloc_refused; }

void plat_file_set_hook(PlatFileHook hook, void* ctx) {
    file_hook = hook;
    file_hook_ctx = ctx;
}

int plat_file_hook_allows(int step, const char* path, size_t* size) {
    size_t none = 0;
    return file_hook ? file_hook(step, path, size ? size : &none, file_hook_ctx) : 1;
}

void plat_socket_set_send_hook(PlatSendHook hook, void* ctx) {
    send_hook = hook;
    send_hook_ctx = ctx;
}

void plat_socket_note_send(PlatSocket s, const void* data, int sent) {
    if (send_hook && sent > 0) send_hook(s, data, sent, send_hook_ctx);
}

void plat_profile_set_hook(PlatProfileHook hook, void* ctx) {
    profile_hook = hook;
    profile_hook_ctx = ctx;
}

void plat_profile_note(const char* section, const char* key) {
    if (profile_hook) profile_hook(section, key, profile_hook_ctx);
}

int plat_ascii_casecmp(const char* a, const char* b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        int d = lower(static_cast<unsigned char>(*a)) - lower(static_cast<unsigned char>(*b));
        if (d != 0 || *a == '\0') return d;
    }
}

PlatFind* plat_find_begin() { return static_cast<PlatFind*>(plat_calloc(1, sizeof(PlatFind))); }

int plat_find_add(PlatFind* find, const PlatFindEntry& entry) {
    if (find->count == find->capacity) {
        size_t capacity = find->capacity ? find->capacity * 2 : 16;
        void* grown = plat_realloc(find->entries, capacity * sizeof(PlatFindEntry));
        if (!grown) return 0;
        find->entries = static_cast<PlatFindEntry*>(grown);
        find->capacity = capacity;
    }
    find->entries[find->count++] = entry;
    return 1;
}

PlatFind* plat_find_start(PlatFind* find, PlatFindEntry* first) {
    // NTFS lists names in case-insensitive order; FAT, network drives and readdir
    // do not. Sorting everywhere gives callers the same menu on every system.
    std::stable_sort(find->entries, find->entries + find->count,
                     [](const PlatFindEntry& a, const PlatFindEntry& b) {
                         int c = plat_ascii_casecmp(a.name, b.name);
                         return c != 0 ? c < 0 : std::strcmp(a.name, b.name) < 0;
                     });
    if (find->count == 0) {
        plat_find_close(find);
        return nullptr;
    }
    *first = find->entries[0];
    find->next = 1;
    return find;
}

int plat_find_next(PlatFind* find, PlatFindEntry* next) {
    if (!find || find->next >= find->count) return 0;
    *next = find->entries[find->next++];
    return 1;
}

void plat_find_close(PlatFind* find) {
    if (!find) return;
    plat_free(find->entries);
    plat_free(find);
}
