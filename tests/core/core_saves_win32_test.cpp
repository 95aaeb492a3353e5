// SPDX-License-Identifier: GPL-2.0-or-later
// A save that Windows refuses to put in place: it will not replace a file that
// another program holds open without sharing its deletion. The save fails and
// the earlier file stays as it was, with no temporary file beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/core.h"
#include "core/saves_fixture.h"
#include "support/test_support.h"

namespace {

TEST_F(Saves, SaveOverAFileOpenElsewhereFailsAndKeepsTheEarlierSave) {
    dir.write("Game.state", "earlier state");
    dir.write("Game.srm", "earlier sram");
    {
        std::ifstream held_state(state, std::ios::binary), held_sram(sram, std::ios::binary);
        ASSERT_TRUE(held_state.is_open() && held_sram.is_open());
        EXPECT_EQ(core_save_state(core, state.c_str()), 0);
        EXPECT_EQ(core_save_sram(core, sram.c_str()), 0);
    }
    EXPECT_TRUE(dir.read("Game.state") == "earlier state");
    EXPECT_TRUE(dir.read("Game.srm") == "earlier sram");
    EXPECT_EQ(listing(dir.path()), "Game.srm Game.state ");
}

}  // namespace
