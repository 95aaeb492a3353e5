// SPDX-License-Identifier: GPL-2.0-or-later
// Drop files where POSIX differs from Windows: names that differ only in case
// are two files, and handle 0 (standard input) may itself be the caller's socket.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "door/door.h"
#include "door/drop_file.h"
#include "support/test_support.h"

namespace {

TEST(DropFileMissing, UpperCaseNameWinsOverLowerCase) {
    TempDir dir;
    Loopback link = loopback_open();
    door_reset();
    dir.write("node/DOOR32.SYS", drop(std::to_string(link.door_fd), "Upper"));
    dir.write("node/door32.sys", drop(std::to_string(link.door_fd), "lower"));
    EXPECT_EQ(door_open(dir.file("node").c_str()), 1);
    EXPECT_STREQ(door_user_name(), "Upper");
    door_reset();
    loopback_close(&link);
}

// A BBS that starts its doors from an inetd-style listener hands the caller over
// as standard input.
TEST(DropFileHandleZero, StandardInputThatIsTheSocketCarriesTheLink) {
    TempDir dir;
    Loopback link = loopback_open();
    int saved_stdin = dup(0);
    dup2(link.door_fd, 0);
    door_reset();
    dir.write("DOOR32.SYS", drop("0", "Stdin"));
    EXPECT_EQ(door_open(dir.path().c_str()), 1);
    EXPECT_EQ(door_send("hi", 2), 1);
    EXPECT_EQ(peer_read(link.peer_fd), "hi");
    door_reset();
    dup2(saved_stdin, 0);
    close(saved_stdin);
    loopback_close(&link);
}

}  // namespace
