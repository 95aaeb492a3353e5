// SPDX-License-Identifier: GPL-2.0-or-later
// Reading our sixel pictures back with an independent decoder (libsixel's
// sixel2png), and what a terminal should show for a picture we encoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Runs sixel2png on the bytes and reads its PNG; false when either step fails.
bool sixel_decode_independent(const std::string& sixel, DecodedPicture* out);

// The picture as the decoder should give it back: the first 240 colours in raster
// order as they are, any later colour as the top-left pixel's, and every component
// through the sixel percentage and back, round(p * 255 / 100).
std::vector<unsigned char> sixel_expected_colours(const unsigned char* rgb, int width, int height);
