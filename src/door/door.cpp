// SPDX-License-Identifier: GPL-2.0-or-later
// The door link: reads DOOR32.SYS, takes over the caller's connection and moves
// every byte to and from the caller. The connection is a wire (a socket, or
// standard input and output) with, on a raw telnet socket, the telnet reader and
// writer on top; only the wire_ functions below know which wire it is. The
// connection belongs to the BBS: it is switched to non-blocking mode but never
// closed, and a link that fails stays closed.
#include "door/door.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/telnet.h"
#include "platform/platform.h"

namespace {

enum Wire { WIRE_NONE, WIRE_SOCKET, WIRE_STDIO };

int door_wire = WIRE_NONE;
PlatSocket door_socket = PLAT_INVALID_SOCKET;
bool door_telnet = false;
TelnetReader door_telnet_reader;
char door_name[80] = "Player";
// The socket the door changed options on, and their old values, until door_close.
PlatSocket door_changed_socket = PLAT_INVALID_SOCKET;
PlatSocketSaved door_saved{};
int door_minutes = 0;  // line 9: the caller's minutes left; 0 for none
// What the run log tells of the link: where the choice came from, and lines 9 and 11 as written.
int door_chosen_by = DOOR_LINK_DROP_FILE;
bool door_socket_on_stdin = false;  // line 2 said 0 and standard input is the caller's socket
uint32_t door_handed = 0;           // the socket's handle as the BBS gave it (the door may use a copy)
char door_time_line[16] = "";
char door_node[16] = "";
bool door_read_time_line = false;
// Why the link failed, or nullptr while it is up or was closed by door_close.
const char* door_lost = nullptr;
DoorLogHook door_log = nullptr;

// With [link] telnet=auto on a socket whose line 1 does not say telnet, the
// caller's first bytes still decide: telnet commands there turn telnet on.
enum { WATCH_OFF, WATCH_FIRST, WATCH_AFTER_IAC };
int door_telnet_watch = WATCH_OFF;
constexpr unsigned char DOOR_IAC = 255;
constexpr unsigned char DOOR_SB = 250;    // IAC SB, IAC WILL, WONT, DO and DONT (251 to 254)
constexpr unsigned char DOOR_DONT = 254;  // open a caller's telnet talk; any other first byte is a key

constexpr long DOOR_MINUTES_MAX = 24 * 60;  // more than a day left means no limit

// Output the link could not take yet while waiting is off, oldest first.
int door_waiting = 1;
unsigned char* door_held = nullptr;
size_t door_held_length = 0;
size_t door_held_capacity = 0;
// For the silent-link rule: the last count of unsent bytes, and when it last fell.
size_t door_last_unsent = 0;
uint32_t door_moved_ms = 0;

constexpr uint32_t DOOR_STALL_MS = 2000;  // a waiting send gives up after this long without progress
constexpr int DOOR_SEND_STEP = 32767;
const char* const DOOR_LOST_HUNG_UP = "the caller hung up";
// A writable wait ends once fewer bytes than this wait unsent: the system keeps
// about one picture queued, not megabytes of them.
constexpr int DOOR_UNSENT_LIMIT = 32768;

// ---- The wire: the one place that knows what carries the bytes ------------

int wire_wait_readable(int timeout_ms) {
    return door_wire == WIRE_STDIO ? plat_stdio_wait_readable(timeout_ms)
                                   : plat_socket_wait_readable(door_socket, timeout_ms);
}

int wire_wait_writable(int timeout_ms) {
    return door_wire == WIRE_STDIO ? plat_stdio_wait_writable(timeout_ms)
                                   : plat_socket_wait_writable(door_socket, timeout_ms);
}

int wire_read(void* buffer, int size) {
    return door_wire == WIRE_STDIO ? plat_stdio_read(buffer, size) : plat_socket_recv(door_socket, buffer, size);
}

int wire_write(const void* data, int length) {
    return door_wire == WIRE_STDIO ? plat_stdio_write(data, length) : plat_socket_send(door_socket, data, length);
}

// Bytes written that have not yet left for the caller.
int wire_unsent() {
    if (door_wire == WIRE_STDIO) return plat_stdio_unsent();
    return door_wire == WIRE_SOCKET ? plat_socket_unsent(door_socket) : 0;
}

// Waits for PLAT_WAIT_READ / PLAT_WAIT_WRITE until plat_counter() reaches until:
// the events ready, 0 when the time came, PLAT_IO_FAILED.
int wire_wait_until(int events, int64_t until) {
    return door_wire == WIRE_STDIO ? plat_stdio_wait_until(events, until)
                                   : plat_socket_wait_until(door_socket, events, until);
}

void door_drop_held() {
    plat_free(door_held);
    door_held = nullptr;
    door_held_length = 0;
    door_held_capacity = 0;
}

// Lets go of the connection: the socket stays open for the BBS with its options
// put back, a terminal gets its modes back; held output is dropped.
void wire_release() {
    if (door_wire == WIRE_STDIO) plat_stdio_release();
    if (door_changed_socket != PLAT_INVALID_SOCKET) plat_socket_restore(door_changed_socket, &door_saved);
    door_changed_socket = PLAT_INVALID_SOCKET;
    door_saved = PlatSocketSaved{};
    door_wire = WIRE_NONE;
    door_socket = PLAT_INVALID_SOCKET;
    door_telnet = false;
    door_telnet_reader = TelnetReader{};
    door_telnet_watch = WATCH_OFF;
    door_drop_held();
}

void door_fail(const char* why) {
    door_lost = why;
    wire_release();
}

void door_note(const char* line) {
    if (door_log) door_log(line);
}

// The caller's first bytes on a socket that may speak telnet unannounced: when they
// open with a telnet command, telnet is on from here, these bytes included. Returns
// the data bytes left at the start of data, which has room for n + 1 while an IAC
// is held from the read before (a command split across two reads).
int door_watch_first_bytes(unsigned char* data, int n) {
    if (door_telnet_watch == WATCH_AFTER_IAC) {
        std::memmove(data + 1, data, static_cast<size_t>(n));
        data[0] = DOOR_IAC;
        ++n;
    }
    door_telnet_watch = WATCH_OFF;
    if (n == 1 && data[0] == DOOR_IAC) {
        door_telnet_watch = WATCH_AFTER_IAC;
        return 0;
    }
    if (n < 2 || data[0] != DOOR_IAC || data[1] < DOOR_SB || data[1] > DOOR_DONT) return n;
    door_telnet = true;
    door_note("Link: the caller's first bytes are telnet commands: telnet on from now on");
    return telnet_decode(&door_telnet_reader, data, n);
}

// Line 2 names standard input and output when it holds -1, 0, nothing or no number.
bool names_stdio(const char* line, uint32_t handle) {
    while (*line == ' ' || *line == '\t') ++line;
    return !(*line >= '0' && *line <= '9') || handle == 0;
}

// Writes what the wire takes now: the count written, or -1 when it failed.
long door_write_now(const unsigned char* p, size_t length) {
    size_t done = 0;
    while (done < length) {
        size_t left = length - done;
        int step = left < static_cast<size_t>(DOOR_SEND_STEP) ? static_cast<int>(left) : DOOR_SEND_STEP;
        int n = wire_write(p + done, step);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == PLAT_IO_WOULD_BLOCK) break;
        return -1;
    }
    return static_cast<long>(done);
}

// "the caller took no output for 2 s", kept until the next call.
const char* door_took_nothing(uint32_t ms) {
    static char text[48];
    std::snprintf(text, sizeof text, "the caller took no output for %u s", static_cast<unsigned>(ms / 1000));
    return text;
}

// Why the last door_write_all failed.
const char* door_write_why = DOOR_LOST_HUNG_UP;

// Writes everything, waiting while the wire is full; 0 (the link failed, and
// door_write_why says how) after DOOR_STALL_MS without a byte leaving.
int door_write_all(const unsigned char* p, size_t length) {
    bool stalled = false;
    uint32_t stall_start = 0;
    door_write_why = DOOR_LOST_HUNG_UP;
    while (length > 0) {
        long n = door_write_now(p, length);
        if (n < 0) return 0;
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            stalled = false;
            continue;
        }
        uint32_t now = plat_ticks_ms();
        if (!stalled) {
            stalled = true;
            stall_start = now;
        }
        if (now - stall_start >= DOOR_STALL_MS) {
            door_write_why = door_took_nothing(DOOR_STALL_MS);
            return 0;
        }
        // The BBS is ending the door: a caller who is not reading now never will.
        if (plat_stop_signal()) {
            door_write_why = "output was waiting as the door was ended";
            return 0;
        }
        if (wire_wait_writable(10) == PLAT_IO_FAILED) return 0;
    }
    return 1;
}

int door_hold(const unsigned char* p, size_t length) {
    size_t needed = door_held_length + length;
    if (needed > door_held_capacity) {
        size_t capacity = door_held_capacity ? door_held_capacity : 65536;
        while (capacity < needed) capacity *= 2;
        auto* grown = static_cast<unsigned char*>(plat_realloc(door_held, capacity));
        if (!grown) return 0;
        door_held = grown;
        door_held_capacity = capacity;
    }
    std::memcpy(door_held + door_held_length, p, length);
    door_held_length = needed;
    return 1;
}

// Writes what the wire takes of the held output now; 0 when the wire failed.
int door_write_held() {
    if (door_held_length == 0) return 1;
    long n = door_write_now(door_held, door_held_length);
    if (n < 0) return 0;
    door_held_length -= static_cast<size_t>(n);
    std::memmove(door_held, door_held + n, door_held_length);
    return 1;
}

// Sends bytes as they go on the wire (telnet already applied): all of them now
// while waiting is on, else what the wire takes now and the rest held.
int door_send_wire(const unsigned char* p, size_t length) {
    if (door_waiting) {
        // Held output goes first, so the caller sees everything in order.
        int sent = door_write_all(door_held, door_held_length) && door_write_all(p, length);
        door_held_length = 0;
        if (sent) return 1;
        door_fail(door_write_why);
        return 0;
    }
    if (door_held_length == 0) {
        long n = door_write_now(p, length);
        if (n < 0) {
            door_fail(DOOR_LOST_HUNG_UP);
            return 0;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    if (length == 0) return 1;
    // A silence is counted from when output first had to wait, not from long before.
    if (door_held_length == 0) door_moved_ms = plat_ticks_ms();
    door_last_unsent += length;
    if (door_hold(p, length)) return 1;
    door_fail("no memory for the output");  // a gap in the stream would garble what follows
    return 0;
}

void trim_line_end(char* line) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\t' || line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' '))
        line[--n] = '\0';
}

// Opens the drop file named by path: the file itself, or DOOR32.SYS in the
// directory it names. Linux BBSes write the name in lower case, so door32.sys is
// tried as well; where names ignore case the second try finds nothing new.
FILE* door_open_drop_file(const char* path) {
    char file[260];
    if (!plat_is_directory(path)) {
        std::snprintf(file, sizeof file, "%s", path);
        return std::fopen(file, "rb");
    }
    char last = path[std::strlen(path) - 1];
    const char sep[2] = {last == '/' || last == '\\' ? '\0' : PLAT_SEP, '\0'};
    std::snprintf(file, sizeof file, "%s%sDOOR32.SYS", path, sep);
    if (FILE* f = std::fopen(file, "rb")) return f;
    std::snprintf(file, sizeof file, "%s%sdoor32.sys", path, sep);
    return std::fopen(file, "rb");
}

// Line 9 of the drop file: minutes left when it is a number from 1 to a day's worth.
// BBSes write a huge number, 0 or nothing for a caller without a limit.
int door_parse_minutes(const char* line) {
    char* end = nullptr;
    long minutes = std::strtol(line, &end, 10);
    if (end == line || minutes < 1 || minutes > DOOR_MINUTES_MAX) return 0;
    return static_cast<int>(minutes);
}

// The link's line for the run log, as door_open found it.
void door_link_text(char* out, size_t size) {
    char wire[64];
    if (door_wire == WIRE_STDIO)
        std::snprintf(wire, sizeof wire, "standard I/O%s", door_chosen_by == DOOR_LINK_STDIO ? " (--stdio)" : "");
    else
        std::snprintf(wire, sizeof wire, "socket %u%s", static_cast<unsigned>(door_handed),
                      door_chosen_by == DOOR_LINK_SOCKET ? " (--socket)"
                      : door_socket_on_stdin        ? " (standard input)"
                                                    : "");
    char node[32] = "";
    if (door_node[0]) std::snprintf(node, sizeof node, ", node %s", door_node);
    char time_left[64];
    if (door_minutes > 0)
        std::snprintf(time_left, sizeof time_left, "%d minutes left", door_minutes);
    else if (!door_read_time_line || !door_time_line[0])
        std::snprintf(time_left, sizeof time_left, "no time left given");
    else
        std::snprintf(time_left, sizeof time_left, "no time limit (line 9: %s)", door_time_line);
    std::snprintf(out, size, "Link: %s%s%s, %s", door_telnet ? "telnet on " : "", wire, node, time_left);
}

}  // namespace

int door_open(const char* path) { return door_open_with(path, DoorOptions{}); }

int door_open_with(const char* path, const DoorOptions& options) {
    if (!path || !*path) return 0;
    FILE* f = door_open_drop_file(path);
    if (!f) return 0;
    char line[512];
    int lines = 0;
    int comm_type = 0;
    uint32_t handle = 0;
    bool stdio = false;
    int minutes = 0;
    door_read_time_line = false;
    door_time_line[0] = door_node[0] = '\0';
    // A line longer than the buffer arrives in pieces, and each piece counts as a line.
    while (lines < 11 && std::fgets(line, sizeof line, f)) {
        ++lines;
        trim_line_end(line);
        if (lines == 1) comm_type = std::atoi(line);
        if (lines == 2) {
            handle = static_cast<uint32_t>(std::strtoull(line, nullptr, 10));
            stdio = names_stdio(line, handle);
        }
        if (lines == 7 && line[0]) std::snprintf(door_name, sizeof door_name, "%.79s", line);
        if (lines == 9) {
            minutes = door_parse_minutes(line);
            door_read_time_line = true;
            std::snprintf(door_time_line, sizeof door_time_line, "%.15s", line);
        }
        if (lines == 11) std::snprintf(door_node, sizeof door_node, "%.15s", line);
    }
    std::fclose(f);
    if (lines < 7) return 0;
    if (options.link == DOOR_LINK_STDIO) stdio = true;
    if (options.link == DOOR_LINK_SOCKET) {
        handle = options.socket;
        stdio = false;
    }
    // An inetd-style BBS hands the caller's socket over as standard input: line 2
    // then says 0, and the socket serves as it is.
    door_socket_on_stdin = false;
    if (stdio && options.link != DOOR_LINK_STDIO && handle == 0 && plat_socket_is_socket(0)) {
        stdio = false;
        door_socket_on_stdin = true;
    }
    door_chosen_by = options.link;
    door_lost = nullptr;
    if (stdio) {
        if (!plat_stdio_open()) return 0;
        door_wire = WIRE_STDIO;
    } else {
        if (!plat_net_startup()) return 0;
        if (handle == PLAT_INVALID_SOCKET || !plat_socket_usable(handle)) return 0;
        door_socket = plat_socket_adopt(handle);
        door_handed = handle;
        plat_socket_set_nonblocking(door_socket);
        door_wire = WIRE_SOCKET;
        door_saved = PlatSocketSaved{};
        // Each picture is followed by a short query whose answer paces the next:
        // held back for the caller's delayed acknowledgement, it would cost every
        // picture tens of milliseconds, and every key's echo too.
        const int limited = plat_socket_limit_unsent(door_socket, DOOR_UNSENT_LIMIT, &door_saved);
        const int at_once = plat_socket_send_at_once(door_socket, &door_saved);
        if (limited || at_once) door_changed_socket = door_socket;
    }
    door_waiting = 1;
    door_minutes = minutes;
    door_telnet = options.telnet == DOOR_TELNET_ON ||
                  (options.telnet == DOOR_TELNET_AUTO && comm_type == 2 && door_wire == WIRE_SOCKET);
    door_telnet_watch =
        options.telnet == DOOR_TELNET_AUTO && door_wire == WIRE_SOCKET && !door_telnet ? WATCH_FIRST : WATCH_OFF;
    char link[160];
    door_link_text(link, sizeof link);
    door_note(link);
    // A BBS that relays its caller on a terminal may leave the caller's socket open
    // in the door and name it on line 2 (WWIV's standard-I/O chain): the door cannot
    // tell which of the two the caller is on, so it keeps to line 2 and says so.
    if (door_wire == WIRE_SOCKET && options.link == DOOR_LINK_DROP_FILE && comm_type != 2 && !door_socket_on_stdin &&
        plat_stdio_is_terminal()) {
        char warning[320];
        std::snprintf(warning, sizeof warning,
                      "Link: warning: standard input is a terminal and line 2 names socket %u; the door uses the "
                      "socket. If the BBS relays the caller on that terminal, start the door with --stdio",
                      static_cast<unsigned>(handle));
        door_note(warning);
    }
    return 1;
}

void door_set_log(DoorLogHook log) { door_log = log; }

const char* door_lost_reason() { return door_lost; }

void door_close() {
    wire_release();
    door_waiting = 1;
}

void door_reset() {
    door_close();
    door_lost = nullptr;
    door_log = nullptr;
    door_read_time_line = false;
    door_time_line[0] = door_node[0] = '\0';
    std::snprintf(door_name, sizeof door_name, "Player");
    door_minutes = 0;
    door_end_start(0, 0);
}

int door_minutes_left() { return door_minutes; }

int door_connected() { return door_wire != WIRE_NONE ? 1 : 0; }

const char* door_user_name() { return door_name; }

int door_send(const void* data, size_t length) {
    if (!door_connected()) return 0;
    if (length == 0) return 1;
    const auto* p = static_cast<const unsigned char*>(data);
    if (!door_telnet) return door_send_wire(p, length);
    // Every 0xFF doubled, a piece at a time, before anything is held.
    unsigned char piece[8192];
    while (length > 0) {
        size_t written = 0;
        size_t taken = telnet_encode(p, length, piece, sizeof piece, &written);
        if (!door_send_wire(piece, written)) return 0;
        p += taken;
        length -= taken;
    }
    return 1;
}

int door_printf(const char* fmt, ...) {
    char text[8192];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n > static_cast<int>(sizeof text) - 1) n = sizeof text - 1;
    return door_send(text, static_cast<size_t>(n));
}

int door_recv(void* buffer, int size, int timeout_ms) {
    if (!door_connected()) return -1;
    // A read of 0 bytes answers 0, which would read as a hang-up and close the link.
    if (size <= 0) return 0;
    // Room to put an IAC held from the read before back in front.
    const int room = door_telnet_watch == WATCH_AFTER_IAC ? size - 1 : size;
    if (room <= 0) return 0;
    int ready = wire_wait_readable(timeout_ms);
    if (ready == 0) return 0;
    if (ready < 0) {
        door_fail(DOOR_LOST_HUNG_UP);
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    int n = wire_read(bytes, room);
    if (n > 0 && door_telnet_watch != WATCH_OFF) return door_watch_first_bytes(bytes, n);
    if (n > 0) return door_telnet ? telnet_decode(&door_telnet_reader, bytes, n) : n;
    if (n == PLAT_IO_WOULD_BLOCK) return 0;
    door_fail(DOOR_LOST_HUNG_UP);
    return -1;
}

void door_set_waiting(int on) {
    door_waiting = on ? 1 : 0;
    door_last_unsent = door_unsent();
    door_moved_ms = plat_ticks_ms();
}

int door_pump() {
    if (!door_connected()) return 0;
    if (!door_write_held()) {
        door_fail(DOOR_LOST_HUNG_UP);
        return 0;
    }
    size_t unsent = door_unsent();
    uint32_t now = plat_ticks_ms();
    if (unsent == 0 || unsent < door_last_unsent) door_moved_ms = now;
    door_last_unsent = unsent;
    if (unsent > 0 && now - door_moved_ms >= DOOR_SILENT_LINK_MS) {
        door_fail(door_took_nothing(DOOR_SILENT_LINK_MS));
        return 0;
    }
    return 1;
}

size_t door_unsent() {
    if (!door_connected()) return 0;
    return door_held_length + static_cast<size_t>(wire_unsent());
}

int door_wait(int64_t until) {
    if (!door_connected()) return -1;
    int events = PLAT_WAIT_READ | (door_held_length ? PLAT_WAIT_WRITE : 0);
    int ready = wire_wait_until(events, until);
    if (ready == PLAT_IO_FAILED) {
        door_fail(DOOR_LOST_HUNG_UP);
        return -1;
    }
    return ready ? 1 : 0;
}
