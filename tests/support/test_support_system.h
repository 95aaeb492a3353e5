// SPDX-License-Identifier: GPL-2.0-or-later
// What the shared fixtures need from the system they run on; one implementation
// per system (test_support_posix.cpp, test_support_win32.cpp).
#pragma once

#include <string>

// Creates a fresh, empty folder in the system's place for temporary files.
std::string temp_dir_create();
