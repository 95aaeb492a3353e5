// SPDX-License-Identifier: GPL-2.0-or-later
// Standard base64 decoding, for reading back what the door sends inside APC strings.
#include <cstring>
#include <string>

#include "support/jxl_decode.h"

bool base64_decode(const std::string& text, std::string* out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out->clear();
    if (text.size() % 4 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const char* at = c ? std::strchr(alphabet, c) : nullptr;
            if (!at || pad) return false;
            v = v << 6 | unsigned(at - alphabet);
        }
        out->push_back(char(v >> 16));
        if (pad < 2) out->push_back(char(v >> 8 & 255));
        if (pad < 1) out->push_back(char(v & 255));
    }
    return true;
}
