// SPDX-License-Identifier: GPL-2.0-or-later
// The fault sweeps: allocation failures through the platform allocator's
// injection, file-step failures through the platform's file hook.
#include "support/fault_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"

namespace {

// Enough for any operation here; a sweep that gets this far is in a loop.
constexpr long MOST_RUNS = 100000;

std::string bare_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Runs op once, counting the blocks it leaves behind.
template <typename Op>
void run_counted(const std::string& what, Op&& op) {
    SCOPED_TRACE(what);
    long before = plat_alloc_live();
    op();
    plat_alloc_fail(0, 0);
    EXPECT_EQ(plat_alloc_live(), before) << "blocks left behind";
}

}  // namespace

bool AllocRun::refused() const { return plat_alloc_refused() > refused_before; }

long alloc_sweep(const std::function<void(const AllocRun&)>& op) {
    for (long n = 1; n <= MOST_RUNS; ++n) {
        bool refused = false;
        for (bool for_good : {false, true}) {
            AllocRun run{n, for_good, plat_alloc_refused()};
            std::string what = "allocation " + std::to_string(n) + (for_good ? " and all after it" : "") + " refused";
            run_counted(what, [&] {
                plat_alloc_fail(n - 1, for_good ? -1 : 1);
                op(run);
                refused = run.refused();
            });
            // Nothing was refused: the operation ran through, and running it with
            // everything after refused as well would be the same run again.
            if (!refused) break;
        }
        if (!refused) {
            EXPECT_GT(n, 1) << "the operation allocated nothing; the sweep proves nothing";
            return n - 1;
        }
    }
    ADD_FAILURE() << "the operation still allocates after " << MOST_RUNS << " runs";
    return MOST_RUNS;
}

const char* file_step_name(int step) {
    switch (step) {
    case PLAT_FILE_CREATE: return "create";
    case PLAT_FILE_WRITE: return "write";
    case PLAT_FILE_FLUSH: return "flush";
    case PLAT_FILE_CLOSE: return "close";
    case PLAT_FILE_REPLACE: return "replace";
    case PLAT_FILE_FLUSH_FOLDER: return "flush folder";
    case PLAT_FILE_REMOVE: return "remove";
    default: return "unknown step";
    }
}

FileFaults::FileFaults() { plat_file_set_hook(&FileFaults::hook, this); }

FileFaults::~FileFaults() { plat_file_set_hook(nullptr, nullptr); }

void FileFaults::fail_step(long n, size_t kept) {
    fail_at_ = static_cast<long>(steps.size()) + n;
    kept_ = kept;
    failed_step = 0;
}

int FileFaults::hook(int step, const char* path, size_t* size, void* ctx) {
    auto* self = static_cast<FileFaults*>(ctx);
    std::string line = std::string(file_step_name(step)) + " " + bare_name(path);
    if (step == PLAT_FILE_WRITE) line += " " + std::to_string(*size);
    self->steps.push_back(line);
    if (static_cast<long>(self->steps.size()) != self->fail_at_) return 1;
    self->failed_step = step;
    if (step == PLAT_FILE_WRITE) *size = self->kept_ == KEEP_HALF ? *size / 2 : std::min(*size, self->kept_);
    return 0;
}

long file_fault_sweep(const std::function<void(const FileFaultRun&)>& op) {
    for (long n = 1; n <= MOST_RUNS; ++n) {
        int failed = 0;
        for (bool short_write : {false, true}) {
            FileFaults faults;
            FileFaultRun run{n, short_write, &faults};
            std::string what = std::string("file step ") + std::to_string(n) + " fails" +
                               (short_write ? ", a write keeping half" : "");
            run_counted(what, [&] {
                faults.fail_step(n, short_write ? FileFaults::KEEP_HALF : 0);
                op(run);
                failed = faults.failed_step;
            });
            // Only a write fails in two ways.
            if (failed != PLAT_FILE_WRITE) break;
        }
        if (!failed) {
            EXPECT_GT(n, 1) << "the operation made no file step; the sweep proves nothing";
            return n - 1;
        }
    }
    ADD_FAILURE() << "the operation still makes file steps after " << MOST_RUNS << " runs";
    return MOST_RUNS;
}
