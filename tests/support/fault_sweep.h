// SPDX-License-Identifier: GPL-2.0-or-later
// Faults injected on purpose, in the manner of SQLite's sweeps: an operation runs
// again and again with its first allocation (or file step) failing, then its
// second, and so on, until a run in which nothing failed. Every request the
// operation makes is covered however its code changes. The test's own checks
// say what a clean failure is; the sweep checks that no run leaks a block.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One run of an allocation sweep.
struct AllocRun {
    long fails_at = 0;      // the allocation refused in this run, counted from 1
    bool for_good = false;  // every allocation after it is refused too
    long refused_before = 0;
    // Whether an allocation has been refused so far in this run; false in the
    // last run, which must then succeed. An op may turn the failures off part-way
    // (plat_alloc_fail(0, 0)) to check what comes after.
    bool refused() const;
};

// Runs op with allocation 1, 2, ... refused, each once alone and once with all
// that follow it, until a run refuses nothing. The failures are on when op is
// called; op turns them off (plat_alloc_fail(0, 0)) once the operation under test
// has returned, before it checks what comes after. After each run the platform
// allocator must hold as many blocks as before it; op frees what it made. Fails
// the test when op allocated nothing (the sweep would prove nothing). Returns the
// number of allocations of the run that succeeded.
long alloc_sweep(const std::function<void(const AllocRun&)>& op);

// Watches the platform's file calls for the time of a scope and fails one of them
// when told. Steps are written as "create Game.state.tmp", "write Game.state.tmp 40",
// "flush Game.state.tmp", "close Game.state.tmp", "replace Game.state",
// "flush folder Game.state", "remove Game.state.tmp" (file names, no folders).
class FileFaults {
public:
    FileFaults();
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // Fails the nth step from now on, counted from 1; a write that fails keeps at
    // most kept bytes of what it was given.
    void fail_step(long n, size_t kept = 0);
    // A write that fails keeps half of what it was given: a short write.
    static constexpr size_t KEEP_HALF = static_cast<size_t>(-1);

    std::vector<std::string> steps;
    int failed_step = 0;  // the PlatFileStep that was failed, 0 while none was

private:
    static int hook(int step, const char* path, size_t* size, void* ctx);
    long fail_at_ = 0;
    size_t kept_ = 0;
};

// One run of a file-fault sweep.
struct FileFaultRun {
    long fails_at = 0;         // the file step failed in this run, counted from 1
    bool short_write = false;  // a failing write keeps half its bytes, not none
    const FileFaults* faults = nullptr;
    // The PlatFileStep that failed so far in this run, 0 while none did; 0 in the
    // last run, which must then succeed.
    int failed_step() const { return faults->failed_step; }
};

// Runs op with file step 1, 2, ... failing (a failing write once keeping nothing,
// as on a full disk, and once keeping half, as a short write) until a run in which
// no step failed. Blocks must not leak, as in alloc_sweep. Returns the number of
// steps of the run that succeeded.
long file_fault_sweep(const std::function<void(const FileFaultRun&)>& op);

// The name of a PlatFileStep as the steps above write it.
const char* file_step_name(int step);
