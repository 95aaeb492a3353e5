// SPDX-License-Identifier: GPL-2.0-or-later
// The encoder's prefix codes for histograms of every shape, above all those whose
// Huffman tree would be deeper than the 15 bits a code may have: each code must be
// complete and no code the start of another, or the decoder reads the wrong symbols.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jxl/jxl_internal.h"

namespace {

struct CountsCase {
    const char* name;
    std::vector<uint32_t> counts;
};

std::vector<uint32_t> fibonacci(int n) {
    std::vector<uint32_t> c = {1, 1};
    while (int(c.size()) < n) c.push_back(c[c.size() - 1] + c[c.size() - 2]);
    return c;
}

std::vector<uint32_t> one_common_many_rare() {
    std::vector<uint32_t> c(JXL_MAX_ALPHABET, 1);
    c[5] = 4000000;
    return c;
}

class JxlPrefixCodes : public ::testing::TestWithParam<CountsCase> {};

TEST_P(JxlPrefixCodes, AreCompletePrefixFreeAndAtMost15Bits) {
    const std::vector<uint32_t>& counts = GetParam().counts;
    JxlPrefixCode code;
    jxl_prefix_build(counts.data(), int(counts.size()), &code);
    int used = 0, last = 0;
    for (size_t s = 0; s < counts.size(); ++s)
        if (counts[s]) {
            ++used;
            last = int(s);
        }
    EXPECT_EQ(code.alphabet, last + 1 < 2 ? 2 : last + 1);
    if (used < 2) {
        EXPECT_EQ(code.only, last);
        return;
    }
    EXPECT_EQ(code.only, -1);
    uint64_t kraft = 0;  // in units of 2^-15
    for (size_t s = 0; s < counts.size(); ++s) {
        if (!counts[s]) {
            EXPECT_EQ(code.length[s], 0) << "symbol " << s;
            continue;
        }
        ASSERT_GE(code.length[s], 1) << "symbol " << s;
        ASSERT_LE(code.length[s], 15) << "symbol " << s;
        kraft += 1u << (15 - code.length[s]);
    }
    EXPECT_EQ(kraft, 1u << 15);
    // Codes are put lowest bit first: one is the start of another when its bits
    // equal the other's lowest bits.
    for (size_t a = 0; a < counts.size(); ++a)
        for (size_t b = 0; b < counts.size(); ++b) {
            if (a == b || !code.length[a] || !code.length[b] || code.length[a] > code.length[b]) continue;
            uint32_t mask = (1u << code.length[a]) - 1;
            EXPECT_NE(code.code[a], code.code[b] & mask) << "symbol " << a << " starts symbol " << b;
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, JxlPrefixCodes,
                         ::testing::Values(CountsCase{"Nothing", {0, 0, 0}}, CountsCase{"OneSymbol", {0, 0, 9}},
                                           CountsCase{"SymbolZeroAlone", {7}}, CountsCase{"TwoSymbols", {3, 0, 0, 1}},
                                           CountsCase{"AllEqual", std::vector<uint32_t>(JXL_MAX_ALPHABET, 5)},
                                           CountsCase{"FibonacciDeeperThan15", fibonacci(40)},
                                           CountsCase{"OneCommonManyRare", one_common_many_rare()}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
