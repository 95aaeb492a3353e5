// SPDX-License-Identifier: GPL-2.0-or-later
// Linked into every Windows test program: GoogleTest copies each failure and skip
// to the debugger with OutputDebugStringA, which raises an exception, and 32-bit
// wine running under qemu crashes while dispatching it. No debugger watches the
// tests, so the copy goes nowhere instead; the report on stdout is unchanged.
#include <windows.h>

namespace {

void WINAPI no_debug_output(LPCSTR) {}

}  // namespace

// The import slot that calls to OutputDebugStringA go through.
#if defined(_WIN64)
extern "C" void(WINAPI* const quiet_debug_output)(LPCSTR) __asm__("__imp_OutputDebugStringA");
#else
extern "C" void(WINAPI* const quiet_debug_output)(LPCSTR) __asm__("__imp__OutputDebugStringA@4");
#endif
extern "C" void(WINAPI* const quiet_debug_output)(LPCSTR) = no_debug_output;
