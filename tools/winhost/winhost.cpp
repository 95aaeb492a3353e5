// tolvane-winhost: does for the Windows door what a Windows BBS does, for one
// caller. It accepts one TCP connection on the loopback address, writes a
// DOOR32.SYS with the connected socket's handle into the working directory,
// starts the door with that handle inherited, waits for it, hangs up and returns
// the door's exit code. It prints "port N" once it listens, so that a test can
// connect.
//
//   tolvane-winhost PORT DOOR.EXE [CALLER]     (PORT 0: any free port)
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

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
    if (!CreateProcessA(argv[2], command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return fail("CreateProcess");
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
