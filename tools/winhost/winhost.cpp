// tolvane-winhost: does for the Windows door what a Windows BBS does, for one
// caller. It accepts one TCP connection on the loopback address, writes a
// DOOR32.SYS with the connected socket's handle into the working directory,
// starts the door with that handle inherited, waits for it, hangs up and returns
// the door's exit code. It prints "port N" once it listens, so that a test can
// connect.
//
//   tolvane-winhost PORT DOOR.EXE [CALLER] [--break-on-input]     (PORT 0: any free port)
//
// With --break-on-input the door gets a process group of its own, and each line
// the launcher reads on its standard input sends that group a Ctrl+Break, as a
// Windows BBS ending a node does.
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

BOOL WINAPI ignore_break(DWORD event) { return event == CTRL_BREAK_EVENT; }

// Reads lines from standard input until it ends; each one is a Ctrl+Break for
// the door's process group (whose id is the door's process id).
DWORD WINAPI break_on_input(void* door_process_id) {
    const auto group = static_cast<DWORD>(reinterpret_cast<uintptr_t>(door_process_id));
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        // Wine may not know process groups: then every process on the console
        // gets it, the launcher too, which keeps running (see main).
        if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group) && !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))
            fail("GenerateConsoleCtrlEvent");
        std::printf("sent Ctrl+Break\n");
        std::fflush(stdout);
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
    const bool break_on_input_line = argc > 4 && std::strcmp(argv[4], "--break-on-input") == 0;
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
    // A console control event needs a console that the launcher and the door
    // share; a launcher started with pipes has none of its own.
    if (break_on_input_line && !GetConsoleWindow() && !AllocConsole() && GetLastError() != ERROR_ACCESS_DENIED)
        return fail("AllocConsole");
    if (break_on_input_line) SetConsoleCtrlHandler(ignore_break, TRUE);
    const DWORD flags = break_on_input_line ? CREATE_NEW_PROCESS_GROUP : 0;
    if (!CreateProcessA(argv[2], command, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process))
        return fail("CreateProcess");
    if (break_on_input_line) {
        void* group = reinterpret_cast<void*>(static_cast<uintptr_t>(process.dwProcessId));
        HANDLE reader = CreateThread(nullptr, 0, break_on_input, group, 0, nullptr);
        if (!reader) return fail("CreateThread");
        CloseHandle(reader);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    // The door leaves the socket open; hanging up is the BBS's job.
    shutdown(caller, SD_BOTH);
    closesocket(caller);
    std::printf("door exit code %lu\n", code);
    std::fflush(stdout);
    return static_cast<int>(code);
}
