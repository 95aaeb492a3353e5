// SPDX-License-Identifier: GPL-2.0-or-later
// The standard I/O pipes on Windows: anonymous pipes set as the process's
// standard handles.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "support/stdio_probe.h"

namespace {

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t as_value(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

}  // namespace

StdioPipes::StdioPipes(bool terminal) {
    if (terminal) std::abort();  // a Windows door's standard I/O is pipes
    HANDLE door_in, test_in, test_out, door_out;
    if (!CreatePipe(&door_in, &test_in, nullptr, 0) || !CreatePipe(&test_out, &door_out, nullptr, 0)) std::abort();
    saved_in_ = as_value(GetStdHandle(STD_INPUT_HANDLE));
    saved_out_ = as_value(GetStdHandle(STD_OUTPUT_HANDLE));
    SetStdHandle(STD_INPUT_HANDLE, door_in);
    SetStdHandle(STD_OUTPUT_HANDLE, door_out);
    to_door_ = as_value(test_in);
    from_door_ = as_value(test_out);
}

StdioPipes::~StdioPipes() {
    CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    SetStdHandle(STD_INPUT_HANDLE, as_handle(saved_in_));
    SetStdHandle(STD_OUTPUT_HANDLE, as_handle(saved_out_));
    close_input();
    CloseHandle(as_handle(from_door_));
}

void StdioPipes::write(const std::string& bytes) {
    DWORD written = 0;
    if (!WriteFile(as_handle(to_door_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        std::abort();
}

std::string StdioPipes::read(int quiet_ms) { return read_size(SIZE_MAX, quiet_ms); }

std::string StdioPipes::read_size(size_t size, int quiet_ms) {
    std::string out;
    char buf[65536];
    DWORD quiet_since = GetTickCount();
    while (out.size() < size) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(as_handle(from_door_), nullptr, 0, nullptr, &waiting, nullptr)) break;
        if (waiting == 0) {
            if (GetTickCount() - quiet_since >= static_cast<DWORD>(quiet_ms)) break;
            Sleep(5);
            continue;
        }
        DWORD n = 0;
        if (!ReadFile(as_handle(from_door_), buf, waiting < sizeof buf ? waiting : sizeof buf, &n, nullptr) || n == 0)
            break;
        out.append(buf, n);
        quiet_since = GetTickCount();
    }
    return out;
}

void StdioPipes::close_input() {
    if (to_door_ != -1) CloseHandle(as_handle(to_door_));
    to_door_ = -1;
}

ClosedStdin::ClosedStdin() {
    saved_ = as_value(GetStdHandle(STD_INPUT_HANDLE));
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
}

ClosedStdin::~ClosedStdin() { SetStdHandle(STD_INPUT_HANDLE, as_handle(saved_)); }
