// SPDX-License-Identifier: GPL-2.0-or-later
// Base64 for the binary files that travel inside SyncTERM's APC strings (sound
// clips, JPEG XL pictures): RFC 4648, the standard alphabet, '=' padding, no line
// breaks, which is what SyncTERM decodes.
#pragma once

#include <cstddef>

// Characters base64_encode writes for n bytes: 4 for every 3 begun.
constexpr size_t base64_length(size_t n) { return (n + 2) / 3 * 4; }
// Writes the base64 of the n bytes at in to out, which has room for
// base64_length(n) characters (no terminating NUL), and returns how many it wrote.
size_t base64_encode(const unsigned char* in, size_t n, char* out);
