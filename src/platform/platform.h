// SPDX-License-Identifier: GPL-2.0-or-later
// The operating-system services the door needs, behind one small interface.
// Everything above src/platform calls these and never the system directly, so the
// same code runs as a Win32 console program and on POSIX. No system type leaks
// through this header.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
inline constexpr char PLAT_SEP = '\\';
#else
inline constexpr char PLAT_SEP = '/';
#endif

// ---- Clocks ---------------------------------------------------------------

// Milliseconds since an arbitrary start; wraps at 32 bits like GetTickCount, so
// compare two readings only by unsigned subtraction.
uint32_t plat_ticks_ms();
// High-resolution counter and its ticks per second (QueryPerformanceCounter).
int64_t plat_counter();
int64_t plat_counter_frequency();
// Sleep(ms); 0 gives up the rest of the time slice.
void plat_sleep_ms(unsigned ms);

struct PlatLocalTime {
    unsigned hour, minute, second, millisecond;
};
void plat_local_time(PlatLocalTime* out);

// Asks the system for 1 ms timer resolution while a game runs (Windows' default
// tick is 15.6 ms); harmless elsewhere. Calls must pair.
void plat_timer_precise_begin();
void plat_timer_precise_end();

// A fake clock for tests, so that waits and time-outs are tested without sleeping.
// While it is on, ticks and the counter read fake time (the counter in
// microseconds), plat_sleep_ms advances it, and a socket wait that finds nothing
// ready returns at once as a time-out after advancing fake time by its time-out.
// Each counter reading also advances fake time by auto_step_us, so a loop that
// only reads the counter still sees time pass.
void plat_fake_clock_enable(uint32_t start_ms, uint32_t auto_step_us);
void plat_fake_clock_disable();
void plat_fake_clock_advance_us(uint64_t us);
uint64_t plat_fake_clock_now_us();  // fake time since enable
// Called after every advance of fake time, with the fake time since enable.
// Tests use it to deliver input "at" a given moment. nullptr removes it.
void plat_fake_clock_set_hook(void (*hook)(uint64_t now_us, void* ctx), void* ctx);

// ---- Ending signals -------------------------------------------------------

// Catches the ways a BBS ends a door: SIGTERM, SIGHUP and SIGINT on POSIX (SIGPIPE
// is ignored, so a write to a caller who has gone fails instead of killing the
// door); on Windows the console's Ctrl+C, Ctrl+Break, close, log-off and shut-down
// events. The handler only notes which one came; the door's loops ask
// plat_stop_signal and leave the way the caller leaves. 1 when installed.
int plat_stop_signals_install();
// 0 while none came; otherwise the first that did: the signal number on POSIX,
// PLAT_STOP_CONSOLE_BASE + the console event (CTRL_C_EVENT is 0) on Windows.
int plat_stop_signal();
inline constexpr int PLAT_STOP_CONSOLE_BASE = 1000;
// The name of what plat_stop_signal returned ("SIGTERM", "CTRL_CLOSE_EVENT"), or
// "signal N" for one without a name here.
const char* plat_stop_signal_name(int code);
// Tells a waiting console handler that the door has finished its way out (saves
// written, link handed back). Windows ends the process once a close handler
// returns, so the handler waits for this, at most a little under the 5 s Windows
// allows. Nothing on POSIX.
void plat_stop_signals_done();
// Forgets a signal that came, for tests that raise one in their own process.
void plat_stop_signal_clear();

// ---- Settings file --------------------------------------------------------

// GetPrivateProfileIntA: section and key ignore case, leading blanks skipped, the
// optionally signed decimal number at the start of the value, 0 when the value
// does not start with a number, def when the file, section or key is missing.
int plat_profile_int(const char* section, const char* key, int def, const char* path);
// GetPrivateProfileStringA: the value with surrounding blanks removed (and one
// pair of surrounding quotes), cut to size - 1; def when missing. Returns the
// length written.
size_t plat_profile_string(const char* section, const char* key, const char* def,
                           char* out, size_t size, const char* path);
// GetPrivateProfileStringA with no key: the key names of the section, each ended by
// a NUL and the list by one more, in file order; cut short (perhaps within a name)
// when they do not fit in size. Returns the length written without the last NUL: 0 when the file or the
// section is missing or empty.
size_t plat_profile_keys(const char* section, char* out, size_t size, const char* path);
// A test hook told of each key plat_profile_int and plat_profile_string look up,
// before the lookup, so that a test can learn which settings a reader asks for.
// nullptr removes the hook.
using PlatProfileHook = void (*)(const char* section, const char* key, void* ctx);
void plat_profile_set_hook(PlatProfileHook hook, void* ctx);

// ---- Files and directories ------------------------------------------------

int plat_is_directory(const char* path);   // 1 when path names an existing directory
int plat_make_directory(const char* path); // 1 when created; 0 when it failed or exists
// Moves from over to, replacing to when it exists, in one step (rename /
// MoveFileExA with MOVEFILE_REPLACE_EXISTING), and makes the move itself reach the
// disk (MOVEFILE_WRITE_THROUGH; on POSIX an fsync of the folder of to after the
// rename). 1 on success; 0 when nothing was moved, or when the move was made but
// the folder could not be put on the disk.
int plat_replace_file(const char* from, const char* to);

// A file written from its start. Nothing is buffered here: each call hands its
// bytes to the system, so a full disk shows at the call that met it.
struct PlatFile;
// Creates path for writing, emptying a file that is there. nullptr when the
// system refuses or memory runs out; then nothing was created.
PlatFile* plat_file_create(const char* path);
// Writes all size bytes: 1, or 0 when the system took fewer (a full disk, a
// size limit); the bytes it took stay in the file.
int plat_file_write(PlatFile* file, const void* data, size_t size);
// Puts what was written on the disk itself, so that it survives a power cut
// (fsync / FlushFileBuffers): 1, or 0 when the system could not.
int plat_file_flush(PlatFile* file);
// Closes the file and frees file in every case: 1, or 0 when the system
// reported an error on closing. nullptr does nothing and gives 0.
int plat_file_close(PlatFile* file);
// Deletes a file: 1 when it was deleted.
int plat_file_remove(const char* path);

// The steps of the file calls above, for the test hook below.
enum PlatFileStep : int {
    PLAT_FILE_CREATE = 1,
    PLAT_FILE_WRITE,
    PLAT_FILE_FLUSH,
    PLAT_FILE_CLOSE,
    PLAT_FILE_REPLACE,       // path is the name moved to
    PLAT_FILE_FLUSH_FOLDER,  // POSIX only: path is the name moved to
    PLAT_FILE_REMOVE,
};
// A test hook called before each step is made, with the path the step is made on
// and, for a write, *size the number of bytes asked. Returning 0 makes the step
// fail as the system would, without making it; a write that fails first writes
// the first *size bytes, which the hook may lower (a short write; 0 is a full
// disk). A close that fails still closes. nullptr removes the hook.
using PlatFileHook = int (*)(int step, const char* path, size_t* size, void* ctx);
void plat_file_set_hook(PlatFileHook hook, void* ctx);

// A directory search for a wildcard pattern such as "roms/*.nes", in the manner of
// FindFirstFileA: the wildcard ignores case. Names come in case-insensitive name
// order on every system, so callers always see the same list.
struct PlatFindEntry {
    char name[260];  // bare file name, no directory
    int is_directory;
};
struct PlatFind;
// nullptr when the directory is missing, nothing matches or memory runs out;
// otherwise *first holds the first entry.
PlatFind* plat_find_first(const char* pattern, PlatFindEntry* first);
int plat_find_next(PlatFind* find, PlatFindEntry* next);  // 1 with an entry, 0 at the end
void plat_find_close(PlatFind* find);

// ---- Shared modules (the libretro core) -----------------------------------

// Loads a module the way the system's loader finds it (LoadLibraryA); on POSIX a
// name ending in ".dll" is looked for as ".so", and a bare name is looked for in
// the working directory, the program's directory and the libretro folders before
// the default search. nullptr on failure; then plat_module_error tells why.
void* plat_module_load(const char* path);
void* plat_module_symbol(void* module, const char* name);
void plat_module_free(void* module);
// The code and system text of the last failed plat_module_load (GetLastError and
// FormatMessageA; on POSIX errno and dlerror). The text is written as the system
// gives it, cut to size - 1, and may be empty.
unsigned long plat_module_error(char* text, size_t size);

// ---- Sockets --------------------------------------------------------------

// The caller's connected socket as the BBS hands it over. The all-ones value is the
// invalid socket. On POSIX it is a file descriptor number.
using PlatSocket = uint32_t;
inline constexpr PlatSocket PLAT_INVALID_SOCKET = 0xFFFFFFFFu;

enum : int {
    PLAT_IO_FAILED = -1,       // the socket failed; the link is gone
    PLAT_IO_WOULD_BLOCK = -2,  // nothing could be moved right now
};

int plat_net_startup();  // WSAStartup 2.2; 1 on success
// The handle to do I/O on for a socket inherited from another process. The same
// value wherever the inherited handle works as it is.
PlatSocket plat_socket_adopt(PlatSocket s);
void plat_socket_set_nonblocking(PlatSocket s);
// Waits until the socket is readable (or writable) for at most timeout_ms:
// 1 ready, 0 timed out, PLAT_IO_FAILED on error.
int plat_socket_wait_readable(PlatSocket s, int timeout_ms);
int plat_socket_wait_writable(PlatSocket s, int timeout_ms);
// Waits until the socket is readable (PLAT_WAIT_READ in events) or can take more
// (PLAT_WAIT_WRITE), or until plat_counter() reaches until, with the system's
// finest timer: the events found ready (0 when the time came first), or
// PLAT_IO_FAILED. Under the fake clock fake time moves on in steps of at most a
// millisecond until something is ready or the time has come.
// PLAT_WAIT_OTHER: a socket of plat_wait_watch has input (never asked for in events).
enum : int { PLAT_WAIT_READ = 1, PLAT_WAIT_WRITE = 2, PLAT_WAIT_OTHER = 4 };
int plat_socket_wait_until(PlatSocket s, int events, int64_t until);
// What the door changes on the BBS's socket, kept to be put back. Start from
// PlatSocketSaved{}: each call below fills in only its own pair.
struct PlatSocketSaved {
    int unsent_changed;  // 1 when unsent_value was read and a new bound set
    int unsent_value;
    int delay_changed;   // 1 when delay_value (TCP_NODELAY) was read and small sends made immediate
    int delay_value;
};
// Makes a wait for PLAT_WAIT_WRITE end only when fewer than about bytes wait
// unsent (Linux TCP_NOTSENT_LOWAT; Windows bounds the send buffer, SO_SNDBUF).
// The old setting goes into *saved: 1 when changed; 0 when the socket refused,
// with saved->unsent_changed 0.
int plat_socket_limit_unsent(PlatSocket s, int bytes, PlatSocketSaved* saved);
// Sends small writes as soon as they are made instead of holding them until the
// peer acknowledges what went before (TCP_NODELAY on, Nagle's algorithm off): a
// peer that delays its acknowledgements would otherwise hold every short write
// back by its delay. The old setting goes into *saved: 1 when changed; 0 when the
// socket refused, with saved->delay_changed 0.
int plat_socket_send_at_once(PlatSocket s, PlatSocketSaved* saved);
// Puts back what the two calls above changed; nothing for what they did not.
void plat_socket_restore(PlatSocket s, const PlatSocketSaved* saved);
// Bytes moved (0 when the peer closed, for recv), PLAT_IO_WOULD_BLOCK or
// PLAT_IO_FAILED. A send to a peer that has gone fails; it never kills the process.
int plat_socket_send(PlatSocket s, const void* data, int length);
// A test hook told of every socket send the system took bytes from: the bytes it
// took, as one write. nullptr removes the hook.
using PlatSendHook = void (*)(PlatSocket s, const void* data, int length, void* ctx);
void plat_socket_set_send_hook(PlatSendHook hook, void* ctx);
int plat_socket_recv(PlatSocket s, void* buffer, int size);
// 1 when s names an open handle or descriptor of this process (a socket or not),
// 0 when nothing is open under that number.
int plat_socket_usable(PlatSocket s);
// 1 when s is an open socket.
int plat_socket_is_socket(PlatSocket s);
// Bytes handed to the socket that the system has not sent yet (Linux TCP:
// SIOCOUTQNSD, not counting bytes sent and waiting to be acknowledged; other
// sockets: their whole queue). 0 when the system does not tell (Windows), which is
// where plat_socket_limit_unsent bounds the send buffer instead.
int plat_socket_unsent(PlatSocket s);

// ---- Links between doors on this machine ----------------------------------

// Doors of one BBS reach each other over TCP on the loopback address only, so no
// caller on the network can connect. Every socket made here is non-blocking.
// A listening socket on 127.0.0.1 with a port the system picks, put in *port;
// PLAT_INVALID_SOCKET when the system refuses.
PlatSocket plat_listen_local(uint16_t* port);
// The next waiting connection on listener, or PLAT_INVALID_SOCKET when none waits.
PlatSocket plat_accept(PlatSocket listener);
// Connects to 127.0.0.1:port; PLAT_INVALID_SOCKET when nothing listens there.
PlatSocket plat_connect_local(uint16_t port);
// Closes a socket made here (never the BBS's). PLAT_INVALID_SOCKET does nothing.
void plat_socket_close(PlatSocket s);
// Fills out with size bytes from the system's random source: 1, or 0 when it has none.
int plat_random(void* out, size_t size);

// Sockets that the waits for the caller (plat_socket_wait_until and
// plat_stdio_wait_until) also watch for input: when one of them is readable
// first, those waits return PLAT_WAIT_OTHER. The list is copied; at most
// PLAT_WATCH_MAX are kept, count 0 clears it.
inline constexpr int PLAT_WATCH_MAX = 16;
void plat_wait_watch(const PlatSocket* sockets, int count);

// A lock file that says its process is alive: held while the process holds it,
// and free again the moment the process ends, however it ends (an open-file lock
// on POSIX, a handle opened without sharing on Windows).
struct PlatLock;
// Creates path (only the door's user may read it where the system allows) and
// holds it. nullptr when it cannot be created or another process holds it.
PlatLock* plat_lock_create(const char* path);
// Removes the file and lets go of it. nullptr does nothing.
void plat_lock_release(PlatLock* lock);
// 1 while a lock created at path is held (by this process or another), 0 when the
// file is missing or nobody holds it.
int plat_lock_held(const char* path);
// Creates path for writing as plat_file_create does, readable and writable only by
// the door's user where the system allows.
PlatFile* plat_file_create_private(const char* path);

// ---- Standard input and output as the caller's link -----------------------

// Takes standard input and output over as the caller's connection. On POSIX a
// terminal on standard input is switched to raw mode (no echo, no line editing,
// no signal keys, no CR/NL translation, 8 bits) and both descriptors to
// non-blocking; plat_stdio_release, and failing that the end of the process, puts
// both back exactly as they were. On Windows both must be pipes. 1 on success; 0
// when standard input is closed or unusable, with nothing changed.
int plat_stdio_open();
// Gives the terminal and the descriptors back as they were found. Safe to call
// when nothing is held.
void plat_stdio_release();
// 1 when standard input is a terminal (on POSIX a tty or pty, on Windows a
// console), 0 when it is a pipe, a file, a socket or closed.
int plat_stdio_is_terminal();
// As the socket calls: 1 ready, 0 timed out, PLAT_IO_FAILED.
int plat_stdio_wait_readable(int timeout_ms);
int plat_stdio_wait_writable(int timeout_ms);
// As plat_socket_wait_until, for input on standard input and room on standard output.
int plat_stdio_wait_until(int events, int64_t until);
// Bytes moved (0 from read: input has ended), PLAT_IO_WOULD_BLOCK or PLAT_IO_FAILED.
int plat_stdio_read(void* buffer, int size);
int plat_stdio_write(const void* data, int length);
// Bytes written that the other side has not taken yet (a terminal's output
// queue); 0 for a pipe or when the system cannot tell.
int plat_stdio_unsent();

// ---- Memory ---------------------------------------------------------------

// malloc, calloc, realloc and free, with failures that tests can inject: after
// plat_alloc_fail(after, count), the next `after` requests succeed and the `count`
// after them fail (count -1: all of them). plat_alloc_fail(0, 0) turns it off.
void* plat_malloc(size_t size);
void* plat_calloc(size_t count, size_t size);
void* plat_realloc(void* block, size_t size);
void plat_free(void* block);
void plat_alloc_fail(long after, long count);
// For tests that look for leaks and for the failures they injected: the blocks
// taken through the calls above and not yet freed, and the requests refused by
// injection since the program started.
long plat_alloc_live();
long plat_alloc_refused();
