// The door link: reads DOOR32.SYS, takes over the caller's socket and moves every
// byte to and from the caller. The socket belongs to the BBS: it is switched to
// non-blocking mode but never closed, and a link that fails stays closed.
#include "door/door.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

PlatSocket door_socket = PLAT_INVALID_SOCKET;
char door_name[80] = "Player";
int door_minutes = 0;  // line 9: the caller's minutes left; 0 for none

constexpr long DOOR_MINUTES_MAX = 24 * 60;  // more than a day left means no limit

constexpr uint32_t DOOR_STALL_MS = 2000;  // a send gives up after this long without progress
constexpr int DOOR_SEND_STEP = 32767;

void door_fail() { door_socket = PLAT_INVALID_SOCKET; }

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

}  // namespace

int door_open(const char* path) {
    if (!path || !*path) return 0;
    FILE* f = door_open_drop_file(path);
    if (!f) return 0;
    char line[512];
    int lines = 0;
    uint32_t handle = 0;
    // A line longer than the buffer arrives in pieces, and each piece counts as a line.
    int minutes = 0;
    while (lines < 9 && std::fgets(line, sizeof line, f)) {
        ++lines;
        trim_line_end(line);
        if (lines == 2) handle = static_cast<uint32_t>(std::strtoull(line, nullptr, 10));
        if (lines == 7 && line[0]) std::snprintf(door_name, sizeof door_name, "%.79s", line);
        if (lines == 9) minutes = door_parse_minutes(line);
    }
    std::fclose(f);
    if (lines < 7) return 0;
    if (!plat_net_startup()) return 0;
    if (handle == PLAT_INVALID_SOCKET) return 0;
    door_minutes = minutes;
    door_socket = plat_socket_adopt(handle);
    plat_socket_set_nonblocking(door_socket);
    return 1;
}

void door_close() { door_socket = PLAT_INVALID_SOCKET; }

void door_reset() {
    door_socket = PLAT_INVALID_SOCKET;
    std::snprintf(door_name, sizeof door_name, "Player");
    door_minutes = 0;
    door_end_start(0, 0);
}

int door_minutes_left() { return door_minutes; }

int door_connected() { return door_socket != PLAT_INVALID_SOCKET ? 1 : 0; }

const char* door_user_name() { return door_name; }

int door_send(const void* data, size_t length) {
    if (!door_connected()) return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    bool stalled = false;
    uint32_t stall_start = 0;
    while (length > 0) {
        int step = length < static_cast<size_t>(DOOR_SEND_STEP) ? static_cast<int>(length) : DOOR_SEND_STEP;
        int n = plat_socket_send(door_socket, p, step);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            stalled = false;
            continue;
        }
        if (n != PLAT_IO_WOULD_BLOCK) break;
        uint32_t now = plat_ticks_ms();
        if (!stalled) {
            stalled = true;
            stall_start = now;
        }
        if (now - stall_start >= DOOR_STALL_MS) break;
        // The BBS is ending the door: a caller who is not reading now never will.
        if (plat_stop_signal()) break;
        if (plat_socket_wait_writable(door_socket, 10) == PLAT_IO_FAILED) break;
    }
    if (length == 0) return 1;
    door_fail();
    return 0;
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
    // recv of 0 bytes answers 0, which would read as a hang-up and close the link.
    if (size <= 0) return 0;
    int ready = plat_socket_wait_readable(door_socket, timeout_ms);
    if (ready == 0) return 0;
    if (ready < 0) {
        door_fail();
        return -1;
    }
    int n = plat_socket_recv(door_socket, buffer, size);
    if (n > 0) return n;
    if (n == PLAT_IO_WOULD_BLOCK) return 0;
    door_fail();
    return -1;
}
