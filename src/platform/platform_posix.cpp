// SPDX-License-Identifier: GPL-2.0-or-later
// The platform layer on POSIX systems (Linux): the Win32 and Winsock services the
// door was designed around, rebuilt from what the rest of the program expects of
// them.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/sockios.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "platform_internal.h"

// ---- Clocks ---------------------------------------------------------------

uint32_t plat_ticks_ms() {
    if (plat_fake_active()) return plat_fake_ticks_ms();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int64_t plat_counter() {
    if (plat_fake_active()) return plat_fake_counter();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t plat_counter_frequency() { return plat_fake_active() ? 1000000 : 1000000000; }

void plat_sleep_ms(unsigned ms) {
    if (plat_fake_active()) {
        plat_fake_sleep(ms);
        return;
    }
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void plat_local_time(PlatLocalTime* out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    out->hour = static_cast<unsigned>(local.tm_hour);
    out->minute = static_cast<unsigned>(local.tm_min);
    out->second = static_cast<unsigned>(local.tm_sec);
    out->millisecond = static_cast<unsigned>(ts.tv_nsec / 1000000);
}

// The POSIX sleep is already fine-grained.
void plat_timer_precise_begin() {}
void plat_timer_precise_end() {}

// ---- Ending signals -------------------------------------------------------

namespace {

volatile sig_atomic_t stop_signal = 0;

struct SignalName {
    int number;
    const char* name;
};
constexpr SignalName stop_signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

// Only notes the first signal: everything else happens in the door's own loops.
void on_stop_signal(int number) {
    if (stop_signal == 0) stop_signal = number;
}

}  // namespace

int plat_stop_signals_install() {
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep file I/O whole; poll and nanosleep still return early
    // with EINTR, which their loops here take as a reason to look again.
    action.sa_flags = SA_RESTART;
    int installed = 1;
    for (const SignalName& s : stop_signals)
        if (sigaction(s.number, &action, nullptr) != 0) installed = 0;
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) installed = 0;
    return installed;
}

int plat_stop_signal() { return stop_signal; }

const char* plat_stop_signal_name(int code) {
    for (const SignalName& s : stop_signals)
        if (s.number == code) return s.name;
    static char other[24];
    std::snprintf(other, sizeof other, "signal %d", code);
    return other;
}

void plat_stop_signals_done() {}

void plat_stop_signal_clear() { stop_signal = 0; }

// ---- Settings file --------------------------------------------------------

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Calls each(key, value) for the key lines of the first section named section, in
// file order, while it returns true; keys and values trimmed. 0 when the file
// cannot be read.
template <class Each>
int profile_walk(const char* section, const char* path, Each each) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    bool in_section = false;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string text = trim(std::string(line, strcspn(line, "\n")));
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            if (in_section) break;
            size_t close = text.find(']');
            std::string name = trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            in_section = strcasecmp(name.c_str(), section) == 0;
            continue;
        }
        if (!in_section) continue;
        size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        if (!each(trim(text.substr(0, eq)), trim(text.substr(eq + 1)))) break;
    }
    std::fclose(f);
    return 1;
}

// The raw value of section/key, in the way the Windows profile reader finds it:
// the first section of that name, the first key of that name in it.
bool profile_lookup(const char* section, const char* key, const char* path, std::string* value) {
    bool found = false;
    profile_walk(section, path, [&](const std::string& name, const std::string& text) {
        if (strcasecmp(name.c_str(), key) != 0) return true;
        *value = text;
        found = true;
        return false;
    });
    return found;
}

}  // namespace

int plat_profile_int(const char* section, const char* key, int def, const char* path) {
    plat_profile_note(section, key);
    std::string value;
    // An empty value counts as missing, as GetPrivateProfileIntA has it.
    if (!profile_lookup(section, key, path, &value) || value.empty()) return def;
    const char* p = value.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + (*p++ - '0');
        if (n > 0xFFFFFFFFll) n = 0xFFFFFFFFll;  // the Windows reader keeps 32 bits
    }
    return static_cast<int>(static_cast<uint32_t>(negative ? -n : n));
}

size_t plat_profile_string(const char* section, const char* key, const char* def, char* out,
                           size_t size, const char* path) {
    plat_profile_note(section, key);
    if (size == 0) return 0;
    std::string value;
    if (!profile_lookup(section, key, path, &value)) value = def ? def : "";
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    size_t n = std::min(value.size(), size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

size_t plat_profile_keys(const char* section, char* out, size_t size, const char* path) {
    if (size < 2) {
        if (size) out[0] = '\0';
        return 0;
    }
    size_t used = 0;
    // Whole names only: the list ends where the next would not fit.
    profile_walk(section, path, [&](const std::string& name, const std::string&) {
        if (name.empty()) return true;
        if (used + name.size() + 2 > size) return false;
        std::memcpy(out + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
        return true;
    });
    out[used] = '\0';
    return used;
}

// ---- Files and directories ------------------------------------------------

int plat_is_directory(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int plat_make_directory(const char* path) { return mkdir(path, 0777) == 0 ? 1 : 0; }

namespace {

// Makes the folder's list of names reach the disk, so that a rename in it
// survives a power cut.
bool flush_folder_of(const char* path) {
    if (!plat_file_hook_allows(PLAT_FILE_FLUSH_FOLDER, path, nullptr)) return false;
    char folder[4096];
    const char* slash = std::strrchr(path, '/');
    int n = !slash ? std::snprintf(folder, sizeof folder, ".")
                   : std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path + 1), path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof folder) return false;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result = fsync(fd);
    // Some file systems cannot flush a folder at all; they give EINVAL.
    bool flushed = result == 0 || errno == EINVAL;
    close(fd);
    return flushed;
}

}  // namespace

int plat_replace_file(const char* from, const char* to) {
    if (!plat_file_hook_allows(PLAT_FILE_REPLACE, to, nullptr)) return 0;
    if (std::rename(from, to) != 0) return 0;
    return flush_folder_of(to) ? 1 : 0;
}

struct PlatFile {
    int fd;
    const char* path;  // the name created, for the test hook; kept right after the record
};

namespace {

PlatFile* file_create(const char* path, mode_t mode) {
    if (!path || !plat_file_hook_allows(PLAT_FILE_CREATE, path, nullptr)) return nullptr;
    size_t length = std::strlen(path);
    auto* file = static_cast<PlatFile*>(plat_malloc(sizeof(PlatFile) + length + 1));
    if (!file) return nullptr;
    file->path = static_cast<const char*>(std::memcpy(file + 1, path, length + 1));
    do {
        file->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    } while (file->fd < 0 && errno == EINTR);
    if (file->fd < 0) {
        plat_free(file);
        return nullptr;
    }
    // A file that was there keeps its mode through O_TRUNC: a private one must not.
    if (mode != 0666) fchmod(file->fd, mode);
    return file;
}

}  // namespace

PlatFile* plat_file_create(const char* path) { return file_create(path, 0666); }

PlatFile* plat_file_create_private(const char* path) { return file_create(path, 0600); }

int plat_file_write(PlatFile* file, const void* data, size_t size) {
    if (!file) return 0;
    size_t allowed = size;
    bool fails = !plat_file_hook_allows(PLAT_FILE_WRITE, file->path, &allowed);
    if (fails) size = std::min(size, allowed);
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = write(file->fd, p, std::min<size_t>(size, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return fails ? 0 : 1;
}

int plat_file_flush(PlatFile* file) {
    if (!file || !plat_file_hook_allows(PLAT_FILE_FLUSH, file->path, nullptr)) return 0;
    return fsync(file->fd) == 0 ? 1 : 0;
}

int plat_file_close(PlatFile* file) {
    if (!file) return 0;
    bool allowed = plat_file_hook_allows(PLAT_FILE_CLOSE, file->path, nullptr);
    // Retrying a close after EINTR could close a descriptor another call just got.
    bool closed = close(file->fd) == 0;
    plat_free(file);
    return allowed && closed ? 1 : 0;
}

int plat_file_remove(const char* path) {
    if (!path || !plat_file_hook_allows(PLAT_FILE_REMOVE, path, nullptr)) return 0;
    return unlink(path) == 0 ? 1 : 0;
}

PlatFind* plat_find_first(const char* pattern, PlatFindEntry* first) {
    std::string pat = pattern;
    size_t slash = pat.find_last_of("/\\");
    // Chosen in one expression: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // assigning "/" to the string afterwards.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : pat.substr(0, slash);
    std::string wild = slash == std::string::npos ? pat : pat.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return nullptr;
    PlatFind* find = plat_find_begin();
    while (find) {
        dirent* e = readdir(d);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (fnmatch(wild.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
        PlatFindEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s", e->d_name);
        entry.is_directory = plat_is_directory((dir + "/" + e->d_name).c_str());
        if (!plat_find_add(find, entry)) {
            plat_find_close(find);
            find = nullptr;
        }
    }
    closedir(d);
    return find ? plat_find_start(find, first) : nullptr;
}

// ---- Shared modules -------------------------------------------------------

namespace {

unsigned long module_error_code = 0;
char module_error_text[512];

bool file_exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string program_directory() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    exe[n] = '\0';
    std::string path = exe;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

void* plat_module_load(const char* path) {
    std::string name = path ? path : "";
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        name = name.substr(0, name.size() - 4) + ".so";
    std::string chosen = name;
    if (name.find_first_of("/\\") == std::string::npos && !name.empty()) {
        const std::string places[] = {".", program_directory(), "/usr/lib/x86_64-linux-gnu/libretro",
                                      "/usr/lib/libretro", "/usr/local/lib/libretro"};
        for (const std::string& place : places) {
            if (file_exists(place + "/" + name)) {
                chosen = place + "/" + name;
                break;
            }
        }
    }
    errno = 0;
    dlerror();
    void* module = dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        module_error_code = errno ? static_cast<unsigned long>(errno) : ENOENT;
        const char* text = dlerror();
        std::snprintf(module_error_text, sizeof module_error_text, "%s\r\n", text ? text : "");
    }
    return module;
}

void* plat_module_symbol(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void plat_module_free(void* module) {
    if (module) dlclose(module);
}

unsigned long plat_module_error(char* text, size_t size) {
    if (size) std::snprintf(text, size, "%s", module_error_text);
    return module_error_code;
}

// ---- Sockets --------------------------------------------------------------

int plat_net_startup() { return 1; }

PlatSocket plat_socket_adopt(PlatSocket s) { return s; }

void plat_socket_set_nonblocking(PlatSocket s) {
    int fd = static_cast<int>(s);
    // A drop file may name a descriptor that is no socket, such as 0 when line 2
    // holds no digits. That is the terminal or a pipe shared with the BBS, and
    // switching it to non-blocking would break the BBS's own reads; sends and
    // receives on it fail anyway.
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

namespace {

int socket_wait(PlatSocket s, short events, int timeout_ms) {
    pollfd p{static_cast<int>(s), events, 0};
    const bool fake = plat_fake_active();
    int r;
    do {
        r = poll(&p, 1, fake ? 0 : std::max(timeout_ms, 0));
    } while (r < 0 && errno == EINTR);
    if (r < 0 || (r > 0 && (p.revents & POLLNVAL))) return PLAT_IO_FAILED;
    // A hung-up or failed socket counts as ready: the following send or recv
    // reports what happened, as select does on Windows.
    int ready = r > 0 ? 1 : 0;
    return fake ? plat_fake_wait_result(ready, timeout_ms) : ready;
}

int io_result(ssize_t n) {
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return PLAT_IO_WOULD_BLOCK;
    return PLAT_IO_FAILED;
}

}  // namespace

int plat_socket_wait_readable(PlatSocket s, int timeout_ms) { return socket_wait(s, POLLIN, timeout_ms); }

int plat_socket_wait_writable(PlatSocket s, int timeout_ms) { return socket_wait(s, POLLOUT, timeout_ms); }

int plat_socket_send(PlatSocket s, const void* data, int length) {
    int sent = io_result(send(static_cast<int>(s), data, static_cast<size_t>(length), MSG_NOSIGNAL));
    plat_socket_note_send(s, data, sent);
    return sent;
}

int plat_socket_recv(PlatSocket s, void* buffer, int size) {
    return io_result(recv(static_cast<int>(s), buffer, static_cast<size_t>(size), 0));
}

namespace {

// What to wait for: input on one descriptor, room on another (the same for a
// socket; standard input and output for a terminal or pipes).
struct WaitPoll {
    int in_fd;
    int out_fd;
    int events;  // PLAT_WAIT_READ | PLAT_WAIT_WRITE
};

// The wanted events found ready within span (nullptr: now, without waiting).
int wait_events(const WaitPoll& w, const timespec* span) {
    pollfd p[2 + PLAT_WATCH_MAX];
    nfds_t n = 0;
    const short in = w.events & PLAT_WAIT_READ ? POLLIN : 0;
    const short out = w.events & PLAT_WAIT_WRITE ? POLLOUT : 0;
    if (w.in_fd == w.out_fd) {
        p[n++] = pollfd{w.in_fd, static_cast<short>(in | out), 0};
    } else {
        if (in) p[n++] = pollfd{w.in_fd, in, 0};
        if (out) p[n++] = pollfd{w.out_fd, out, 0};
    }
    const nfds_t own = n;
    const PlatSocket* watched = nullptr;
    const int watched_count = plat_watched(&watched);
    for (int i = 0; i < watched_count; ++i) p[n++] = pollfd{static_cast<int>(watched[i]), POLLIN, 0};
    const timespec now{0, 0};
    int r;
    do {
        r = ppoll(p, n, span ? span : &now, nullptr);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return PLAT_IO_FAILED;
    int ready = 0;
    for (nfds_t i = own; i < n; ++i)
        if (p[i].revents) ready |= PLAT_WAIT_OTHER;
    for (nfds_t i = 0; i < own; ++i) {
        if (p[i].revents & POLLNVAL) return PLAT_IO_FAILED;
        // A hung-up or failed connection counts as readable: the following read reports it.
        if ((p[i].events & POLLIN) && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) ready |= PLAT_WAIT_READ;
        if ((p[i].events & POLLOUT) && (p[i].revents & (POLLOUT | POLLERR))) ready |= PLAT_WAIT_WRITE;
    }
    return ready;
}

int wait_poll_now(void* ctx) { return wait_events(*static_cast<WaitPoll*>(ctx), nullptr); }

int wait_until(WaitPoll w, int64_t until) {
    if (plat_fake_active()) return plat_fake_wait_until(until, wait_poll_now, &w);
    // ppoll takes a span, not a deadline: the counter is CLOCK_MONOTONIC in ns.
    int64_t left = std::max<int64_t>(until - plat_counter(), 0);
    timespec span{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    return wait_events(w, &span);
}

}  // namespace

int plat_socket_wait_until(PlatSocket s, int events, int64_t until) {
    return wait_until(WaitPoll{static_cast<int>(s), static_cast<int>(s), events}, until);
}

int plat_socket_limit_unsent(PlatSocket s, int bytes, PlatSocketSaved* saved) {
    saved->unsent_changed = 0;
    int fd = static_cast<int>(s);
    int old = 0;
    socklen_t length = sizeof old;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &old, &length) != 0) return 0;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) != 0) return 0;
    saved->unsent_changed = 1;
    saved->unsent_value = old;
    return 1;
}

int plat_socket_send_at_once(PlatSocket s, PlatSocketSaved* saved) {
    saved->delay_changed = 0;
    int fd = static_cast<int>(s);
    int old = 0;
    socklen_t length = sizeof old;
    const int on = 1;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &old, &length) != 0) return 0;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return 0;
    saved->delay_changed = 1;
    saved->delay_value = old;
    return 1;
}

void plat_socket_restore(PlatSocket s, const PlatSocketSaved* saved) {
    if (!saved) return;
    int fd = static_cast<int>(s);
    if (saved->unsent_changed)
        setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &saved->unsent_value, sizeof saved->unsent_value);
    if (saved->delay_changed) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &saved->delay_value, sizeof saved->delay_value);
}

int plat_socket_usable(PlatSocket s) {
    return s <= 0x7FFFFFFFu && fcntl(static_cast<int>(s), F_GETFD) >= 0 ? 1 : 0;
}

int plat_socket_is_socket(PlatSocket s) {
    struct stat st{};
    return s <= 0x7FFFFFFFu && fstat(static_cast<int>(s), &st) == 0 && S_ISSOCK(st.st_mode) ? 1 : 0;
}

int plat_socket_unsent(PlatSocket s) {
    int fd = static_cast<int>(s);
    int queued = 0;
    // TCP tells what is not yet sent at all (not what waits to be acknowledged);
    // other sockets only their whole queue.
    if (ioctl(fd, SIOCOUTQNSD, &queued) == 0 && queued >= 0) return queued;
    queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 ? queued : 0;
}

// ---- Standard input and output --------------------------------------------

namespace {

// What standard input and output were before the door took them over.
struct StdioHeld {
    bool held = false;
    bool terminal = false;  // stdin is a terminal whose modes are saved below
    termios modes{};
    int in_flags = 0;
    int out_flags = 0;
};
StdioHeld stdio_held;
bool stdio_exit_net = false;

void stdio_release_at_exit() { plat_stdio_release(); }

}  // namespace

int plat_stdio_open() {
    if (stdio_held.held) return 1;
    int in_flags = fcntl(0, F_GETFL);
    int out_flags = fcntl(1, F_GETFL);
    if (in_flags < 0 || out_flags < 0) return 0;
    if ((in_flags & O_ACCMODE) == O_WRONLY || (out_flags & O_ACCMODE) == O_RDONLY) return 0;
    stdio_held.in_flags = in_flags;
    stdio_held.out_flags = out_flags;
    stdio_held.terminal = isatty(0) && tcgetattr(0, &stdio_held.modes) == 0;
    if (stdio_held.terminal) {
        termios raw = stdio_held.modes;
        cfmakeraw(&raw);  // no echo, no line editing, no signal keys, no CR/NL translation, 8 bits
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(0, TCSANOW, &raw) != 0) return 0;
    }
    // A caller who hangs up closes the other end of a pipe: the write fails, it
    // must not end the process.
    signal(SIGPIPE, SIG_IGN);
    fcntl(0, F_SETFL, in_flags | O_NONBLOCK);
    fcntl(1, F_SETFL, out_flags | O_NONBLOCK);
    stdio_held.held = true;
    if (!stdio_exit_net) {
        stdio_exit_net = true;
        std::atexit(stdio_release_at_exit);
    }
    return 1;
}

void plat_stdio_release() {
    if (!stdio_held.held) return;
    stdio_held.held = false;
    if (stdio_held.terminal) tcsetattr(0, TCSANOW, &stdio_held.modes);
    // Both may be one open file: the flags saved before either was changed go back last.
    fcntl(1, F_SETFL, stdio_held.out_flags);
    fcntl(0, F_SETFL, stdio_held.in_flags);
}

int plat_stdio_is_terminal() { return isatty(0) ? 1 : 0; }

int plat_stdio_wait_readable(int timeout_ms) { return socket_wait(0, POLLIN, timeout_ms); }

int plat_stdio_wait_writable(int timeout_ms) { return socket_wait(1, POLLOUT, timeout_ms); }

int plat_stdio_wait_until(int events, int64_t until) { return wait_until(WaitPoll{0, 1, events}, until); }

int plat_stdio_read(void* buffer, int size) {
    ssize_t n = read(0, buffer, static_cast<size_t>(size));
    // A terminal whose other side has gone answers EIO: that is input's end.
    if (n < 0 && errno == EIO) return 0;
    return io_result(n);
}

int plat_stdio_write(const void* data, int length) {
    return io_result(write(1, data, static_cast<size_t>(length)));
}

int plat_stdio_unsent() {
    int queued = 0;
    return isatty(1) && ioctl(1, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// ---- Links between doors on this machine ----------------------------------

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int new_socket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

void make_nonblocking_nodelay(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Keys are a few bytes each: they must not wait for more to fill a packet.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

PlatSocket plat_listen_local(uint16_t* port) {
    int fd = new_socket();
    if (fd < 0) return PLAT_INVALID_SOCKET;
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(fd);
        return PLAT_INVALID_SOCKET;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    *port = ntohs(a.sin_port);
    return static_cast<PlatSocket>(fd);
}

PlatSocket plat_accept(PlatSocket listener) {
    int fd;
    do {
        fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PLAT_INVALID_SOCKET;
    make_nonblocking_nodelay(fd);
    return static_cast<PlatSocket>(fd);
}

PlatSocket plat_connect_local(uint16_t port) {
    int fd = new_socket();
    if (fd < 0) return PLAT_INVALID_SOCKET;
    // On loopback a connect is answered at once: accepted into the backlog, or refused.
    sockaddr_in a = loopback(port);
    int r;
    do {
        r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return PLAT_INVALID_SOCKET;
    }
    make_nonblocking_nodelay(fd);
    return static_cast<PlatSocket>(fd);
}

void plat_socket_close(PlatSocket s) {
    if (s != PLAT_INVALID_SOCKET) close(static_cast<int>(s));
}

int plat_random(void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 1;
}

// Open-file-description locks conflict between two opens in one process too, and
// go with the last descriptor of the open, so a killed process lets go at once.
struct PlatLock {
    int fd;
    char path[260];
};

namespace {

flock whole_file(short type) {
    flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    return l;
}

}  // namespace

PlatLock* plat_lock_create(const char* path) {
    if (!path || std::strlen(path) >= sizeof PlatLock::path) return nullptr;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    flock l = whole_file(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &l) != 0) {
        close(fd);
        return nullptr;
    }
    auto* lock = static_cast<PlatLock*>(plat_calloc(1, sizeof(PlatLock)));
    if (!lock) {
        close(fd);
        return nullptr;
    }
    lock->fd = fd;
    std::snprintf(lock->path, sizeof lock->path, "%s", path);
    return lock;
}

void plat_lock_release(PlatLock* lock) {
    if (!lock) return;
    // Removed while still held, so no other process can take the name for a live one between.
    unlink(lock->path);
    close(lock->fd);
    plat_free(lock);
}

int plat_lock_held(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    flock l = whole_file(F_WRLCK);
    int held = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK ? 1 : 0;
    close(fd);
    return held;
}
