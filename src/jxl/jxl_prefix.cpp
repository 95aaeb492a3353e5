// SPDX-License-Identifier: GPL-2.0-or-later
// Prefix codes for the encoder's entropy coder: Huffman code lengths limited to
// 15 bits, canonical codes, and the code's description in the Brotli form the
// codestream uses (a code for the code lengths, then the lengths, zero runs as
// repeat codes). Alphabets are small (at most 64 symbols), so plain arrays do.
#include "jxl/jxl_internal.h"

namespace {

constexpr int MAX_LENGTH = 15;
constexpr int CL_ALPHABET = 18;  // code-length symbols: 0 to 15, 16 and 17 repeat
constexpr int CL_MAX_LENGTH = 5;
constexpr int REPEAT_ZERO = 17;
// The order the code-length code's lengths are written in, and the fixed code
// that writes each of those lengths (0 to 5), bits as put.
constexpr uint8_t CL_ORDER[CL_ALPHABET] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t CL_LENGTH_BITS[6] = {0, 7, 3, 2, 1, 15};
constexpr uint8_t CL_LENGTH_NBITS[6] = {2, 4, 3, 2, 2, 4};

int floor_log2(uint32_t v) {
    int n = 0;
    while (v >>= 1) ++n;
    return n;
}

// Huffman code lengths of the used symbols, none longer than limit. When the
// tree is too deep, the rare symbols' counts are raised to a floor that doubles
// until it is not, which flattens the bottom of the tree.
void huffman_lengths(const uint32_t* counts, int n, int limit, uint8_t* length) {
    int order[JXL_MAX_ALPHABET];
    int used = 0;
    for (int s = 0; s < n; ++s) {
        length[s] = 0;
        if (counts[s]) order[used++] = s;
    }
    if (used < 2) return;
    // Leaves sorted by count, then the two-queue construction: internal nodes are
    // made in order of weight, so the two lightest are always at a queue's front.
    for (int i = 1; i < used; ++i)
        for (int j = i; j > 0 && counts[order[j]] < counts[order[j - 1]]; --j) {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    uint64_t weight[2 * JXL_MAX_ALPHABET];
    int parent[2 * JXL_MAX_ALPHABET];
    int depth[2 * JXL_MAX_ALPHABET];
    for (uint64_t floor = 1;; floor *= 2) {
        for (int i = 0; i < used; ++i) weight[i] = counts[order[i]] < floor ? floor : counts[order[i]];
        int leaf = 0, inner = used, next = used;
        auto take = [&]() {
            if (leaf < used && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
            return inner++;
        };
        while (next < 2 * used - 1) {
            int a = take(), b = take();
            weight[next] = weight[a] + weight[b];
            parent[a] = parent[b] = next;
            ++next;
        }
        depth[next - 1] = 0;
        int deepest = 0;
        for (int i = next - 2; i >= 0; --i) {
            depth[i] = depth[parent[i]] + 1;
            if (i < used && depth[i] > deepest) deepest = depth[i];
        }
        if (deepest <= limit) break;
    }
    for (int i = 0; i < used; ++i) length[order[i]] = static_cast<uint8_t>(depth[i]);
}

// Canonical codes: by length, then by symbol, each reversed because the reader
// takes a code's first bit from the lowest bit.
void canonical_codes(const uint8_t* length, int n, uint16_t* code) {
    int per_length[MAX_LENGTH + 1] = {};
    for (int s = 0; s < n; ++s) per_length[length[s]]++;
    per_length[0] = 0;
    uint32_t next[MAX_LENGTH + 1] = {};
    uint32_t c = 0;
    for (int len = 1; len <= MAX_LENGTH; ++len) {
        c = (c + uint32_t(per_length[len - 1])) << 1;
        next[len] = c;
    }
    for (int s = 0; s < n; ++s) {
        code[s] = 0;
        if (!length[s]) continue;
        uint32_t v = next[length[s]]++, r = 0;
        for (int b = 0; b < length[s]; ++b) r |= ((v >> b) & 1u) << (length[s] - 1 - b);
        code[s] = static_cast<uint16_t>(r);
    }
}

}  // namespace

void jxl_prefix_build(const uint32_t* counts, int alphabet, JxlPrefixCode* code) {
    int last = 0, used = 0;
    for (int s = 0; s < alphabet; ++s)
        if (counts[s]) {
            last = s;
            ++used;
        }
    code->alphabet = last + 1 < 2 ? 2 : last + 1;
    code->only = used < 2 ? last : -1;
    huffman_lengths(counts, alphabet, MAX_LENGTH, code->length);
    for (int s = alphabet; s < JXL_MAX_ALPHABET; ++s) code->length[s] = 0;
    canonical_codes(code->length, JXL_MAX_ALPHABET, code->code);
}

void jxl_prefix_write_size(JxlBits* bits, const JxlPrefixCode& code) {
    uint32_t above = uint32_t(code.alphabet) - 1;  // 1 or more
    int n = floor_log2(above);
    jxl_bits_put(bits, 1, 1);
    jxl_bits_put(bits, 4, uint32_t(n));
    jxl_bits_put(bits, uint32_t(n), above - (1u << n));
}

void jxl_prefix_write(JxlBits* bits, const JxlPrefixCode& code) {
    if (code.only >= 0) {
        // A simple code of one symbol: the symbol costs nothing to read.
        jxl_bits_put(bits, 2, 1);
        jxl_bits_put(bits, 2, 0);
        jxl_bits_put(bits, uint32_t(floor_log2(uint32_t(code.alphabet) - 1) + 1), uint32_t(code.only));
        return;
    }
    int last = 0;
    for (int s = 0; s < code.alphabet; ++s)
        if (code.length[s]) last = s;
    // The lengths up to the last used symbol as code-length symbols; a run of
    // three or more zeros becomes repeat codes, each one after the first
    // multiplying what the previous ones said by 8.
    uint8_t item[JXL_MAX_ALPHABET + 8], extra[JXL_MAX_ALPHABET + 8];
    int items = 0;
    for (int s = 0; s <= last;) {
        if (code.length[s]) {
            extra[items] = 0;
            item[items++] = code.length[s++];
            continue;
        }
        int run = 0;
        while (s + run <= last && !code.length[s + run]) ++run;
        s += run;
        if (run == 11) {
            extra[items] = 0;
            item[items++] = 0;
            --run;
        }
        if (run < 3) {
            for (int i = 0; i < run; ++i) {
                extra[items] = 0;
                item[items++] = 0;
            }
            continue;
        }
        int first = items;
        for (int rest = run - 3;;) {
            extra[items] = static_cast<uint8_t>(rest & 7);
            item[items++] = REPEAT_ZERO;
            rest >>= 3;
            if (!rest) break;
            --rest;
        }
        for (int a = first, b = items - 1; a < b; ++a, --b) {
            uint8_t t = extra[a];
            extra[a] = extra[b];
            extra[b] = t;
        }
    }
    uint32_t cl_counts[CL_ALPHABET] = {};
    for (int i = 0; i < items; ++i) cl_counts[item[i]]++;
    uint8_t cl_length[CL_ALPHABET];
    huffman_lengths(cl_counts, CL_ALPHABET, CL_MAX_LENGTH, cl_length);
    int cl_used = 0, only = 0;
    for (int s = 0; s < CL_ALPHABET; ++s)
        if (cl_counts[s]) {
            ++cl_used;
            only = s;
        }
    if (cl_used == 1) {
        // The code-length code must be complete: a second symbol, never used,
        // takes the other half.
        cl_length[only] = 1;
        cl_length[only == 0 ? 1 : 0] = 1;
    }
    uint16_t cl_code[CL_ALPHABET];
    canonical_codes(cl_length, CL_ALPHABET, cl_code);

    jxl_bits_put(bits, 2, 0);  // complex code, no lengths skipped
    int count = CL_ALPHABET;
    while (!cl_length[CL_ORDER[count - 1]]) --count;
    for (int i = 0; i < count; ++i) {
        int len = cl_length[CL_ORDER[i]];
        jxl_bits_put(bits, CL_LENGTH_NBITS[len], CL_LENGTH_BITS[len]);
    }
    for (int i = 0; i < items; ++i) {
        jxl_bits_put(bits, cl_length[item[i]], cl_code[item[i]]);
        if (item[i] == REPEAT_ZERO) jxl_bits_put(bits, 3, extra[i]);
    }
}
