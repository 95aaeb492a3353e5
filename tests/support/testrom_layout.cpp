// SPDX-License-Identifier: GPL-2.0-or-later
// Where the test ROM and the real core sit in the build folder.
#include "support/testrom_layout.h"

#include <filesystem>

#include "support/test_support.h"

// The leak checker's switches, present only when it is linked in.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace testrom {

CoreLeaksIgnored::CoreLeaksIgnored() {
    if (__lsan_disable) __lsan_disable();
}

CoreLeaksIgnored::~CoreLeaksIgnored() {
    if (__lsan_enable) __lsan_enable();
}

std::string rom_path() { return build_dir() + "/testrom/Tolvane_Test.nes"; }

std::string real_core_path(const std::string& name) { return build_dir() + "/cores/" + name + "_libretro.so"; }

std::string missing_fixture(const std::string& core) {
    std::string missing;
    for (const std::string& path : {rom_path(), real_core_path(core)})
        if (!std::filesystem::exists(path)) missing += (missing.empty() ? "" : ", ") + path;
    if (!missing.empty()) missing = "missing " + missing + " (tools/install-deps.sh; Debian package cc65)";
    return missing;
}

}  // namespace testrom
