// SPDX-License-Identifier: GPL-2.0-or-later
// Zipped games: which member is the game, every kind of zip that is not listed
// (made in the test), unpacking to the exact bytes, and garbage that must never
// be read outside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/rom_zip.h"
#include "platform/platform.h"
#include "support/fault_sweep.h"
#include "support/test_support.h"
#include "support/zip_maker.h"

namespace {

// A game's bytes that deflate well but not to nothing.
std::string game_bytes(size_t n, unsigned seed) {
    std::string s = "NES\x1a";
    std::mt19937 random(seed);
    while (s.size() < n) s += static_cast<char>(random() % 7);
    return s;
}

class RomZip : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& bytes) {
        dir_.write(name, bytes);
        return dir_.file(name);
    }
    TempDir dir_{true};
};

struct ZipCase {
    const char* what;
    std::vector<ZipMember> members;
    int status;
    const char* game;  // the member picked, for ROM_ZIP_OK
};

TEST_F(RomZip, PicksTheFirstNesByNameOrSaysWhyNot) {
    const std::string rom = game_bytes(40000, 1);
    const std::vector<ZipCase> cases = {
        {"one deflated game", {{"Game.nes", rom}}, ROM_ZIP_OK, "Game.nes"},
        {"one stored game", {{"Game.nes", rom, 0}}, ROM_ZIP_OK, "Game.nes"},
        {"the first by name, in any case", {{"readme.txt", "hi"}, {"b.nes", rom}, {"A.NES", rom}, {"c.nes", rom}},
         ROM_ZIP_OK, "A.NES"},
        {"a game in a folder", {{"games/", "", 0}, {"games/Duck.nes", rom}}, ROM_ZIP_OK, "games/Duck.nes"},
        {"no members", {}, ROM_ZIP_EMPTY, nullptr},
        {"no .nes", {{"readme.txt", "hi"}, {"game.nesx", rom}}, ROM_ZIP_EMPTY, nullptr},
        {"an empty .nes", {{"Game.nes", "", 0}}, ROM_ZIP_EMPTY, nullptr},
        {"encrypted", {{"Game.nes", rom, 8, 1}}, ROM_ZIP_ENCRYPTED, nullptr},
        {"over 8 MB unpacked", {{"Game.nes", rom, 8, 0, ROM_ZIP_MAX_SIZE + 1}}, ROM_ZIP_TOO_BIG, nullptr},
        {"just 8 MB", {{"Game.nes", std::string(ROM_ZIP_MAX_SIZE, 'x')}}, ROM_ZIP_OK, "Game.nes"},
        {"an unknown method", {{"Game.nes", rom, 12}}, ROM_ZIP_BROKEN, nullptr},
        {"stored with the wrong size", {{"Game.nes", rom, 0, 0, 10}}, ROM_ZIP_BROKEN, nullptr},
    };
    for (const ZipCase& c : cases) {
        SCOPED_TRACE(c.what);
        RomZipMember m{};
        EXPECT_EQ(rom_zip_inspect(put("case.zip", zip_make(c.members)).c_str(), &m), c.status);
        if (c.game) {
            EXPECT_STREQ(m.name, c.game);
        }
    }
}

// Zips cut or patched where their reader must not trust them.
TEST_F(RomZip, BrokenZipsOfEachKindAreNotGames) {
    const std::string good = zip_make({{"Game.nes", game_bytes(3000, 2)}});
    const size_t end = good.size() - 22;  // the end record
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string z = good;
        z.replace(at, bytes.size(), bytes);
        return z;
    };
    const size_t central = good.find("PK\x01\x02");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not a zip", "NES\x1a plain bytes, no zip at all, long enough to look"},
        {"an empty file", ""},
        {"cut before its end record", good.substr(0, good.size() - 5)},
        {"its directory past the file", patched(end + 16, std::string("\xff\xff\x00\x00", 4))},
        {"its directory longer than there is", patched(end + 12, std::string("\xff\x00\x00\x00", 4))},
        {"more members than its directory holds", patched(end + 8, std::string("\x05\x00\x05\x00", 4))},
        {"a split zip", patched(end + 4, std::string("\x01\x00", 2))},
        {"a name running past the directory", patched(central + 28, std::string("\xff\x7f", 2))},
        {"a member's data past its directory", patched(central + 20, std::string("\xff\xff\x00\x00", 4))},
        {"the 64-bit extension", patched(central + 42, std::string("\xff\xff\xff\xff", 4))},
        {"packed far larger than any game", patched(central + 20, std::string("\x00\x00\x90\x00", 4))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        RomZipMember m{};
        EXPECT_EQ(rom_zip_inspect(put("case.zip", bytes).c_str(), &m), ROM_ZIP_BROKEN);
        size_t size = 0;
        EXPECT_EQ(rom_zip_read(dir_.file("case.zip").c_str(), &size, nullptr, 0), nullptr);
    }
}

TEST_F(RomZip, FindsTheDirectoryBehindALongComment) {
    const std::string rom = game_bytes(5000, 3);
    for (size_t comment : {size_t(0), size_t(100), size_t(5000), size_t(65535)}) {
        SCOPED_TRACE(comment);
        const std::string path = put("c.zip", zip_make({{"Game.nes", rom}}, std::string(comment, 'c')));
        size_t size = 0;
        char name[64] = "";
        unsigned char* data = rom_zip_read(path.c_str(), &size, name, sizeof name);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), rom);
        EXPECT_STREQ(name, "Game.nes");
        plat_free(data);
    }
}

TEST_F(RomZip, UnpacksTheExactBytesOrNothing) {
    const std::string rom = game_bytes(262160, 4);
    struct Case {
        const char* what;
        std::string zip;
        bool plays;
    };
    std::string corrupt = zip_make({{"Game.nes", rom}});
    corrupt[corrupt.find("Game.nes") + 8 + 100] ^= 0x55;  // inside the deflated data
    const std::vector<Case> cases = {
        {"deflated", zip_make({{"Game.nes", rom}}), true},
        {"stored", zip_make({{"Game.nes", rom, 0}}), true},
        {"a wrong checksum", zip_make({{"Game.nes", rom, 8, 0, -1, 1234}}), false},
        {"a size that is not the data's", zip_make({{"Game.nes", rom, 8, 0, 1000}}), false},
        {"corrupt deflated data", corrupt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t size = 7;
        unsigned char* data = rom_zip_read(put("g.zip", c.zip).c_str(), &size, nullptr, 0);
        EXPECT_EQ(data != nullptr, c.plays);
        if (data) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), rom);
        } else {
            EXPECT_EQ(size, 7u) << "untouched";
        }
        plat_free(data);
    }
}

// Each allocation on the way failing in turn: nothing comes back, nothing leaks.
TEST_F(RomZip, RunningOutOfMemoryWhileUnpackingGivesNothing) {
    const std::string rom = game_bytes(20000, 5);
    const std::string path = put("g.zip", zip_make({{"Game.nes", rom}}));
    alloc_sweep([&](const AllocRun& run) {
        size_t size = 0;
        unsigned char* data = rom_zip_read(path.c_str(), &size, nullptr, 0);
        plat_alloc_fail(0, 0);
        if (run.refused()) {
            EXPECT_EQ(data, nullptr);
        } else {
            ASSERT_NE(data, nullptr);
        }
        if (data) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), rom);
        }
        plat_free(data);
    });
}

// Random bytes written over a good zip, a thousand times: never a read outside
// the file (the sanitizer build watches), and a game only with its real bytes.
TEST_F(RomZip, GarbageIsNeverReadOutsideTheFile) {
    const std::string rom = game_bytes(2000, 6);
    const std::string good = zip_make({{"a.txt", "x"}, {"Game.nes", rom}, {"b.nes", rom}}, "note");
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
        std::string z = good;
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) z[random() % z.size()] = static_cast<char>(random());
        if (random() % 4 == 0) z.resize(random() % z.size());
        const std::string path = put("r.zip", z);
        RomZipMember m{};
        rom_zip_inspect(path.c_str(), &m);
        size_t size = 0;
        unsigned char* data = rom_zip_read(path.c_str(), &size, nullptr, 0);
        if (data) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), rom) << "case " << i;
        }
        plat_free(data);
    }
}

}  // namespace
