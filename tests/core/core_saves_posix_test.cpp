// SPDX-License-Identifier: GPL-2.0-or-later
// Saves on a disk that fills up part-way through, made with POSIX means: a
// file-size limit and a small tmpfs mount; and the folder flushed after the
// rename, which POSIX needs for the rename itself to survive a power cut.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/saves_fixture.h"
#include "support/fault_sweep.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The file-size limit makes the system refuse writes past it (EFBIG), as a full
// disk would: the save fails part-way through.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST_F(Saves, RenameIsPutOnTheDiskByFlushingTheFolderAfterIt) {
    FileFaults faults;
    ASSERT_EQ(core_save_sram(core, sram.c_str()), 1);
    EXPECT_EQ(faults.steps, (std::vector<std::string>{"create Game.srm.tmp", "write Game.srm.tmp 8192",
                                                      "flush Game.srm.tmp", "close Game.srm.tmp",
                                                      "replace Game.srm", "flush folder Game.srm"}));
}

TEST_F(Saves, WriteThatStopsPartWayLeavesTheEarlierSaveByteForByte) {
    std::string earlier_state(30, 's'), earlier_sram(1000, 'r');
    dir.write("Game.state", earlier_state);
    dir.write("Game.srm", earlier_sram);
    {
        FileSizeLimit limit(20);
        EXPECT_EQ(core_save_state(core, state.c_str()), 0);
        EXPECT_EQ(core_save_sram(core, sram.c_str()), 0);
    }
    EXPECT_EQ(dir.read("Game.state"), earlier_state);
    EXPECT_EQ(dir.read("Game.srm"), earlier_sram);
    EXPECT_EQ(listing(dir.path()).size(), std::string("Game.state Game.srm ").size());
    EXPECT_FALSE(fs::exists(state + ".tmp"));
    EXPECT_FALSE(fs::exists(sram + ".tmp"));
}

TEST_F(Saves, SaveOnAFullFileSystemLeavesTheEarlierSaveByteForByte) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    TempDir mount_point;
    if (mount("tmpfs", mount_point.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    std::string path = mount_point.file("Game.srm");
    EXPECT_EQ(core_save_sram(core, path.c_str()), 1);
    std::string earlier = mount_point.read("Game.srm");
    {
        std::ofstream filler(mount_point.file("filler"), std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    for (int i = 0; i < 8192; ++i) ctl->memory[i] = 0x5A;
    EXPECT_EQ(core_save_sram(core, path.c_str()), 0);
    EXPECT_EQ(mount_point.read("Game.srm"), earlier);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(umount(mount_point.path().c_str()), 0);
}

}  // namespace
