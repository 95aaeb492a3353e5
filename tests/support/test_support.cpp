// Fixtures shared by the tests.
#include "support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door.h"
#include "platform/platform.h"

Loopback loopback_open() {
    Loopback pair;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        std::abort();
    pair.peer_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(pair.peer_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    pair.door_fd = accept(listener, nullptr, nullptr);
    close(listener);
    int one = 1;
    setsockopt(pair.door_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return pair;
}

void loopback_close(Loopback* pair) {
    if (pair->door_fd >= 0) close(pair->door_fd);
    if (pair->peer_fd >= 0) close(pair->peer_fd);
    pair->door_fd = pair->peer_fd = -1;
}

bool door_open_on_socket(int fd, const std::string& dir, const std::string& caller) {
    std::string path = dir + "/DOOR32.SYS";
    std::ofstream(path) << "2\r\n" << fd << "\r\n38400\r\nTest BBS\r\n1\r\n" << caller << "\r\n"
                        << caller << "\r\n10\r\n60\r\n1\r\n1\r\n";
    return door_open(path.c_str()) == 1;
}

std::string peer_read(int fd, int quiet_ms) {
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void peer_write(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}

TempDir::TempDir(bool enter) {
    char tmpl[] = "/tmp/tolvane-test-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path_ = tmpl;
    if (enter) {
        old_cwd_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
}

TempDir::~TempDir() {
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

FakeClock::FakeClock(uint32_t start_ms, uint32_t auto_step_us) { plat_fake_clock_enable(start_ms, auto_step_us); }
FakeClock::~FakeClock() { plat_fake_clock_disable(); }
void FakeClock::advance_ms(uint64_t ms) { plat_fake_clock_advance_us(ms * 1000); }
uint64_t FakeClock::now_ms() const { return plat_fake_clock_now_us() / 1000; }

std::string build_dir() {
    const char* dir = std::getenv("TOLVANE_BUILD");
    return dir ? dir : ".";
}
