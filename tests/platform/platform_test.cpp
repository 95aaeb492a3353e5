// SPDX-License-Identifier: GPL-2.0-or-later
// The platform layer against the rules of the Win32 services it stands in for:
// settings, directory searches, files, the fake clock, sockets, modules, memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fault_sweep.h"
#include "support/test_support.h"

namespace {

struct ProfileCase {
    const char* ini;
    const char* section;
    const char* key;
    int expected;
};

class ProfileInt : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileInt, ReadsLikeGetPrivateProfileInt) {
    TempDir dir;
    dir.write("t.ini", GetParam().ini);
    EXPECT_EQ(plat_profile_int(GetParam().section, GetParam().key, 77, dir.file("t.ini").c_str()),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProfileInt,
    ::testing::Values(ProfileCase{"[video]\nrender_fps=30\n", "video", "render_fps", 30},
                      ProfileCase{"[VIDEO]\r\nRender_FPS = 45\r\n", "video", "render_fps", 45},
                      ProfileCase{"[video]\nrender_fps=   12abc\n", "video", "render_fps", 12},
                      ProfileCase{"[video]\nrender_fps=-5\n", "video", "render_fps", -5},
                      ProfileCase{"[video]\nrender_fps=+8\n", "video", "render_fps", 8},
                      ProfileCase{"[video]\nrender_fps=fast\n", "video", "render_fps", 0},
                      ProfileCase{"[video]\nrender_fps=\n", "video", "render_fps", 77},
                      ProfileCase{"[input]\nrender_fps=30\n", "video", "render_fps", 77},
                      ProfileCase{"[video]\nfps=30\n", "video", "render_fps", 77},
                      ProfileCase{"; comment\n[video]\n;render_fps=1\nrender_fps=9\n[other]\nrender_fps=3\n",
                                  "video", "render_fps", 9}));

TEST(ProfileInt, MissingFileGivesDefault) {
    EXPECT_EQ(plat_profile_int("video", "render_fps", 20, "/nonexistent/tolvane.ini"), 20);
}

TEST(ProfileString, TrimsAndCutsTheValue) {
    TempDir dir;
    dir.write("t.ini", "[core]\nmodule =  nestopia_libretro.so  \n");
    char out[9];
    EXPECT_EQ(plat_profile_string("core", "module", "x", out, sizeof out, dir.file("t.ini").c_str()), 8u);
    EXPECT_STREQ(out, "nestopia");
    char whole[64];
    plat_profile_string("CORE", "MODULE", "x", whole, sizeof whole, dir.file("t.ini").c_str());
    EXPECT_STREQ(whole, "nestopia_libretro.so");
    plat_profile_string("core", "other", "fallback", whole, sizeof whole, dir.file("t.ini").c_str());
    EXPECT_STREQ(whole, "fallback");
}

// The key names as a list: "a\0b\0" for a and b.
std::string profile_keys(const char* ini, const char* section, size_t size) {
    TempDir dir;
    if (ini) dir.write("t.ini", ini);
    std::string out(size + 8, '#');
    size_t n = plat_profile_keys(section, out.data(), size, dir.file("t.ini").c_str());
    EXPECT_LE(n + (size ? 1 : 0), size) << "written past size";
    if (size) {
        EXPECT_EQ(out[n], '\0') << "no end of the list";
    }
    return out.substr(0, n);
}

TEST(ProfileKeys, ListsTheSectionsKeyNamesInFileOrder) {
    using namespace std::string_literals;
    const char* ini = "[core]\nmodule=x\n[Core Options]\r\n b_key = 1 \r\n;a_key=2\r\nA_Key=3\r\n[other]\nc_key=5\n";
    EXPECT_EQ(profile_keys(ini, "core options", 64), "b_key\0A_Key\0"s);
    EXPECT_EQ(profile_keys(ini, "core", 64), "module\0"s);
    EXPECT_EQ(profile_keys(ini, "missing", 64), "");
    EXPECT_EQ(profile_keys(nullptr, "core", 64), "");
    // Cut short where the names do not fit (Windows cuts within the last one).
    EXPECT_EQ(profile_keys(ini, "core options", 9).substr(0, 6), "b_key\0"s);
    EXPECT_EQ(profile_keys(ini, "core options", 0), "");
}

TEST(FindFiles, MatchesIgnoringCaseInNameOrder) {
    TempDir dir;
    for (const char* name : {"b.nes", "A.NES", "c.Nes", "d.nesx", "e.txt", ".nes"}) dir.write(name, "x");
    std::filesystem::create_directory(dir.file("dir.nes"));
    PlatFindEntry e{};
    PlatFind* find = plat_find_first((dir.path() + "/*.nes").c_str(), &e);
    ASSERT_NE(find, nullptr);
    std::vector<std::pair<std::string, int>> seen;
    do seen.emplace_back(e.name, e.is_directory);
    while (plat_find_next(find, &e));
    plat_find_close(find);
    // ".nes" matches as it does on Windows; "d.nesx" must not match through its
    // 8.3 short name D~XXXX.NES.
    std::vector<std::pair<std::string, int>> expected = {
        {".nes", 0}, {"A.NES", 0}, {"b.nes", 0}, {"c.Nes", 0}, {"dir.nes", 1}};
    EXPECT_EQ(seen, expected);
}

TEST(FindFiles, MissingDirectoryFindsNothing) {
    PlatFindEntry e{};
    EXPECT_EQ(plat_find_first("/nonexistent-dir/*.nes", &e), nullptr);
}

TEST(Files, ReplaceMovesOverAnExistingFile) {
    TempDir dir;
    dir.write("new.tmp", "new");
    dir.write("game.state", "old");
    EXPECT_EQ(plat_replace_file(dir.file("new.tmp").c_str(), dir.file("game.state").c_str()), 1);
    EXPECT_EQ(dir.read("game.state"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.tmp")));
    EXPECT_EQ(plat_replace_file(dir.file("new.tmp").c_str(), dir.file("game.state").c_str()), 0);
}

TEST(Files, WrittenFileHoldsEveryByteAndCreatingAgainEmptiesIt) {
    TempDir dir;
    std::string path = dir.file("save.tmp");
    dir.write("save.tmp", std::string(100, 'o'));
    PlatFile* file = plat_file_create(path.c_str());
    ASSERT_NE(file, nullptr);
    std::string bytes("a\0b\r\nc", 6);
    EXPECT_EQ(plat_file_write(file, bytes.data(), bytes.size()), 1);
    EXPECT_EQ(plat_file_write(file, "tail", 4), 1);
    EXPECT_EQ(plat_file_flush(file), 1);
    EXPECT_EQ(plat_file_close(file), 1);
    EXPECT_EQ(dir.read("save.tmp"), bytes + "tail");
    EXPECT_EQ(plat_file_remove(path.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(plat_file_remove(path.c_str()), 0);
    EXPECT_EQ(plat_file_create(dir.file("no-such-folder/save.tmp").c_str()), nullptr);
    EXPECT_EQ(plat_file_close(nullptr), 0);
}

// The hook's faults behave as the system's would: a refused write keeps what the
// hook let through, a refused close still lets go of the file.
TEST(Files, HookFailsAStepAsTheSystemWould) {
    TempDir dir;
    std::string path = dir.file("save.tmp");
    FileFaults faults;
    faults.fail_step(2, 3);
    PlatFile* file = plat_file_create(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(plat_file_write(file, "abcdef", 6), 0);
    EXPECT_EQ(faults.failed_step, int{PLAT_FILE_WRITE});
    faults.fail_step(1);
    EXPECT_EQ(plat_file_close(file), 0);
    EXPECT_EQ(dir.read("save.tmp"), "abc");
    EXPECT_EQ(plat_file_remove(path.c_str()), 1);  // Windows refuses to delete a file still open
    EXPECT_EQ(faults.steps, (std::vector<std::string>{"create save.tmp", "write save.tmp 6", "close save.tmp",
                                                      "remove save.tmp"}));
    faults.fail_step(1);
    EXPECT_EQ(plat_file_create(path.c_str()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Files, MakeDirectoryOnlyOnce) {
    TempDir dir;
    std::string saves = dir.file("saves");
    EXPECT_EQ(plat_is_directory(saves.c_str()), 0);
    EXPECT_EQ(plat_make_directory(saves.c_str()), 1);
    EXPECT_EQ(plat_is_directory(saves.c_str()), 1);
    EXPECT_EQ(plat_make_directory(saves.c_str()), 0);
    dir.write("file", "x");
    EXPECT_EQ(plat_is_directory(dir.file("file").c_str()), 0);
}

TEST(FakeClock, DrivesTicksCounterAndSleep) {
    FakeClock clock(0xFFFFFFF0u);
    uint32_t t0 = plat_ticks_ms();
    int64_t c0 = plat_counter();
    plat_sleep_ms(40);
    EXPECT_EQ(plat_ticks_ms() - t0, 40u);  // across the 32-bit wrap
    EXPECT_EQ(plat_counter() - c0, 40 * plat_counter_frequency() / 1000);
}

TEST(FakeClock, SocketWaitThatTimesOutAdvancesTime) {
    FakeClock clock;
    Loopback pair = loopback_open();
    EXPECT_EQ(plat_socket_wait_readable(static_cast<PlatSocket>(pair.door_fd), 20), 0);
    EXPECT_EQ(clock.now_ms(), 20u);
    peer_write(pair.peer_fd, "x");
    EXPECT_EQ(plat_socket_wait_readable(static_cast<PlatSocket>(pair.door_fd), 20), 1);
    EXPECT_EQ(clock.now_ms(), 20u);
    loopback_close(&pair);
}

TEST(Sockets, MoveBytesAndTellAnEmptySocketFromAClosedOne) {
    Loopback pair = loopback_open();
    ASSERT_EQ(plat_net_startup(), 1);
    // A socket this process made is used as it is.
    PlatSocket s = plat_socket_adopt(static_cast<PlatSocket>(pair.door_fd));
    EXPECT_EQ(s, static_cast<PlatSocket>(pair.door_fd));
    plat_socket_set_nonblocking(s);
    char buf[16];
    EXPECT_EQ(plat_socket_recv(s, buf, sizeof buf), PLAT_IO_WOULD_BLOCK);
    EXPECT_EQ(plat_socket_wait_writable(s, 100), 1);
    EXPECT_EQ(plat_socket_send(s, "menu", 4), 4);
    EXPECT_EQ(peer_read(pair.peer_fd), "menu");
    peer_write(pair.peer_fd, "key");
    EXPECT_EQ(plat_socket_wait_readable(s, 1000), 1);
    EXPECT_EQ(plat_socket_recv(s, buf, sizeof buf), 3);
    loopback_close_peer(&pair);
    EXPECT_EQ(plat_socket_wait_readable(s, 1000), 1);
    EXPECT_EQ(plat_socket_recv(s, buf, sizeof buf), 0);
    loopback_close(&pair);
}

struct WatchCase {
    const char* name;
    bool caller_sends;   // the caller's socket has input
    bool watched_sends;  // a watched socket has input
    int expected;        // what the wait for the caller returns
    uint64_t waited_ms;  // fake time the wait took
};

class WaitWatch : public ::testing::TestWithParam<WatchCase> {};

// The wait for the caller wakes for a watched socket too, and says which woke it.
TEST_P(WaitWatch, WakesForTheCallerOrAWatchedSocket) {
    const WatchCase& c = GetParam();
    Loopback caller = loopback_open();
    Loopback other = loopback_open();
    Loopback idle = loopback_open();
    FakeClock clock;
    const PlatSocket watched[] = {static_cast<PlatSocket>(idle.door_fd), static_cast<PlatSocket>(other.door_fd)};
    plat_wait_watch(watched, 2);
    if (c.caller_sends) peer_write(caller.peer_fd, "k");
    if (c.watched_sends) peer_write(other.peer_fd, "m");
    const int64_t until = plat_counter() + 50 * plat_counter_frequency() / 1000;
    EXPECT_EQ(plat_socket_wait_until(static_cast<PlatSocket>(caller.door_fd), PLAT_WAIT_READ, until), c.expected);
    EXPECT_EQ(clock.now_ms(), c.waited_ms);
    // Once cleared, a watched socket no longer wakes the wait.
    plat_wait_watch(nullptr, 0);
    if (!c.caller_sends) {
        EXPECT_EQ(plat_socket_wait_until(static_cast<PlatSocket>(caller.door_fd), PLAT_WAIT_READ,
                                         plat_counter() + 10 * plat_counter_frequency() / 1000),
                  0);
    }
    loopback_close(&caller);
    loopback_close(&other);
    loopback_close(&idle);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaitWatch,
    ::testing::Values(WatchCase{"NothingComes", false, false, 0, 50},
                      WatchCase{"WatchedSocket", false, true, PLAT_WAIT_OTHER, 0},
                      WatchCase{"Caller", true, false, PLAT_WAIT_READ, 0},
                      WatchCase{"Both", true, true, PLAT_WAIT_READ | PLAT_WAIT_OTHER, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Sockets, SendToAGoneCallerFailsWithoutSignal) {
    Loopback pair = loopback_open();
    loopback_close_peer(&pair);
    auto s = static_cast<PlatSocket>(pair.door_fd);
    int result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i) result = plat_socket_send(s, "hello", 5);
    EXPECT_EQ(result, PLAT_IO_FAILED);
    loopback_close(&pair);
}

TEST(Modules, MissingModuleReportsWhy) {
    EXPECT_EQ(plat_module_load("no_such_core_libretro.dll"), nullptr);
    char text[256];
    unsigned long code = plat_module_error(text, sizeof text);
    std::string why = text;
    ASSERT_GT(why.size(), 2u);
    EXPECT_EQ(why.substr(why.size() - 2), "\r\n");  // the system's text, line end and all
    if constexpr (PLAT_SEP == '\\') {
        EXPECT_EQ(code, 126u);  // ERROR_MOD_NOT_FOUND
    } else {
        EXPECT_NE(code, 0u);
        EXPECT_NE(why.find("no_such_core_libretro.so"), std::string::npos);
    }
}

TEST(Alloc, InjectedFailuresComeAfterTheGivenSuccesses) {
    plat_alloc_fail(1, 1);
    void* a = plat_malloc(8);
    void* b = plat_malloc(8);
    void* c = plat_malloc(8);
    plat_alloc_fail(0, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    plat_free(a);
    plat_free(c);
}

TEST(Alloc, CountsLiveBlocksAndInjectedRefusals) {
    long live = plat_alloc_live();
    long refused = plat_alloc_refused();
    void* a = plat_malloc(8);
    void* b = plat_calloc(2, 8);
    void* c = plat_realloc(nullptr, 8);
    EXPECT_EQ(plat_alloc_live(), live + 3);
    c = plat_realloc(c, 1 << 20);  // a block that moves is still one block
    EXPECT_EQ(plat_alloc_live(), live + 3);
    plat_alloc_fail(0, 2);
    EXPECT_EQ(plat_malloc(8), nullptr);
    EXPECT_EQ(plat_realloc(a, 16), nullptr);
    EXPECT_EQ(plat_alloc_live(), live + 3);
    plat_alloc_fail(0, 0);
    EXPECT_EQ(plat_alloc_refused(), refused + 2);
    plat_free(a);
    plat_free(b);
    plat_free(c);
    plat_free(nullptr);
    EXPECT_EQ(plat_alloc_live(), live);
}

}  // namespace
