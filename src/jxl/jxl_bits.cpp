// SPDX-License-Identifier: GPL-2.0-or-later
// The encoder's bit writer grows through the platform allocator, so tests can
// make it fail like every other block the door takes.
#include "jxl/jxl_internal.h"
#include "platform/platform.h"

int jxl_bits_reserve(JxlBits* bits, uint64_t more_bytes) {
    uint64_t need = uint64_t{bits->pos} + more_bytes + 16;  // + the slack of jxl_bits_put
    if (need <= bits->capacity) return 1;
    if (need > 0x40000000u) return 0;
    uint64_t cap = bits->capacity ? bits->capacity : 4096;
    while (cap < need) cap *= 2;
    void* block = plat_realloc(bits->data, static_cast<size_t>(cap));
    if (!block) return 0;
    bits->data = static_cast<unsigned char*>(block);
    bits->capacity = static_cast<uint32_t>(cap);
    return 1;
}
