// SPDX-License-Identifier: GPL-2.0-or-later
// A plain sixel encoder for the tests: it follows the encoder's rules step by
// step (linear searches, an index map, one band row per colour), so the fast
// encoder's bytes can be checked against it on any picture and table state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferenceEncoder {
    std::vector<uint32_t> slots;  // the colour-register table; slot k is register k + 16
    int restarts = 0;             // times the full table started over
    int slots_given_back = 0;     // slots returned to a colour that held them before a restart

    std::string encode(const unsigned char* rgb, int width, int height);
};
