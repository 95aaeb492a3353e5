// SPDX-License-Identifier: GPL-2.0-or-later
// The save tests' fixture: a fake core whose state and battery RAM hold known
// bytes, and a folder for the save files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/core.h"
#include "core/fake_core.h"
#include "platform/platform.h"
#include "support/test_support.h"

inline std::string bytes_of(const unsigned char* data, size_t n) {
    return std::string(reinterpret_cast<const char*>(data), n);
}

// The names in a folder, so that a test sees any temporary file left behind.
inline std::string listing(const std::string& dir) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names += entry.path().filename().string() + " ";
    return names;
}

class Saves : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(fake.control, nullptr);
        rom_dir.write("game.nes", "rom");
        core = core_open(fake.path.c_str(), rom_dir.file("game.nes").c_str());
        ASSERT_NE(core, nullptr) << core_last_error();
        ctl = fake.control;
        ctl->state_size = 40;
        for (int i = 0; i < 40; ++i) ctl->state[i] = static_cast<unsigned char>(100 + i);
        ctl->has_memory = true;
        ctl->memory_size = 8192;
        for (int i = 0; i < 8192; ++i) ctl->memory[i] = static_cast<unsigned char>(i * 7);
        state = dir.file("Game.state");
        sram = dir.file("Game.srm");
    }
    void TearDown() override {
        plat_alloc_fail(0, 0);
        core_close(core);
    }
    bool called(const char* name) const { return std::strstr(ctl->calls, name) != nullptr; }

    TempDir rom_dir;
    TempDir dir;
    FakeModule fake;
    Core* core = nullptr;
    FakeCoreControl* ctl = nullptr;
    std::string state, sram;
};
