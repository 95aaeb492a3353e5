// SPDX-License-Identifier: GPL-2.0-or-later
// tolvane-winhost: does for the Windows door what a Windows BBS does, for one
// caller. It accepts one TCP connection on the loopback address, writes a
// DOOR32.SYS with the connected socket's handle into the working directory,
// starts the door with that handle inherited, waits for it, hangs up and returns
// the door's exit code. It prints "port N" once it listens, so that a test can
// connect.
//
// While the door runs, a line on standard input ends it as Windows ends a console
// program: "break" sends Ctrl+Break to the door's process group, "close" closes
// its console. Each is delivered as the system delivers it, by a thread started
// in the door at CtrlRoutine with the event; after a close the system ends the
// process once the handler returns, or 5 s on, and so does this launcher. (Wine
// has no console to close and refuses GenerateConsoleCtrlEvent, so Ctrl+Break goes
// that way only where GenerateConsoleCtrlEvent fails.)
//
//   tolvane-winhost PORT DOOR.EXE [CALLER]     (PORT 0: any free port)
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "tolvane-winhost: %s failed (%d, %lu)\n", what, WSAGetLastError(), GetLastError());
    return 1;
}

bool write_drop_file(SOCKET caller, const char* name) {
    FILE* f = std::fopen("DOOR32.SYS", "wb");
    if (!f) return false;
    // Line 1 is the connection type (2, telnet); line 2 the socket handle.
    std::fprintf(f, "2\r\n%lu\r\n38400\r\nTolvane Windows host\r\n1\r\n%s\r\n%s\r\n10\r\n60\r\n1\r\n1\r\n",
                 static_cast<unsigned long>(caller), name, name);
    return std::fclose(f) == 0;
}

// The system's own entry for console events, at one address in every process of
// a bitness, as kernel32 is.
HANDLE start_ctrl_routine(HANDLE door, DWORD event) {
    auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
    if (!routine) return nullptr;
    return CreateRemoteThread(door, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0,
                              nullptr);
}

// Windows allows a console program this long to handle a close, then ends it.
constexpr DWORD CLOSE_ALLOWED_MS = 5000;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void close_console(HANDLE door) {
    HANDLE handler = start_ctrl_routine(door, CTRL_CLOSE_EVENT);
    if (!handler) {
        fail("starting the close handler");
        return;
    }
    const bool returned = WaitForSingleObject(handler, CLOSE_ALLOWED_MS) == WAIT_OBJECT_0;
    CloseHandle(handler);
    TerminateProcess(door, CONTROL_C_EXIT);
    say(returned ? "console closed: handler returned" : "console closed: handler still running after 5 s");
}

void send_break(HANDLE door, DWORD group) {
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group)) {
        say("ctrl+break sent");
        return;
    }
    HANDLE handler = start_ctrl_routine(door, CTRL_BREAK_EVENT);
    if (!handler) {
        fail("starting the Ctrl+Break handler");
        return;
    }
    CloseHandle(handler);
    say("ctrl+break delivered");
}

struct Door {
    HANDLE process;
    DWORD group;
};

DWORD WINAPI read_commands(void* arg) {
    const Door* door = static_cast<const Door*>(arg);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "close", 5) == 0) close_console(door->process);
        if (std::strncmp(line, "break", 5) == 0) send_break(door->process, door->group);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tolvane-winhost PORT DOOR.EXE [CALLER]\n");
        return 2;
    }
    const char* caller_name = argc > 3 ? argv[3] : "Tester";
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return fail("WSAStartup");

    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
    int length = sizeof addr;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return fail("listen");
    std::printf("port %u\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    SOCKET caller = accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (caller == INVALID_SOCKET) return fail("accept");
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return fail("SetHandleInformation");
    if (!write_drop_file(caller, caller_name)) return fail("writing DOOR32.SYS");

    char command[1024];
    std::snprintf(command, sizeof command, "\"%s\" DOOR32.SYS", argv[2]);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A group of its own, as BBSes start doors, so Ctrl+Break can be sent to it alone.
    if (!CreateProcessA(argv[2], command, nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                        &startup, &process))
        return fail("CreateProcess");
    Door door{process.hProcess, process.dwProcessId};
    HANDLE commands = CreateThread(nullptr, 0, read_commands, &door, 0, nullptr);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    // The command reader may be in a close; let it finish before the handle goes.
    if (commands) {
        WaitForSingleObject(commands, CLOSE_ALLOWED_MS);
        CloseHandle(commands);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    // The door leaves the socket open; hanging up is the BBS's job.
    shutdown(caller, SD_BOTH);
    closesocket(caller);
    std::printf("door exit code %lu\n", code);
    std::fflush(stdout);
    return static_cast<int>(code);
}
