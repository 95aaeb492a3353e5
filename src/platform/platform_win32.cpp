// SPDX-License-Identifier: GPL-2.0-or-later
// The platform layer on Windows: the Win32 kernel services and Winsock 2 that the
// door was designed around, called as they are. The fake clock for tests lives in
// platform_common.cpp; every clock and wait here defers to it while it is on.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>
#include <ntsecapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "platform_internal.h"

// ---- Clocks ---------------------------------------------------------------

uint32_t plat_ticks_ms() { return plat_fake_active() ? plat_fake_ticks_ms() : GetTickCount(); }

int64_t plat_counter() {
    if (plat_fake_active()) return plat_fake_counter();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t plat_counter_frequency() {
    if (plat_fake_active()) return 1000000;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

void plat_sleep_ms(unsigned ms) {
    if (plat_fake_active()) {
        plat_fake_sleep(ms);
        return;
    }
    Sleep(ms);
}

void plat_local_time(PlatLocalTime* out) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    out->hour = st.wHour;
    out->minute = st.wMinute;
    out->second = st.wSecond;
    out->millisecond = st.wMilliseconds;
}

void plat_timer_precise_begin() { timeBeginPeriod(1); }
void plat_timer_precise_end() { timeEndPeriod(1); }

// ---- Ending signals -------------------------------------------------------

namespace {

volatile LONG stop_code = 0;
HANDLE stop_done = nullptr;  // set once the door has finished its way out
// Windows ends the process about 5 s after a close event reaches the handler.
constexpr DWORD STOP_WAIT_MS = 4500;

struct EventName {
    DWORD event;
    const char* name;
};
constexpr EventName stop_events[] = {{CTRL_C_EVENT, "CTRL_C_EVENT"},
                                     {CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT"},
                                     {CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT"},
                                     {CTRL_LOGOFF_EVENT, "CTRL_LOGOFF_EVENT"},
                                     {CTRL_SHUTDOWN_EVENT, "CTRL_SHUTDOWN_EVENT"}};

// Runs on a thread of its own that the system starts. It notes the first event
// for the door's loops; for the events after which Windows ends the process it
// then waits, bounded, until the main thread has saved the game and let go.
BOOL WINAPI on_console_event(DWORD event) {
    bool known = false;
    for (const EventName& e : stop_events) known = known || e.event == event;
    if (!known) return FALSE;
    InterlockedCompareExchange(&stop_code, static_cast<LONG>(PLAT_STOP_CONSOLE_BASE + event), 0);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && stop_done)
        WaitForSingleObject(stop_done, STOP_WAIT_MS);
    return TRUE;
}

}  // namespace

int plat_stop_signals_install() {
    if (!stop_done) stop_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A door started in a process group of its own has Ctrl+C switched off; the
    // BBS's Ctrl+C should end it like any other.
    SetConsoleCtrlHandler(nullptr, FALSE);
    return SetConsoleCtrlHandler(on_console_event, TRUE) && stop_done ? 1 : 0;
}

int plat_stop_signal() { return static_cast<int>(InterlockedCompareExchange(&stop_code, 0, 0)); }

const char* plat_stop_signal_name(int code) {
    for (const EventName& e : stop_events)
        if (static_cast<int>(PLAT_STOP_CONSOLE_BASE + e.event) == code) return e.name;
    static char other[24];
    std::snprintf(other, sizeof other, "signal %d", code);
    return other;
}

void plat_stop_signals_done() {
    if (stop_done) SetEvent(stop_done);
}

void plat_stop_signal_clear() { InterlockedExchange(&stop_code, 0); }

// ---- Settings file --------------------------------------------------------

int plat_profile_int(const char* section, const char* key, int def, const char* path) {
    plat_profile_note(section, key);
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, path));
}

size_t plat_profile_string(const char* section, const char* key, const char* def, char* out,
                           size_t size, const char* path) {
    plat_profile_note(section, key);
    if (size == 0) return 0;
    DWORD length = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    return GetPrivateProfileStringA(section, key, def ? def : "", out, length, path);
}

size_t plat_profile_keys(const char* section, char* out, size_t size, const char* path) {
    if (size < 2) {
        if (size) out[0] = '\0';
        return 0;
    }
    DWORD length = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    return GetPrivateProfileStringA(section, nullptr, "", out, length, path);
}

// ---- Files and directories ------------------------------------------------

int plat_is_directory(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int plat_make_directory(const char* path) { return CreateDirectoryA(path, nullptr) ? 1 : 0; }

int plat_replace_file(const char* from, const char* to) {
    if (!plat_file_hook_allows(PLAT_FILE_REPLACE, to, nullptr)) return 0;
    // Write-through: the call returns only once the move is on the disk.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

struct PlatFile {
    HANDLE handle;
    const char* path;  // the name created, for the test hook; kept right after the record
};

// The working directory's own permissions decide who may read: a door's files
// live where the sysop put them.
PlatFile* plat_file_create_private(const char* path) { return plat_file_create(path); }

PlatFile* plat_file_create(const char* path) {
    if (!path || !plat_file_hook_allows(PLAT_FILE_CREATE, path, nullptr)) return nullptr;
    size_t length = std::strlen(path);
    auto* file = static_cast<PlatFile*>(plat_malloc(sizeof(PlatFile) + length + 1));
    if (!file) return nullptr;
    file->path = static_cast<const char*>(std::memcpy(file + 1, path, length + 1));
    file->handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->handle == INVALID_HANDLE_VALUE) {
        plat_free(file);
        return nullptr;
    }
    return file;
}

int plat_file_write(PlatFile* file, const void* data, size_t size) {
    if (!file) return 0;
    size_t allowed = size;
    bool fails = !plat_file_hook_allows(PLAT_FILE_WRITE, file->path, &allowed);
    if (fails) size = std::min(size, allowed);
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        DWORD wrote = 0;
        DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(file->handle, p, ask, &wrote, nullptr) || wrote == 0) return 0;
        p += wrote;
        size -= wrote;
    }
    return fails ? 0 : 1;
}

int plat_file_flush(PlatFile* file) {
    if (!file || !plat_file_hook_allows(PLAT_FILE_FLUSH, file->path, nullptr)) return 0;
    return FlushFileBuffers(file->handle) ? 1 : 0;
}

int plat_file_close(PlatFile* file) {
    if (!file) return 0;
    bool allowed = plat_file_hook_allows(PLAT_FILE_CLOSE, file->path, nullptr);
    bool closed = CloseHandle(file->handle) != 0;
    plat_free(file);
    return allowed && closed ? 1 : 0;
}

int plat_file_remove(const char* path) {
    if (!path || !plat_file_hook_allows(PLAT_FILE_REMOVE, path, nullptr)) return 0;
    return DeleteFileA(path) ? 1 : 0;
}

namespace {

// The extension of the pattern's last part when it is plain text (".nes" of
// "roms\*.nes"), or nullptr when it has none or holds a wildcard.
const char* pattern_extension(const char* pattern) {
    const char* base = pattern;
    for (const char* p = pattern; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    if (!dot || std::strpbrk(dot, "*?")) return nullptr;
    return dot;
}

// The search also matches through 8.3 short names, so "*.nes" finds
// "game.nesx" as GAME~1.NES; only the long name counts here.
bool long_name_has_extension(const char* name, const char* extension) {
    size_t n = std::strlen(name), e = std::strlen(extension);
    return n >= e && plat_ascii_casecmp(name + n - e, extension) == 0;
}

}  // namespace

PlatFind* plat_find_first(const char* pattern, PlatFindEntry* first) {
    WIN32_FIND_DATAA data;
    HANDLE handle = FindFirstFileA(pattern, &data);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const char* extension = pattern_extension(pattern);
    PlatFind* find = plat_find_begin();
    for (bool more = find != nullptr; more; more = FindNextFileA(handle, &data)) {
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
        if (extension && !long_name_has_extension(data.cFileName, extension)) continue;
        PlatFindEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s", data.cFileName);
        entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        if (!plat_find_add(find, entry)) {
            plat_find_close(find);
            find = nullptr;
            break;
        }
    }
    FindClose(handle);
    return find ? plat_find_start(find, first) : nullptr;
}

// ---- Shared modules -------------------------------------------------------

namespace {

unsigned long module_error_code = 0;
char module_error_text[256];

}  // namespace

void* plat_module_load(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        module_error_code = GetLastError();
        std::memset(module_error_text, 0, sizeof module_error_text);
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       module_error_code, 0, module_error_text, sizeof module_error_text, nullptr);
        module_error_text[sizeof module_error_text - 1] = '\0';
    }
    return reinterpret_cast<void*>(module);
}

void* plat_module_symbol(void* module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void plat_module_free(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

unsigned long plat_module_error(char* text, size_t size) {
    if (size) std::snprintf(text, size, "%s", module_error_text);
    return module_error_code;
}

// ---- Sockets --------------------------------------------------------------

int plat_net_startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
}

// Wine hands the inherited handle over, but its send and getsockopt refuse a
// socket made by another process (select and recv take it). A copy made in this
// process works everywhere; on Windows itself the first check passes.
PlatSocket plat_socket_adopt(PlatSocket s) {
    auto handle = static_cast<SOCKET>(s);
    int type = 0;
    int length = sizeof type;
    if (getsockopt(handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0) return s;
    if (WSAGetLastError() != WSAENOTSOCK) return s;
    WSAPROTOCOL_INFOA info;
    if (WSADuplicateSocketA(handle, GetCurrentProcessId(), &info) != 0) return s;
    SOCKET copy = WSASocketA(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                             WSA_FLAG_OVERLAPPED);
    return copy == INVALID_SOCKET ? s : static_cast<PlatSocket>(copy);
}

void plat_socket_set_nonblocking(PlatSocket s) {
    u_long on = 1;
    ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
}

namespace {

int socket_wait(PlatSocket s, bool for_write, int timeout_ms) {
    const bool fake = plat_fake_active();
    int ms = fake ? 0 : std::max(timeout_ms, 0);
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(s), &ready);
    FD_SET(static_cast<SOCKET>(s), &failed);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    int r = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &wait);
    if (r == SOCKET_ERROR) return PLAT_IO_FAILED;
    // A failed socket counts as ready: the following send or recv reports it.
    int result = r > 0 ? 1 : 0;
    return fake ? plat_fake_wait_result(result, timeout_ms) : result;
}

int io_result(int n) {
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? PLAT_IO_WOULD_BLOCK : PLAT_IO_FAILED;
}

}  // namespace

int plat_socket_wait_readable(PlatSocket s, int timeout_ms) { return socket_wait(s, false, timeout_ms); }

int plat_socket_wait_writable(PlatSocket s, int timeout_ms) { return socket_wait(s, true, timeout_ms); }

int plat_socket_send(PlatSocket s, const void* data, int length) {
    int sent = io_result(send(static_cast<SOCKET>(s), static_cast<const char*>(data), length, 0));
    plat_socket_note_send(s, data, sent);
    return sent;
}

int plat_socket_recv(PlatSocket s, void* buffer, int size) {
    return io_result(recv(static_cast<SOCKET>(s), static_cast<char*>(buffer), size, 0));
}

namespace {

struct WaitSelect {
    SOCKET s;
    int events;
};

// select on the wanted events for at most ms milliseconds.
int wait_select(SOCKET s, int events, int ms) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (events & PLAT_WAIT_READ) FD_SET(s, &readable);
    if (events & PLAT_WAIT_WRITE) FD_SET(s, &writable);
    FD_SET(s, &failed);
    const PlatSocket* watched = nullptr;
    const int watched_count = plat_watched(&watched);
    for (int i = 0; i < watched_count; ++i) FD_SET(static_cast<SOCKET>(watched[i]), &readable);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    int r = select(0, &readable, &writable, &failed, &wait);
    if (r == SOCKET_ERROR) return PLAT_IO_FAILED;
    if (r == 0) return 0;
    // A failed socket counts as ready: the following send or recv reports it.
    int ready = 0;
    for (int i = 0; i < watched_count; ++i)
        if (FD_ISSET(static_cast<SOCKET>(watched[i]), &readable)) ready |= PLAT_WAIT_OTHER;
    if (FD_ISSET(s, &readable) || FD_ISSET(s, &failed)) ready |= PLAT_WAIT_READ;
    if (FD_ISSET(s, &writable) || FD_ISSET(s, &failed)) ready |= PLAT_WAIT_WRITE;
    return ready & (events | PLAT_WAIT_OTHER);
}

int wait_select_now(void* ctx) {
    auto* w = static_cast<WaitSelect*>(ctx);
    return wait_select(w->s, w->events, 0);
}

// Windows 10 (1803 on) has waitable timers that keep to a fraction of a
// millisecond; older systems refuse the flag and wait at the system timer's
// period, which plat_timer_precise_begin sets to 1 ms for a game.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// select counts in ticks of the system timer: where the precise timer exists,
// select watches the link until this close to the deadline, and the timer waits
// out the rest. Input that comes then waits at most this long.
constexpr int64_t PRECISE_TAIL_US = 2000;

HANDLE precise_timer() {
    static HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
    return timer;
}

// Sleeps on the precise timer until plat_counter() reaches until; false when the
// system has no such timer.
bool sleep_precisely_until(int64_t until) {
    HANDLE timer = precise_timer();
    if (!timer) return false;
    const int64_t left = until - plat_counter();
    if (left <= 0) return true;
    LARGE_INTEGER due;
    due.QuadPart = -(left * 10000000 / plat_counter_frequency());  // relative, in 100 ns steps
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
    return WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

int64_t microseconds_until(int64_t until) {
    return std::max<int64_t>(until - plat_counter(), 0) * 1000000 / plat_counter_frequency();
}

}  // namespace

int plat_socket_wait_until(PlatSocket s, int events, int64_t until) {
    WaitSelect w{static_cast<SOCKET>(s), events};
    if (plat_fake_active()) return plat_fake_wait_until(until, wait_select_now, &w);
    int64_t left_us = microseconds_until(until);
    if (left_us < 1000000 && precise_timer()) {
        const int64_t watch_ms = (left_us - PRECISE_TAIL_US) / 1000;
        if (watch_ms > 0) {
            int ready = wait_select(w.s, events, static_cast<int>(watch_ms));
            if (ready != 0) return ready;
        }
        if (sleep_precisely_until(until)) return wait_select(w.s, events, 0);
        left_us = microseconds_until(until);
    }
    // Rounded up, so the wait never ends early and the loop never spins through the
    // last fraction of a millisecond.
    return wait_select(w.s, events, static_cast<int>(std::min<int64_t>((left_us + 999) / 1000, 1000)));
}

int plat_socket_limit_unsent(PlatSocket s, int bytes, PlatSocketSaved* saved) {
    saved->unsent_changed = 0;
    auto handle = static_cast<SOCKET>(s);
    int old = 0;
    int length = sizeof old;
    if (getsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&old), &length) != 0) return 0;
    if (setsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) != 0)
        return 0;
    saved->unsent_changed = 1;
    saved->unsent_value = old;
    return 1;
}

int plat_socket_send_at_once(PlatSocket s, PlatSocketSaved* saved) {
    saved->delay_changed = 0;
    auto handle = static_cast<SOCKET>(s);
    // Read into a zeroed int and taken as on or off, whatever size Winsock answers with.
    int old = 0;
    int length = sizeof old;
    const BOOL on = TRUE;
    if (getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&old), &length) != 0) return 0;
    if (setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0) return 0;
    saved->delay_changed = 1;
    saved->delay_value = old != 0;
    return 1;
}

void plat_socket_restore(PlatSocket s, const PlatSocketSaved* saved) {
    if (!saved) return;
    auto handle = static_cast<SOCKET>(s);
    if (saved->unsent_changed)
        setsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&saved->unsent_value),
                   sizeof saved->unsent_value);
    if (saved->delay_changed) {
        const BOOL value = saved->delay_value ? TRUE : FALSE;
        setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value), sizeof value);
    }
}

int plat_socket_usable(PlatSocket s) {
    int type = 0;
    int length = sizeof type;
    if (getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0)
        return 1;
    if (WSAGetLastError() != WSAENOTSOCK) return 1;
    // No socket of ours (or one wine will not answer for): is any handle open under that number?
    // The topmost numbers are pseudo-handles (the current process, thread, token...)
    // that always look open on 32-bit Windows; no inherited socket has one.
    if (s >= 0xFFFFFFF0u) return 0;
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(s)), &flags) ? 1 : 0;
}

int plat_socket_is_socket(PlatSocket s) {
    int type = 0;
    int length = sizeof type;
    return getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0
               ? 1
               : 0;
}

// Winsock does not tell how much of what was sent is still queued; the send buffer
// is bounded instead (plat_socket_limit_unsent), so what the door holds itself counts.
int plat_socket_unsent(PlatSocket) { return 0; }

// ---- Standard input and output --------------------------------------------

namespace {

// Standard input and output as pipes. Reads never block: only what PeekNamedPipe
// says is waiting is read.
bool stdio_held = false;
HANDLE stdio_in = INVALID_HANDLE_VALUE;
HANDLE stdio_out = INVALID_HANDLE_VALUE;

bool stdio_handle_usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Bytes waiting on the input pipe; -1 when the other end has closed it.
long stdio_waiting() {
    DWORD waiting = 0;
    if (!PeekNamedPipe(stdio_in, nullptr, 0, nullptr, &waiting, nullptr)) return -1;
    return static_cast<long>(waiting);
}

}  // namespace

int plat_stdio_open() {
    if (stdio_held) return 1;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!stdio_handle_usable(in) || !stdio_handle_usable(out)) return 0;
    if (GetFileType(in) != FILE_TYPE_PIPE) return 0;
    stdio_in = in;
    stdio_out = out;
    stdio_held = true;
    return 1;
}

int plat_stdio_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? 1 : 0;
}

void plat_stdio_release() {
    stdio_held = false;
    stdio_in = stdio_out = INVALID_HANDLE_VALUE;
}

int plat_stdio_wait_readable(int timeout_ms) {
    if (!stdio_held) return PLAT_IO_FAILED;
    if (plat_fake_active()) return plat_fake_wait_result(stdio_waiting() != 0 ? 1 : 0, timeout_ms);
    DWORD start = GetTickCount();
    for (;;) {
        // An input that has ended counts as ready: the read reports it.
        if (stdio_waiting() != 0) return 1;
        if (GetTickCount() - start >= static_cast<DWORD>(std::max(timeout_ms, 0))) return 0;
        Sleep(1);
    }
}

// Writes to a pipe wait until the other side has taken them.
int plat_stdio_wait_writable(int) { return stdio_held ? 1 : PLAT_IO_FAILED; }

namespace {

// Input from the caller first; then whether a watched socket has input.
int stdio_ready_now(void*) {
    if (stdio_waiting() != 0) return PLAT_WAIT_READ;
    const PlatSocket* watched = nullptr;
    const int watched_count = plat_watched(&watched);
    if (watched_count == 0) return 0;
    fd_set readable;
    FD_ZERO(&readable);
    for (int i = 0; i < watched_count; ++i) FD_SET(static_cast<SOCKET>(watched[i]), &readable);
    timeval now{0, 0};
    return select(0, &readable, nullptr, nullptr, &now) > 0 ? PLAT_WAIT_OTHER : 0;
}

}  // namespace

int plat_stdio_wait_until(int events, int64_t until) {
    if (!stdio_held) return PLAT_IO_FAILED;
    if (events & PLAT_WAIT_WRITE) return PLAT_WAIT_WRITE;  // a pipe write always goes, waiting
    if (plat_fake_active()) return plat_fake_wait_until(until, stdio_ready_now, nullptr);
    // A pipe cannot be waited on: it is looked at every millisecond, or sooner
    // when the deadline comes first. An input that has ended counts as ready.
    const int64_t millisecond = plat_counter_frequency() / 1000;
    for (;;) {
        if (int ready = stdio_ready_now(nullptr)) return ready;
        const int64_t now = plat_counter();
        if (now >= until) return 0;
        if (!sleep_precisely_until(std::min(until, now + millisecond))) Sleep(1);
    }
}

int plat_stdio_read(void* buffer, int size) {
    long waiting = stdio_waiting();
    if (waiting < 0) return 0;
    if (waiting == 0) return PLAT_IO_WOULD_BLOCK;
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<long>(waiting, size));
    if (!ReadFile(stdio_in, buffer, want, &n, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : PLAT_IO_FAILED;
    return static_cast<int>(n);
}

int plat_stdio_write(const void* data, int length) {
    DWORD n = 0;
    if (!WriteFile(stdio_out, data, static_cast<DWORD>(length), &n, nullptr)) return PLAT_IO_FAILED;
    return static_cast<int>(n);
}

int plat_stdio_unsent() { return 0; }

// ---- Links between doors on this machine ----------------------------------

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void make_nonblocking_nodelay(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    // Keys are a few bytes each: they must not wait for more to fill a packet.
    BOOL nodelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
}

}  // namespace

PlatSocket plat_listen_local(uint16_t* port) {
    if (!plat_net_startup()) return PLAT_INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return PLAT_INVALID_SOCKET;
    // No other program may take over the port while the door listens on it.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in a = loopback(0);
    int length = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        closesocket(s);
        return PLAT_INVALID_SOCKET;
    }
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    *port = ntohs(a.sin_port);
    return static_cast<PlatSocket>(s);
}

PlatSocket plat_accept(PlatSocket listener) {
    SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return PLAT_INVALID_SOCKET;
    make_nonblocking_nodelay(s);
    return static_cast<PlatSocket>(s);
}

PlatSocket plat_connect_local(uint16_t port) {
    if (!plat_net_startup()) return PLAT_INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return PLAT_INVALID_SOCKET;
    // Connected without blocking, then waited for with select for at most two
    // seconds, about what Windows takes to give up on a refused port anyway. A
    // blocking connect has no bound of its own, and 32-bit wine under qemu (how
    // the 32-bit door is tested) sometimes never returns from one. The wait is
    // real even under the fake clock: it is the system's, not the game's.
    make_nonblocking_nodelay(s);
    sockaddr_in a = loopback(port);
    bool connected = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{2, 0};
        connected = select(0, nullptr, &writable, &failed, &wait) == 1 && FD_ISSET(s, &writable);
    }
    if (!connected) {
        closesocket(s);
        return PLAT_INVALID_SOCKET;
    }
    return static_cast<PlatSocket>(s);
}

void plat_socket_close(PlatSocket s) {
    if (s != PLAT_INVALID_SOCKET) closesocket(static_cast<SOCKET>(s));
}

int plat_random(void* out, size_t size) {
    return RtlGenRandom(out, static_cast<ULONG>(size)) ? 1 : 0;
}

// Opened without sharing: while the process lives no other open succeeds, and the
// system closes the handle, deleting the file, whenever the process ends.
struct PlatLock {
    HANDLE handle;
};

PlatLock* plat_lock_create(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto* lock = static_cast<PlatLock*>(plat_calloc(1, sizeof(PlatLock)));
    if (!lock) {
        CloseHandle(h);
        return nullptr;
    }
    lock->handle = h;
    return lock;
}

void plat_lock_release(PlatLock* lock) {
    if (!lock) return;
    CloseHandle(lock->handle);
    plat_free(lock);
}

int plat_lock_held(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return 0;
    }
    const DWORD error = GetLastError();
    // A file pending deletion refuses opens too: its holder is leaving.
    return error == ERROR_SHARING_VIOLATION ? 1 : 0;
}
