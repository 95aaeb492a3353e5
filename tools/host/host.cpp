// tolvane-host: does for the door what a BBS does, so that Tolvane can be tried
// without one. It accepts callers on a TCP port (or makes one local caller out of
// this terminal), writes a DOOR32.SYS for each into a node folder of its own,
// starts the door in the door directory and ends the call when the door returns.
// It hands the caller over the way BBSes do: the caller's socket inherited (as
// Synchronet's socket I/O), the same socket still speaking telnet (as Maximus-NG),
// or the door's standard I/O on a pseudo-terminal that it relays to the caller
// (as Synchronet's standard I/O and ENiGMA's stdio doors).
//
// The listening process only accepts; every caller gets a session process that
// asks the name (when asked to), runs the door and waits for it, so a slow caller
// never holds up the others.
#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "shell/version.h"

namespace {

struct Options {
    std::string host = "127.0.0.1";
    std::string port = "2323";
    std::string dir;   // the door's working directory
    std::string door;  // the door program
    bool ask_name = false;
    bool local = false;
    std::string io = "socket";  // socket, stdio or telnet: how the door gets the caller
    int minutes = 60;           // the caller's time left, line 9 of DOOR32.SYS
};

constexpr size_t NAME_MAX_LENGTH = 30;
constexpr int NAME_WAIT_MS = 120000;  // a caller who types nothing for this long is let go

int signal_pipe[2] = {-1, -1};

// ---- Small helpers --------------------------------------------------------

// One log line on stderr, written in one piece so that lines of several
// sessions never mix.
void host_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void host_log(const char* fmt, ...) {
    char line[1024];
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d tolvane-host: ", local.tm_hour, local.tm_min,
                          local.tm_sec);
    va_list args;
    va_start(args, fmt);
    n += std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, fmt, args);
    va_end(args);
    if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
    line[n++] = '\n';
    ssize_t ignored = write(2, line, static_cast<size_t>(n));
    (void)ignored;
}

bool send_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

std::string program_directory() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    exe[n] = '\0';
    std::string path = exe;
    return path.substr(0, path.rfind('/'));
}

// How a child ended, for the log.
std::string describe_end(int status) {
    char text[96];
    if (WIFEXITED(status))
        std::snprintf(text, sizeof text, "exit code %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        std::snprintf(text, sizeof text, "status %d", status);
    return text;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// fds 0 to 2 must be taken before any socket is made: a socket that lands on 0
// would be lost when the door's stdin is pointed at /dev/null. Whatever else we
// inherited must not reach the door, which is to get the caller's socket alone.
void prepare_descriptors() {
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
    if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 1024; ++fd) {
            int flags = fcntl(fd, F_GETFD);
            if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

// ---- Signals --------------------------------------------------------------

void on_signal(int sig) {
    int saved = errno;
    char byte = static_cast<char>(sig);
    ssize_t ignored = write(signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// Signals arrive as bytes on signal_pipe, to be taken in the poll loop.
void catch_signals() {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("tolvane-host: pipe");
        std::exit(1);
    }
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void default_signals() {
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// ---- The door -------------------------------------------------------------

// Writes DOOR32.SYS for the caller into node_dir; returns its path. fd is the
// caller's socket, or -1 when the door gets the caller on standard I/O.
std::string write_drop_file(const std::string& node_dir, int fd, const std::string& alias, int node,
                            int minutes) {
    std::string path = node_dir + "/DOOR32.SYS";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    // comm type (0 local for standard I/O, 2 telnet as BBSes write it for a
    // socket), socket, speed, BBS name, user record, real name, alias, security
    // level, minutes left, emulation (1 ANSI), node
    std::fprintf(f, "%d\r\n%d\r\n115200\r\nTolvane Host\r\n1\r\n%s\r\n%s\r\n100\r\n%d\r\n1\r\n%d\r\n",
                 fd < 0 ? 0 : 2, fd, alias.c_str(), alias.c_str(), minutes, node);
    bool ok = std::fflush(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : "";
}

// Starts the door for the caller on fd. Every other descriptor of ours is
// close-on-exec, so the caller's socket is the one thing the door inherits. With
// fd -1 the door gets the terminal tty as its standard input and output, and as
// its controlling terminal, in a session of its own.
pid_t start_door(const Options& opt, int fd, const std::string& drop_file, int tty = -1) {
    pid_t pid = fork();
    // Both sides, so that stop_door never misses it; a door on a terminal leads a
    // session instead, which a process group leader could not start.
    if (pid > 0 && tty < 0) setpgid(pid, pid);
    if (pid != 0) return pid;
    default_signals();
    if (tty >= 0) {
        setsid();
        ioctl(tty, TIOCSCTTY, 0);
        dup2(tty, 0);
        dup2(tty, 1);
    } else {
        setpgid(0, 0);  // signals from the terminal are for us; we pass them on
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0 && null_fd != 0) {
            dup2(null_fd, 0);
            close(null_fd);
        }
        int flags = fcntl(fd, F_GETFD);
        if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) _exit(126);
    }
    if (chdir(opt.dir.c_str()) != 0) _exit(126);
    execl(opt.door.c_str(), opt.door.c_str(), drop_file.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "tolvane-host: cannot start %s: %s\n", opt.door.c_str(), std::strerror(errno));
    _exit(127);
}

// Ends the door and whatever it started: the door leads a process group of its own.
void stop_door(pid_t door) {
    if (kill(-door, SIGTERM) != 0) kill(door, SIGTERM);
}

// ---- Asking the caller's name ---------------------------------------------

// The name becomes a folder name under saves/, so only letters, digits, blanks,
// '-' and '_' are taken, starting with a letter or digit: no path separators,
// no dots, nothing a file system could read as a device or a drive.
bool name_char_allowed(unsigned char ch, size_t position) {
    if (std::isalnum(ch)) return true;
    return position > 0 && (ch == ' ' || ch == '-' || ch == '_');
}

// Reads one byte within the waiting time: 1, 0 for nothing in time, -1 when the
// caller has gone or we are told to stop.
int read_byte(int fd, unsigned char* ch, int wait_ms) {
    pollfd p[2] = {{fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    int r;
    do {
        r = poll(p, 2, wait_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return r == 0 ? 0 : -1;
    if (p[1].revents) return -1;
    ssize_t n = recv(fd, ch, 1, 0);
    return n == 1 ? 1 : -1;
}

// Asks the caller's name. Telnet option talk and terminal escape sequences are
// skipped; characters that may not stand in a name get a bell. false when the
// caller leaves or types nothing in time.
bool ask_name(int fd, std::string* name) {
    static const char prompt[] = "\r\nTolvane\r\n\r\nYour name: ";
    if (!send_all(fd, prompt, sizeof prompt - 1)) return false;
    enum { TEXT, IAC, IAC_OPTION, SUBNEGOTIATION, SUB_IAC, ESCAPE, CSI } state = TEXT;
    name->clear();
    for (;;) {
        unsigned char ch;
        int r = read_byte(fd, &ch, NAME_WAIT_MS);
        if (r <= 0) return false;
        switch (state) {
        case IAC:
            state = ch == 250 ? SUBNEGOTIATION : ch >= 251 && ch <= 254 ? IAC_OPTION : TEXT;
            continue;
        case IAC_OPTION: state = TEXT; continue;
        case SUBNEGOTIATION: state = ch == 255 ? SUB_IAC : SUBNEGOTIATION; continue;
        case SUB_IAC: state = ch == 240 ? TEXT : SUBNEGOTIATION; continue;
        case ESCAPE: state = ch == '[' || ch == 'O' ? CSI : TEXT; continue;
        case CSI:
            if (ch >= 0x40 && ch <= 0x7E) state = TEXT;
            continue;
        case TEXT: break;
        }
        if (ch == 255) {
            state = IAC;
        } else if (ch == 27) {
            state = ESCAPE;
        } else if (ch == '\r' || ch == '\n') {
            while (!name->empty() && name->back() == ' ') name->pop_back();
            if (!name->empty()) break;
        } else if (ch == 8 || ch == 127) {
            if (!name->empty()) {
                name->pop_back();
                if (!send_all(fd, "\b \b", 3)) return false;
            }
        } else if (ch != 0 && name->size() < NAME_MAX_LENGTH && name_char_allowed(ch, name->size())) {
            name->push_back(static_cast<char>(ch));
            if (!send_all(fd, reinterpret_cast<const char*>(&ch), 1)) return false;
        } else if (ch != 0) {
            if (!send_all(fd, "\a", 1)) return false;
        }
    }
    // A terminal that ends lines with CR LF or CR NUL sends one more byte that
    // must not reach the door as a key.
    unsigned char next;
    if (recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && (next == '\n' || next == 0)) recv(fd, &next, 1, 0);
    return send_all(fd, "\r\n", 2);
}

// ---- One caller -----------------------------------------------------------

// Ends the call: what the door sent still goes out, what the caller still sends
// is read and dropped, so the connection ends with FIN rather than a reset.
void end_call(int fd) {
    shutdown(fd, SHUT_WR);
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    for (int i = 0; i < 100 && poll(&p, 1, 20) > 0; ++i)
        if (recv(fd, buf, sizeof buf, 0) <= 0) break;
    close(fd);
}

// Waits for the door, passing SIGINT, SIGTERM and SIGHUP on to it.
int wait_for_door(pid_t door) {
    int status = 0;
    for (;;) {
        pollfd p{signal_pipe[0], POLLIN, 0};
        poll(&p, 1, 1000);
        char sig;
        while (read(signal_pipe[0], &sig, 1) == 1)
            if (sig != SIGCHLD) stop_door(door);
        pid_t r = waitpid(door, &status, WNOHANG);
        if (r == door || (r < 0 && errno != EINTR)) return status;
    }
}

// Relays between the caller on fd and the door's terminal until the door ends.
// A caller who hangs up hangs up the terminal, as a BBS does: the door gets
// SIGHUP and the end of its input.
int relay_terminal(int fd, int master, pid_t door) {
    int status = 0;
    bool running = true, terminal_open = true;
    char buf[65536];
    while (running) {
        pollfd p[3] = {{signal_pipe[0], POLLIN, 0},
                       {fd, static_cast<short>(master >= 0 ? POLLIN : 0), 0},
                       {master, static_cast<short>(master >= 0 && terminal_open ? POLLIN : 0), 0}};
        if (poll(p, 3, 1000) < 0 && errno != EINTR) break;
        char sig;
        while (read(signal_pipe[0], &sig, 1) == 1)
            if (sig != SIGCHLD) stop_door(door);
        if (waitpid(door, &status, WNOHANG) == door) running = false;
        if (master >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0 && !send_all(fd, buf, static_cast<size_t>(n))) p[1].revents = POLLHUP;
            // EIO: nothing holds the terminal's other side any more; the door is ending.
            if (n <= 0 && errno != EINTR && errno != EAGAIN) terminal_open = false;
        }
        if (master >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                write_all(master, buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(master);
                master = -1;
            }
        }
    }
    if (master >= 0) {
        // What the door wrote before it ended still goes to the caller.
        fcntl(master, F_SETFL, O_NONBLOCK);
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) send_all(fd, buf, static_cast<size_t>(n));
        close(master);
    }
    return status;
}

// Offers the caller's telnet client what a BBS does: we echo, no go-aheads, and
// please tell us your window size. The answers reach the door among the keys.
bool negotiate_telnet(int fd) {
    static const char offer[] = {'\xFF', '\xFB', '\x01', '\xFF', '\xFB', '\x03', '\xFF', '\xFD', '\x1F'};
    return send_all(fd, offer, sizeof offer);
}

// The session process of one caller: name, drop file, door, end of the call.
[[noreturn]] void run_session(const Options& opt, int fd, int node, const std::string& node_dir) {
    if (opt.io == "telnet" && !negotiate_telnet(fd)) {
        close(fd);
        std::_Exit(0);
    }
    std::string name = "Player";
    if (opt.ask_name) {
        if (!ask_name(fd, &name)) {
            host_log("node %d: caller left without giving a name", node);
            close(fd);
            std::_Exit(0);
        }
        host_log("node %d: caller's name \"%s\"", node, name.c_str());
    }
    mkdir(node_dir.c_str(), 0700);
    bool on_terminal = opt.io == "stdio";
    std::string drop = write_drop_file(node_dir, on_terminal ? -1 : fd, name, node, opt.minutes);
    if (drop.empty()) {
        host_log("node %d: cannot write %s/DOOR32.SYS: %s", node, node_dir.c_str(), std::strerror(errno));
        close(fd);
        std::_Exit(1);
    }
    int master = -1, tty = -1;
    if (on_terminal && openpty(&master, &tty, nullptr, nullptr, nullptr) != 0) {
        host_log("node %d: cannot open a pseudo-terminal: %s", node, std::strerror(errno));
        close(fd);
        std::_Exit(1);
    }
    pid_t door = start_door(opt, fd, drop, tty);
    if (tty >= 0) close(tty);
    if (door < 0) {
        host_log("node %d: cannot start the door: %s", node, std::strerror(errno));
        close(fd);
        std::_Exit(1);
    }
    host_log("node %d: door started (pid %d) on %s", node, static_cast<int>(door), opt.io.c_str());
    int status = on_terminal ? relay_terminal(fd, master, door) : wait_for_door(door);
    host_log("node %d: door ended with %s", node, describe_end(status).c_str());
    end_call(fd);
    unlink(drop.c_str());
    rmdir(node_dir.c_str());
    host_log("node %d: connection closed", node);
    std::_Exit(0);
}

// ---- Listening ------------------------------------------------------------

int open_listener(const Options& opt) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(opt.host.c_str(), opt.port.c_str(), &hints, &found);
    if (rc != 0) {
        std::fprintf(stderr, "tolvane-host: %s:%s: %s\n", opt.host.c_str(), opt.port.c_str(), gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 16) != 0) {
            std::fprintf(stderr, "tolvane-host: %s:%s: %s\n", opt.host.c_str(), opt.port.c_str(),
                         std::strerror(errno));
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

std::string address_text(const sockaddr_storage& addr) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + port;
}

int run_listener(const Options& opt, const std::string& nodes_root) {
    int listener = open_listener(opt);
    if (listener < 0) return 1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    host_log("listening on %s for %s in %s", address_text(bound).c_str(), opt.door.c_str(), opt.dir.c_str());

    std::map<pid_t, int> sessions;  // session process -> node number
    bool stopping = false;
    while (!stopping || !sessions.empty()) {
        pollfd p[2] = {{signal_pipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
        if (poll(p, stopping ? 1 : 2, -1) < 0 && errno != EINTR) break;
        char sig;
        while (read(signal_pipe[0], &sig, 1) == 1) {
            if (sig == SIGCHLD) {
                int status;
                pid_t pid;
                while ((pid = waitpid(-1, &status, WNOHANG)) > 0) sessions.erase(pid);
            } else if (!stopping) {
                host_log("stopping on signal %d (%s)", sig, strsignal(sig));
                stopping = true;
                close(listener);
                for (const auto& [pid, node] : sessions) kill(pid, SIGTERM);
            }
        }
        if (stopping || !(p[1].revents & POLLIN)) continue;
        sockaddr_storage peer{};
        socklen_t peer_length = sizeof peer;
        int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int node = 1;
        for (bool taken = true; taken; ++node) {
            taken = false;
            for (const auto& [pid, used] : sessions) taken = taken || used == node;
            if (!taken) break;
        }
        std::string node_dir = nodes_root + "/node" + std::to_string(node);
        host_log("node %d: connection from %s", node, address_text(peer).c_str());
        pid_t pid = fork();
        if (pid == 0) {
            close(listener);
            // A pipe of its own, or the session and the listener would take
            // each other's signals.
            close(signal_pipe[0]);
            close(signal_pipe[1]);
            catch_signals();
            run_session(opt, fd, node, node_dir);
        }
        if (pid < 0) host_log("node %d: cannot start a session: %s", node, std::strerror(errno));
        else sessions[pid] = node;
        close(fd);  // the session has it now
    }
    host_log("stopped");
    return 0;
}

// ---- One caller at this terminal ------------------------------------------

termios saved_terminal;
bool terminal_raw = false;

void restore_terminal() {
    if (terminal_raw) tcsetattr(0, TCSAFLUSH, &saved_terminal);
    terminal_raw = false;
}

// Raw mode passes every key to the door; Ctrl+C still raises SIGINT so that it
// ends the door, but suspend and quit are off, as they would leave the terminal raw.
void make_terminal_raw() {
    if (!isatty(0) || tcgetattr(0, &saved_terminal) != 0) return;
    termios raw = saved_terminal;
    cfmakeraw(&raw);
    raw.c_lflag |= ISIG;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSAFLUSH, &raw) == 0) terminal_raw = true;
}

int run_local(const Options& opt, const std::string& nodes_root) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::perror("tolvane-host: socketpair");
        return 1;
    }
    std::string node_dir = nodes_root + "/node1";
    mkdir(node_dir.c_str(), 0700);
    std::string drop = write_drop_file(node_dir, pair[1], "Player", 1, opt.minutes);
    if (drop.empty()) {
        std::fprintf(stderr, "tolvane-host: cannot write %s/DOOR32.SYS\n", node_dir.c_str());
        return 1;
    }
    make_terminal_raw();
    std::atexit(restore_terminal);
    pid_t door = start_door(opt, pair[1], drop);
    close(pair[1]);
    int link = pair[0];

    bool stdin_open = true, link_open = true, door_running = door > 0;
    int status = 0;
    char buf[65536];
    for (;;) {
        pollfd p[3] = {{signal_pipe[0], POLLIN, 0},
                       {link, static_cast<short>(link_open ? POLLIN : 0), 0},
                       {0, static_cast<short>(stdin_open ? POLLIN : 0), 0}};
        if (poll(p, 3, -1) < 0 && errno != EINTR) break;
        char sig;
        while (read(signal_pipe[0], &sig, 1) == 1) {
            if (sig != SIGCHLD && door_running) stop_door(door);
            if (door_running && waitpid(door, &status, WNOHANG) == door) door_running = false;
        }
        if (!door_running) {
            // What the door sent before it ended is shown; then we are done,
            // even if something the door left behind still holds its socket.
            ssize_t n;
            while ((n = recv(link, buf, sizeof buf, MSG_DONTWAIT)) > 0) write_all(1, buf, static_cast<size_t>(n));
            break;
        }
        if (link_open && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = recv(link, buf, sizeof buf, 0);
            if (n > 0) write_all(1, buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) link_open = false;
        }
        if (stdin_open && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = read(0, buf, sizeof buf);
            if (n > 0) {
                send_all(link, buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // Input has ended: to the door that is a caller who hangs up.
                stdin_open = false;
                shutdown(link, SHUT_WR);
            }
        }
    }
    close(link);
    restore_terminal();
    unlink(drop.c_str());
    rmdir(node_dir.c_str());
    host_log("door ended with %s", describe_end(status).c_str());
    return exit_code_of(status);
}

// ---- Start ----------------------------------------------------------------

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: tolvane-host [--listen HOST:PORT] [--dir DOOR_DIR] [--door PROGRAM] [--ask-name]\n"
                 "                    [--io socket|stdio|telnet] [--minutes N]\n"
                 "       tolvane-host --local [--dir DOOR_DIR] [--door PROGRAM] [--minutes N]\n"
                 "\n"
                 "Starts the Tolvane door for callers the way a BBS does.\n"
                 "  --listen HOST:PORT  where callers connect (default 127.0.0.1:2323; port 0 picks one)\n"
                 "  --dir DOOR_DIR      the door's working directory with tolvane.ini, roms/, saves/\n"
                 "                      (default: the current directory)\n"
                 "  --door PROGRAM      the door program (default: tolvane next to tolvane-host)\n"
                 "  --ask-name          ask each caller's name first; each name keeps its own saves\n"
                 "  --local             one caller at this terminal instead of listening\n"
                 "  --io socket         the door inherits the caller's socket (default)\n"
                 "  --io stdio          the door runs on a pseudo-terminal relayed to the caller\n"
                 "  --io telnet         the door gets the caller's socket still speaking telnet\n"
                 "  --minutes N         the caller's minutes left, line 9 of DOOR32.SYS (default 60)\n"
                 "  --version           which release this is\n");
}

bool parse_options(int argc, char** argv, Options* opt) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--listen" && has_value) {
            std::string where = argv[++i];
            size_t colon = where.rfind(':');
            if (colon == std::string::npos || colon + 1 == where.size()) return false;
            opt->host = where.substr(0, colon);
            opt->port = where.substr(colon + 1);
            if (opt->host.size() > 2 && opt->host.front() == '[' && opt->host.back() == ']')
                opt->host = opt->host.substr(1, opt->host.size() - 2);
        } else if (arg == "--dir" && has_value) {
            opt->dir = argv[++i];
        } else if (arg == "--door" && has_value) {
            opt->door = argv[++i];
        } else if (arg == "--ask-name") {
            opt->ask_name = true;
        } else if (arg == "--local") {
            opt->local = true;
        } else if (arg == "--io" && has_value) {
            opt->io = argv[++i];
            if (opt->io != "socket" && opt->io != "stdio" && opt->io != "telnet") return false;
        } else if (arg == "--minutes" && has_value) {
            char* end = nullptr;
            long minutes = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end || minutes < -100000 || minutes > 100000) return false;
            opt->minutes = static_cast<int>(minutes);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", version_text());
        return 0;
    }
    if (!parse_options(argc, argv, &opt)) {
        usage(stderr);
        return 2;
    }
    prepare_descriptors();
    opt.dir = absolute(opt.dir.empty() ? "." : opt.dir);
    opt.door = absolute(opt.door.empty() ? program_directory() + "/tolvane" : opt.door);
    struct stat st{};
    if (stat(opt.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tolvane-host: %s is not a directory\n", opt.dir.c_str());
        return 1;
    }
    if (access(opt.door.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "tolvane-host: cannot run the door %s\n", opt.door.c_str());
        return 1;
    }
    // Node folders live apart from the door directory, which belongs to the sysop.
    char nodes_root[] = "/tmp/tolvane-host.XXXXXX";
    if (!mkdtemp(nodes_root)) {
        std::perror("tolvane-host: mkdtemp");
        return 1;
    }
    catch_signals();
    int code = opt.local ? run_local(opt, nodes_root) : run_listener(opt, nodes_root);
    rmdir(nodes_root);
    return code;
}
