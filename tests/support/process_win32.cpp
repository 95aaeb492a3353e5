// SPDX-License-Identifier: GPL-2.0-or-later
// Starting and waiting for the real programs under test: CreateProcess on
// Windows, with the caller's socket as the one handle the child inherits beside
// its standard handles, as a Windows BBS starts a door.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

namespace {

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t as_value(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

// One argument as the C runtime's command-line parser reads it back.
void append_argument(std::string* line, const std::string& arg) {
    if (!line->empty()) *line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        *line += arg;
        return;
    }
    *line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line->append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        *line += c;
    }
    line->append(backslashes * 2, '\\');
    *line += '"';
}

HANDLE open_null(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// An inheritable copy of one of this process's standard handles, or the null
// device when it has none.
HANDLE inherit_own(DWORD which) {
    HANDLE own = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (own && own != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return copy;
    return open_null(GENERIC_WRITE);
}

// A pipe whose child end alone is inheritable.
bool make_pipe(HANDLE* child_end, HANDLE* own_end, bool child_reads) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
    *child_end = child_reads ? read_end : write_end;
    *own_end = child_reads ? write_end : read_end;
    SetHandleInformation(*child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return true;
}

}  // namespace

std::string child_program(const std::string& name) { return build_dir() + "/" + name + ".exe"; }

Child child_start(const std::vector<std::string>& argv, const std::string& cwd, int keep_socket,
                  int capture_output, bool feed_input) {
    Child child;
    if (argv.empty()) return child;
    std::string command;
    for (const std::string& a : argv) append_argument(&command, a);

    HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
    HANDLE own_in = nullptr, own_out = nullptr;
    bool ready =
        feed_input ? make_pipe(&child_in, &own_in, true) : (child_in = open_null(GENERIC_READ)) != INVALID_HANDLE_VALUE;
    if (ready && capture_output) {
        HANDLE pipe_end = nullptr;
        ready = make_pipe(&pipe_end, &own_out, false);
        child_out = capture_output == CHILD_STDERR ? open_null(GENERIC_WRITE) : pipe_end;
        child_err = capture_output == CHILD_STDOUT ? open_null(GENERIC_WRITE) : pipe_end;
    } else if (ready) {
        child_out = inherit_own(STD_OUTPUT_HANDLE);
        child_err = inherit_own(STD_ERROR_HANDLE);
    }

    // Everything else this process holds (the caller's end of the connection,
    // other tests' pipes) stays out of the child.
    std::vector<HANDLE> inherited;
    for (HANDLE h : {child_in, child_out, child_err}) {
        if (h && h != INVALID_HANDLE_VALUE && std::find(inherited.begin(), inherited.end(), h) == inherited.end())
            inherited.push_back(h);
    }
    if (keep_socket >= 0) {
        HANDLE socket = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(static_cast<unsigned>(keep_socket)));
        ready = ready && SetHandleInformation(socket, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        inherited.push_back(socket);
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> list_memory(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    ready = ready && InitializeProcThreadAttributeList(list, 1, 0, &size);
    bool list_made = ready;
    ready = ready && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                               inherited.size() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION info{};
    if (ready && CreateProcessA(argv[0].c_str(), command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                nullptr, cwd.c_str(), &startup.StartupInfo, &info)) {
        CloseHandle(info.hThread);
        child.process = as_value(info.hProcess);
        if (own_out) child.out = as_value(own_out);
        if (own_in) child.in = as_value(own_in);
        own_in = own_out = nullptr;
    }
    if (list_made) DeleteProcThreadAttributeList(list);
    // The child holds its own copies now; these ends would keep its pipes open.
    for (HANDLE h : {child_in, child_out, own_in, own_out}) {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (child_err != child_out && child_err && child_err != INVALID_HANDLE_VALUE) CloseHandle(child_err);
    return child;
}

int child_wait(Child* child, int limit_ms) {
    if (child->process == -1) return -1;
    HANDLE process = as_handle(child->process);
    child->process = -1;
    DWORD code = 0;
    bool ended = WaitForSingleObject(process, static_cast<DWORD>(limit_ms)) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process, &code);
    if (!ended) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
    return ended ? static_cast<int>(code) : -1;
}

std::string child_output(Child* child) {
    std::string text;
    if (child->out == -1) return text;
    HANDLE out = as_handle(child->out);
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(out, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
    CloseHandle(out);
    child->out = -1;
    return text;
}
