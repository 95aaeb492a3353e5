// SPDX-License-Identifier: GPL-2.0-or-later
// Base64 for the files sent inside APC strings; see base64.h.
#include "door/base64.h"

#include <cstdint>

namespace {

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

size_t base64_encode(const unsigned char* in, size_t n, char* out) {
    char* p = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        *p++ = BASE64_ALPHABET[v >> 18];
        *p++ = BASE64_ALPHABET[(v >> 12) & 63];
        *p++ = BASE64_ALPHABET[(v >> 6) & 63];
        *p++ = BASE64_ALPHABET[v & 63];
    }
    if (i < n) {
        // The last one or two bytes: the missing ones count as zero bits, and '='
        // stands for each character they would have begun.
        const uint32_t v = uint32_t{in[i]} << 16 | (i + 1 < n ? uint32_t{in[i + 1]} << 8 : 0);
        *p++ = BASE64_ALPHABET[v >> 18];
        *p++ = BASE64_ALPHABET[(v >> 12) & 63];
        *p++ = i + 1 < n ? BASE64_ALPHABET[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    return static_cast<size_t>(p - out);
}
