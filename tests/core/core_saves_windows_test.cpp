// Saves that Windows refuses to put in place: it will not replace a read-only
// file, nor a file that another program holds open. The save fails and the
// earlier file stays as it was, with no temporary file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/core.h"
#include "core/saves_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

enum class Hold { ReadOnly, OpenElsewhere };

class SavesRefusedInPlace : public Saves, public ::testing::WithParamInterface<Hold> {};

TEST_P(SavesRefusedInPlace, FailAndKeepTheEarlierSave) {
    dir.write("Game.state", "earlier state");
    dir.write("Game.srm", "earlier sram");
    std::unique_ptr<std::ifstream> held_state, held_sram;
    if (GetParam() == Hold::ReadOnly) {
        fs::permissions(state, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        fs::permissions(sram, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    } else {
        held_state = std::make_unique<std::ifstream>(state, std::ios::binary);
        held_sram = std::make_unique<std::ifstream>(sram, std::ios::binary);
        ASSERT_TRUE(held_state->is_open() && held_sram->is_open());
    }
    EXPECT_EQ(core_save_state(core, state.c_str()), 0);
    EXPECT_EQ(core_save_sram(core, sram.c_str()), 0);
    held_state.reset();
    held_sram.reset();
    EXPECT_EQ(dir.read("Game.state"), "earlier state");
    EXPECT_EQ(dir.read("Game.srm"), "earlier sram");
    EXPECT_EQ(listing(dir.path()), "Game.srm Game.state ");
    // Writable again, so that the folder can be removed.
    fs::permissions(state, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(sram, fs::perms::owner_write, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(Targets, SavesRefusedInPlace, ::testing::Values(Hold::ReadOnly, Hold::OpenElsewhere),
                         [](const auto& p) {
                             return std::string(p.param == Hold::ReadOnly ? "ReadOnlyFile" : "FileOpenElsewhere");
                         });

}  // namespace
