// SPDX-License-Identifier: GPL-2.0-or-later
// Fixtures shared by the tests. The parts that need the system's own socket and
// folder calls are in test_support_posix.cpp and test_support_win32.cpp.
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door.h"
#include "platform/platform.h"
#include "support/test_support_system.h"

bool door_open_on_socket(int fd, const std::string& dir, const std::string& caller) {
    std::string path = dir + "/DOOR32.SYS";
    std::ofstream(path) << "2\r\n" << fd << "\r\n38400\r\nTest BBS\r\n1\r\n" << caller << "\r\n"
                        << caller << "\r\n10\r\n60\r\n1\r\n1\r\n";
    // Like a BBS's pass-through socket: telnet on line 1, but no telnet on the wire.
    DoorOptions plain;
    plain.telnet = DOOR_TELNET_OFF;
    return door_open_with(path.c_str(), plain) == 1;
}

TempDir::TempDir(bool enter) {
    path_ = temp_dir_create();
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
