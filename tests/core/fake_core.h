// SPDX-License-Identifier: GPL-2.0-or-later
// A fake core module loaded beside the core host, so that a test can set it up
// before core_open and watch what the host did to it.
#pragma once

#include <string>

#include "core/core.h"
#include "fakes/fake_core_control.h"
#include "platform/platform.h"

inline std::string fake_core_path(const std::string& variant) {
    return std::string(FAKE_CORE_DIR) + "/fake_core_" + variant + FAKE_CORE_SUFFIX;
}

class FakeModule {
public:
    explicit FakeModule(const std::string& variant = "full") : path(fake_core_path(variant)) {
        handle_ = plat_module_load(path.c_str());
        if (handle_)
            control = reinterpret_cast<FakeCoreControlFn>(plat_module_symbol(handle_, "fake_core_control"))();
        if (control) control->generation = 7;
    }
    ~FakeModule() { release(); }
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;

    void release() {
        if (handle_) plat_module_free(handle_);
        handle_ = nullptr;
        control = nullptr;
    }

    // Drops our own hold on the module and tells whether anything else still holds
    // it: a module still loaded keeps the generation the test gave it.
    bool still_loaded_after_release() {
        release();
        void* again = plat_module_load(path.c_str());
        if (!again) return false;
        auto* fresh = reinterpret_cast<FakeCoreControlFn>(plat_module_symbol(again, "fake_core_control"))();
        bool kept = fresh->generation == 7;
        plat_module_free(again);
        return kept;
    }

    std::string path;
    FakeCoreControl* control = nullptr;

private:
    void* handle_ = nullptr;
};
