// SPDX-License-Identifier: GPL-2.0-or-later
// The fast encoder against the plain one: the same bytes for many random
// pictures, one after another, so the colour-register table runs through every
// state, full-table restarts in the middle of a picture included.
#include <gtest/gtest.h>

#include "sixel/sixel.h"
#include "sixel/sixel_pictures.h"
#include "sixel/sixel_reference.h"

namespace {

struct SequenceCase {
    const char* name;
    unsigned seed;
    int pictures;
    int max_width, max_height;
    int pool;  // colours the whole sequence draws from
    int max_colours;
    bool restarts;  // the sequence must start the table over, inside pictures too
};

class SixelMatchesReference : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SixelMatchesReference, ForEveryPictureOfASequence) {
    const SequenceCase& c = GetParam();
    sixel_reset_registers();
    ReferenceEncoder reference;
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<int> width(0, c.max_width), height(0, c.max_height), colours(1, c.max_colours),
        longest(1, 12), repeat(0, 80), offset(0, c.pool);
    for (int i = 0; i < c.pictures; ++i) {
        RandomPictureKind kind{colours(rng), longest(rng), repeat(rng)};
        Picture pic = random_picture(rng, width(rng), height(rng), kind, uint32_t(offset(rng)));
        std::string expected = reference.encode(pic.data(), pic.width, pic.height);
        ASSERT_EQ(encode_picture(pic), expected) << "picture " << i << ", " << pic.width << "x" << pic.height << ", "
                                                << kind.colours << " colours";
    }
    if (c.restarts) {
        EXPECT_GT(reference.restarts, 0);
        EXPECT_GT(reference.slots_given_back, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SixelMatchesReference,
    ::testing::Values(SequenceCase{"FewColoursSmallPictures", 1, 300, 40, 20, 40, 8, false},
                      SequenceCase{"ManyColoursStartingTheTableOver", 2, 150, 60, 30, 900, 300, true},
                      SequenceCase{"NearlyFullTableEveryPicture", 3, 120, 50, 20, 600, 240, true},
                      SequenceCase{"WideRowsAndLongRuns", 4, 40, 1100, 8, 100, 60, false},
                      SequenceCase{"TallNarrowPictures", 5, 100, 5, 50, 300, 30, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SixelMatchesReferenceOnce, ForAFullSizeFrameOfManyColours) {
    sixel_reset_registers();
    ReferenceEncoder reference;
    std::mt19937 rng(11);
    Picture pic = random_picture(rng, 461, 360, {250, 3, 30});
    EXPECT_EQ(encode_picture(pic), reference.encode(pic.data(), pic.width, pic.height));
}

}  // namespace
