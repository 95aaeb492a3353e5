# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-compiles the door as the 32-bit Windows console program it ships as, with
# Debian's mingw-w64 (posix threads, which GoogleTest's std::mutex needs).
# Statically linked, so the program needs only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TOLVANE_MINGW i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Plain export names on DLLs (fake test cores), as libretro cores have them.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--kill-at")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,--kill-at")
# The 32-bit wine loader; ctest runs Windows test programs through it.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
