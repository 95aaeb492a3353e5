// SPDX-License-Identifier: GPL-2.0-or-later
// The clips' FLAC encoder, written from the format's public description (RFC 9639).
// A clip is short (3,200 samples) and must cost little CPU, so the choices are the
// cheap ones that still find most of the gain: fixed predictors only (no LPC), the
// order whose residuals sum smallest, and Rice parameters estimated from each
// partition's sum. The estimate never falls short of the real size, so a frame whose
// estimate is below its samples stored plainly (verbatim) is never bigger either.
// SyncTERM decodes the clips with libsndfile, which needs the sample count in
// STREAMINFO to size the sound; the MD5 signature is left zero ("not computed").
#include "audio/audio_flac.h"

#include <array>
#include <cstring>

namespace {

constexpr int FLAC_BITS = 8;           // bits per sample of the clips
constexpr int FLAC_MAX_ORDER = 4;      // highest fixed predictor
constexpr int FLAC_MAX_PARTITION_ORDER = 8;
constexpr int FLAC_MAX_RICE = 14;      // 4-bit Rice parameters; 15 is the escape
constexpr int FLAC_ESCAPE = 15;
constexpr int FLAC_STREAMINFO_LENGTH = 34;
constexpr int FLAC_HEADER_BYTES = 4 + 4 + FLAC_STREAMINFO_LENGTH;
// A frame's header (sync to CRC-8, frame number and block size included), its
// subframe header, the padding to a byte and the CRC-16, with room to spare.
constexpr int FLAC_FRAME_OVERHEAD = 24;
constexpr int FLAC_MAX_RATE = (1 << 20) - 1;

constexpr std::array<uint8_t, 256> make_crc8() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        unsigned c = static_cast<unsigned>(i);
        for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
    }
    return table;
}

constexpr std::array<uint16_t, 256> make_crc16() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        unsigned c = static_cast<unsigned>(i) << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        table[static_cast<size_t>(i)] = static_cast<uint16_t>(c);
    }
    return table;
}

// A byte's CRC-16 carried on past one more zero byte: with it two bytes go in one
// step (the CRC is linear, so the second byte's share is the plain table's).
constexpr std::array<uint16_t, 256> make_crc16_next(const std::array<uint16_t, 256>& t) {
    std::array<uint16_t, 256> table{};
    for (size_t i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>((t[i] << 8) ^ t[t[i] >> 8]);
    return table;
}

constexpr auto CRC8 = make_crc8();
constexpr auto CRC16 = make_crc16();
constexpr auto CRC16_NEXT = make_crc16_next(CRC16);

uint8_t crc8(const uint8_t* p, size_t n) {
    uint8_t c = 0;
    for (size_t i = 0; i < n; ++i) c = CRC8[c ^ p[i]];
    return c;
}

// The frame's CRC-16 is a good part of the encoder's time: two bytes a step.
uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t c = 0;
    size_t i = 0;
    for (; i + 2 <= n; i += 2) c = CRC16_NEXT[(c >> 8) ^ p[i]] ^ CRC16[(c & 0xFF) ^ p[i + 1]];
    if (i < n) c = static_cast<uint16_t>((c << 8) ^ CRC16[(c >> 8) ^ p[i]]);
    return c;
}

// Writes bits most significant first; the caller has sized the buffer. Whole
// bytes wait in acc until 32 bits have gathered; bits_sync writes them out.
struct BitWriter {
    uint8_t* out;
    size_t bytes;
    uint64_t acc;
    int held;  // bits waiting in acc, below 32 between calls
};

inline void bits_put(BitWriter* w, uint32_t value, int count) {
    // At most 32 bits at a time; bits of value above count must be zero.
    w->acc = (w->acc << count) | value;
    w->held += count;
    if (w->held >= 32) {
        w->held -= 32;
        const auto word = static_cast<uint32_t>(w->acc >> w->held);
        w->out[w->bytes] = static_cast<uint8_t>(word >> 24);
        w->out[w->bytes + 1] = static_cast<uint8_t>(word >> 16);
        w->out[w->bytes + 2] = static_cast<uint8_t>(word >> 8);
        w->out[w->bytes + 3] = static_cast<uint8_t>(word);
        w->bytes += 4;
    }
}

inline uint32_t low_bits(uint32_t value, int count) {
    return count >= 32 ? value : value & ((uint32_t{1} << count) - 1);
}

void bits_zeros(BitWriter* w, uint32_t count) {
    while (count >= 24) {
        bits_put(w, 0, 24);
        count -= 24;
    }
    if (count) bits_put(w, 0, static_cast<int>(count));
}

// Writes out the whole bytes waiting, so that out holds everything up to the last one.
void bits_sync(BitWriter* w) {
    while (w->held >= 8) {
        w->held -= 8;
        w->out[w->bytes++] = static_cast<uint8_t>(w->acc >> w->held);
    }
}

// Pads with zero bits to the next byte and writes everything out.
void bits_align(BitWriter* w) {
    if (w->held % 8) bits_put(w, 0, 8 - w->held % 8);
    bits_sync(w);
}

int bit_length(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }
int bit_length64(uint64_t v) { return v ? 64 - __builtin_clzll(v) : 0; }

uint32_t zigzag(int32_t r) { return (static_cast<uint32_t>(r) << 1) ^ static_cast<uint32_t>(r >> 31); }

// One partition's summary at the finest partition order: enough to estimate its
// cost at any coarser order by merging.
struct PartSum {
    uint64_t sum;  // of the zigzagged residuals
    int count;     // residuals in it
};

// The cheaper estimated coding of one partition. Returns the estimated bits, header
// included; *param gets the Rice parameter (0-14), or the escape with no raw bits
// (15) for a partition of nothing but zeros, which then costs no bit a residual.
// The Rice estimate takes the sum's quotient for the sum of the samples' quotients,
// which is never smaller: a coding chosen by the estimate is never bigger than the
// estimate says.
uint64_t part_choose(const PartSum& p, int* param) {
    const uint64_t n = static_cast<uint64_t>(p.count);
    if (p.sum == 0 && n > 5) {
        *param = FLAC_ESCAPE;
        return 4 + 5;
    }
    // One more bit of parameter costs n bits and saves about sum / 2^(k+1): the best
    // k is the smallest with n * 2^(k+1) >= sum. The bit lengths of the sum and the
    // count put the search within a step or two of it, without a division.
    int k = bit_length64(p.sum) - bit_length(static_cast<uint32_t>(n)) - 1;
    if (k < 0) k = 0;
    while (k < FLAC_MAX_RICE && (n << (k + 1)) < p.sum) ++k;
    while (k > 0 && (n << k) >= p.sum) --k;
    *param = k;
    return 4 + n * static_cast<uint64_t>(k + 1) + (p.sum >> k);
}

struct ResidualPlan {
    int order;
    int partition_order;
    int params[1 << FLAC_MAX_PARTITION_ORDER];
    uint64_t bits;  // estimated (an upper bound), subframe header and warm-up included
};

// The finest partition order a block allows: partitions of whole, equal sizes, none
// shorter than the highest predictor's warm-up (the first partition's residuals
// start after it).
int finest_partition_order(int block) {
    int p = 0;
    while (p < FLAC_MAX_PARTITION_ORDER && (block % (2 << p)) == 0 && (block >> (p + 1)) >= FLAC_MAX_ORDER) ++p;
    return p;
}

// The best partitioning of one predictor order, from its finest partitions' sums
// (which it merges in place).
void plan_order(PartSum* parts, int finest, int order, ResidualPlan* plan) {
    plan->order = order;
    plan->bits = UINT64_MAX;
    int params[1 << FLAC_MAX_PARTITION_ORDER];
    for (int p = finest, n = 1 << finest;; --p, n >>= 1) {
        uint64_t bits = 8 + static_cast<uint64_t>(order) * FLAC_BITS + 2 + 4;
        for (int j = 0; j < n; ++j) bits += part_choose(parts[j], &params[j]);
        if (bits < plan->bits) {
            plan->bits = bits;
            plan->partition_order = p;
            std::memcpy(plan->params, params, sizeof(int) * static_cast<size_t>(n));
        }
        if (p == 0) break;
        // One order coarser: neighbours merge.
        for (int j = 0; j < n / 2; ++j) {
            const PartSum& a = parts[2 * j];
            const PartSum& b = parts[2 * j + 1];
            parts[j] = {a.sum + b.sum, a.count + b.count};
        }
    }
}

// Sums each finest partition of one order's residuals (r[from] on; partition 0
// starts after the warm-up samples).
void sum_parts(const int32_t* r, int order, int finest, int part_len, PartSum* parts) {
    for (int j = 0; j < (1 << finest); ++j) {
        const int from = j == 0 ? order : 0;
        const int32_t* p = r + j * part_len;
        uint32_t sum = 0;  // a partition holds at most 1024 residuals below 2^13
        for (int i = from; i < part_len; ++i) sum += zigzag(p[i]);
        parts[j] = {sum, part_len - from};
    }
}

// The fixed predictor whose residuals are smallest in sum, judged on every fourth
// sample (a clip's sound changes slowly against a frame's 1,024 samples, and judging
// every sample would be a third of the encoder's work). Each order's residual is the difference of the order
// below's at this sample and the one before.
int choose_order(const int32_t* x, int block) {
    if (block <= FLAC_MAX_ORDER) return 0;
    uint32_t sums[FLAC_MAX_ORDER + 1] = {};
    for (int i = FLAC_MAX_ORDER; i < block; i += 4) {
        const int32_t d0 = x[i] - x[i - 1];
        const int32_t d1 = x[i - 1] - x[i - 2];
        const int32_t d2 = x[i - 2] - x[i - 3];
        const int32_t d3 = x[i - 3] - x[i - 4];
        const int32_t e0 = d0 - d1;
        const int32_t e1 = d1 - d2;
        const int32_t e2 = d2 - d3;
        const int32_t f0 = e0 - e1;
        const int32_t f1 = e1 - e2;
        sums[0] += zigzag(x[i]);
        sums[1] += zigzag(d0);
        sums[2] += zigzag(e0);
        sums[3] += zigzag(f0);
        sums[4] += zigzag(f0 - f1);
    }
    int best = 0;
    for (int order = 1; order <= FLAC_MAX_ORDER; ++order)
        if (sums[order] < sums[best]) best = order;
    return best;
}

// The residuals of the fixed predictor of order, from sample order on.
void fixed_residuals(const int32_t* x, int block, int order, int32_t* out) {
    switch (order) {
    case 0:
        for (int i = 0; i < block; ++i) out[i] = x[i];
        break;
    case 1:
        for (int i = 1; i < block; ++i) out[i] = x[i] - x[i - 1];
        break;
    case 2:
        for (int i = 2; i < block; ++i) out[i] = x[i] - 2 * x[i - 1] + x[i - 2];
        break;
    case 3:
        for (int i = 3; i < block; ++i) out[i] = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
        break;
    default:
        for (int i = 4; i < block; ++i) out[i] = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4];
        break;
    }
}

// Writes the residuals r (from r[plan.order] on) as the plan says.
void write_residual(BitWriter* w, const int32_t* r, int block, const ResidualPlan& plan) {
    bits_put(w, 0, 2);  // Rice parameters of 4 bits
    bits_put(w, static_cast<uint32_t>(plan.partition_order), 4);
    const int n = 1 << plan.partition_order;
    const int part_len = block >> plan.partition_order;
    for (int j = 0; j < n; ++j) {
        const int from = j == 0 ? plan.order : j * part_len;
        const int to = (j + 1) * part_len;
        const int param = plan.params[j];
        if (param == FLAC_ESCAPE) {
            // All zeros: the escape with no raw bits, nothing a residual.
            bits_put(w, FLAC_ESCAPE, 4);
            bits_put(w, 0, 5);
            continue;
        }
        bits_put(w, static_cast<uint32_t>(param), 4);
        const uint32_t mask = (1u << param) - 1;
        for (int i = from; i < to; ++i) {
            const uint32_t u = zigzag(r[i]);
            const uint32_t q = u >> param;
            // The quotient's zeros, the closing one and the low bits, in one go when they fit.
            if (q + static_cast<uint32_t>(param) < 32) {
                bits_put(w, (1u << param) | (u & mask), static_cast<int>(q) + param + 1);
            } else {
                bits_zeros(w, q);
                bits_put(w, (1u << param) | (u & mask), param + 1);
            }
        }
    }
}

void write_subframe(BitWriter* w, const int32_t* x, int block) {
    bool constant = true;
    for (int i = 1; i < block && constant; ++i) constant = x[i] == x[0];
    if (constant) {
        bits_put(w, 0x00, 8);  // constant, no wasted bits
        bits_put(w, low_bits(static_cast<uint32_t>(x[0]), FLAC_BITS), FLAC_BITS);
        return;
    }
    const int order = choose_order(x, block);
    int32_t r[AUDIO_FLAC_MAX_BLOCK];
    fixed_residuals(x, block, order, r);
    const int finest = finest_partition_order(block);
    PartSum parts[1 << FLAC_MAX_PARTITION_ORDER];
    sum_parts(r, order, finest, block >> finest, parts);
    ResidualPlan plan;
    plan_order(parts, finest, order, &plan);
    const uint64_t verbatim = 8 + static_cast<uint64_t>(block) * FLAC_BITS;
    if (plan.bits >= verbatim) {
        bits_put(w, 0x02, 8);  // verbatim
        for (int i = 0; i < block; ++i) bits_put(w, low_bits(static_cast<uint32_t>(x[i]), FLAC_BITS), FLAC_BITS);
        return;
    }
    bits_put(w, static_cast<uint32_t>(0x08 | order) << 1, 8);  // fixed, order in the low bits
    for (int i = 0; i < order; ++i) bits_put(w, low_bits(static_cast<uint32_t>(x[i]), FLAC_BITS), FLAC_BITS);
    write_residual(w, r, block, plan);
}

// The frame number in the variable-length form the format borrows from UTF-8.
void write_frame_number(BitWriter* w, uint32_t n) {
    if (n < 0x80) {
        bits_put(w, n, 8);
        return;
    }
    int extra = 1;
    while (extra < 6 && n >= (uint32_t{1} << (5 * extra + 6))) ++extra;
    const uint32_t lead_bits = static_cast<uint32_t>(0xFF00 >> (extra + 1)) & 0xFF;
    bits_put(w, lead_bits | (n >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; --i) bits_put(w, 0x80 | ((n >> (6 * i)) & 0x3F), 8);
}

void write_frame(BitWriter* w, const int32_t* x, int block, uint32_t number) {
    const size_t start = w->bytes;
    bits_put(w, 0x3FFE, 14);  // sync
    bits_put(w, 0, 1);
    bits_put(w, 0, 1);                      // fixed block size
    bits_put(w, block <= 256 ? 6 : 7, 4);   // the block size follows the number
    bits_put(w, 0, 4);                      // the rate as in STREAMINFO
    bits_put(w, 0, 4);                      // one channel
    bits_put(w, 1, 3);                      // 8 bits a sample
    bits_put(w, 0, 1);
    write_frame_number(w, number);
    bits_put(w, static_cast<uint32_t>(block - 1), block <= 256 ? 8 : 16);
    bits_sync(w);
    bits_put(w, crc8(w->out + start, w->bytes - start), 8);
    write_subframe(w, x, block);
    bits_align(w);
    bits_put(w, crc16(w->out + start, w->bytes - start), 16);
    bits_sync(w);
}

void put_be(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

}  // namespace

size_t audio_flac_bound(int count) {
    if (count < 1) return FLAC_HEADER_BYTES;
    const size_t frames = static_cast<size_t>((count + AUDIO_FLAC_MAX_BLOCK - 1) / AUDIO_FLAC_MAX_BLOCK);
    return FLAC_HEADER_BYTES + frames * FLAC_FRAME_OVERHEAD + static_cast<size_t>(count);
}

size_t audio_flac_encode(const uint8_t* samples, int count, int rate, uint8_t* out) {
    if (count < 1 || rate < 1 || rate > FLAC_MAX_RATE) return 0;
    BitWriter w{out, FLAC_HEADER_BYTES, 0, 0};
    int32_t x[AUDIO_FLAC_MAX_BLOCK];
    size_t min_frame = SIZE_MAX;
    size_t max_frame = 0;
    uint32_t number = 0;
    for (int at = 0; at < count; at += AUDIO_FLAC_MAX_BLOCK, ++number) {
        const int block = count - at < AUDIO_FLAC_MAX_BLOCK ? count - at : AUDIO_FLAC_MAX_BLOCK;
        for (int i = 0; i < block; ++i) x[i] = static_cast<int32_t>(samples[at + i]) - 128;
        const size_t before = w.bytes;
        write_frame(&w, x, block, number);
        const size_t size = w.bytes - before;
        if (size < min_frame) min_frame = size;
        if (size > max_frame) max_frame = size;
    }

    // The block sizes: every frame but the last is full; the format asks for at least 16.
    int max_block = count < AUDIO_FLAC_MAX_BLOCK ? count : AUDIO_FLAC_MAX_BLOCK;
    if (max_block < 16) max_block = 16;
    std::memcpy(out, "fLaC", 4);
    out[4] = 0x80;  // the last metadata block, STREAMINFO
    put_be(out + 5, FLAC_STREAMINFO_LENGTH, 3);
    uint8_t* info = out + 8;
    put_be(info, static_cast<uint64_t>(max_block), 2);
    put_be(info + 2, static_cast<uint64_t>(max_block), 2);
    put_be(info + 4, min_frame, 3);
    put_be(info + 7, max_frame, 3);
    // 20 bits of rate, 3 of channels less one, 5 of bits per sample less one, 36 of samples.
    const uint64_t packed = static_cast<uint64_t>(rate) << 44 | uint64_t{0} << 41 |
                            static_cast<uint64_t>(FLAC_BITS - 1) << 36 | static_cast<uint64_t>(count);
    put_be(info + 10, packed, 8);
    std::memset(info + 18, 0, 16);  // MD5 not computed
    return w.bytes;
}
