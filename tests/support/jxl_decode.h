// SPDX-License-Identifier: GPL-2.0-or-later
// Reading our JPEG XL pictures back with an independent decoder: libjxl's djxl,
// the decoder SyncTERM loads, one thread, to an 8-bit PPM.
#pragma once

#include <string>

#include "support/sixel_decode.h"  // DecodedPicture

// Runs djxl on the codestream and reads its PPM; false when either step fails or
// the PPM is not 8-bit RGB.
bool jxl_decode_independent(const std::string& codestream, DecodedPicture* out);
// Standard base64 back to bytes; false on a character outside the alphabet or a
// length that is no multiple of 4.
bool base64_decode(const std::string& text, std::string* out);
