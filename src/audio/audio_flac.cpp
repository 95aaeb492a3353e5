// SPDX-License-Identifier: GPL-2.0-or-later
// The clips' FLAC encoder, written from the format's public description (RFC 9639).
// A clip is short (640 samples in a game) and must cost little CPU, so the choices are the
// cheap ones that still find most of the gain: the fixed predictor whose residuals
// sum smallest, one linear predictor whose order is guessed from the block's
// autocorrelation (no search over orders or precisions), and Rice parameters
// estimated from each partition's sum. The estimate never falls short of the real
// size, so a frame whose estimate is below its samples stored plainly (verbatim) is
// never bigger either. Frames are powers of two long, so that partitions of four
// residuals fit any of them, with the clip's last thousand samples or fewer in one frame
// (see next_block); their lengths vary, so each frame's header counts samples
// rather than frames.
// SyncTERM decodes the clips with libsndfile, which needs the sample count in
// STREAMINFO to size the sound; the MD5 signature is left zero ("not computed").
#include "audio/audio_flac.h"

#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int FLAC_BITS = 8;           // bits per sample of the clips
constexpr int FLAC_MAX_ORDER = 4;      // highest fixed predictor
constexpr int FLAC_MAX_PARTITION_ORDER = 9;
constexpr int FLAC_MAX_RICE = 14;      // 4-bit Rice parameters; 15 is the escape
constexpr int FLAC_ESCAPE = 15;
constexpr int FLAC_STREAMINFO_LENGTH = 34;
constexpr int FLAC_HEADER_BYTES = 4 + 4 + FLAC_STREAMINFO_LENGTH;
// A frame's header (sync to CRC-8, sample number and block size included), its
// subframe header, the padding to a byte and the CRC-16, with room to spare.
constexpr int FLAC_FRAME_OVERHEAD = 24;
constexpr int FLAC_MAX_RATE = (1 << 20) - 1;
// A clip's last samples up to this many go in one frame: each frame costs a
// header and, with a linear predictor, its coefficients and warm-up, which in a
// clip of 640 would outweigh what power-of-two frames save.
constexpr int FLAC_TAIL_BLOCK = 1024;
// Linear prediction: orders up to 32 (the format's limit), coefficients of
// FLAC_LPC_PRECISION bits. A square wave repeats with its sign turned after half a
// period (18 samples for 440 Hz at 16 kHz), which a long enough predictor sees.
constexpr int FLAC_MAX_LPC_ORDER = 32;
constexpr int FLAC_LPC_PRECISION = 12;
constexpr int FLAC_MAX_SHIFT = 15;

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

#if defined(__SSE2__)
// zigzag of four residuals at once.
inline __m128i zigzag4(__m128i r) { return _mm_xor_si128(_mm_slli_epi32(r, 1), _mm_srai_epi32(r, 31)); }

// The sum of four 32-bit lanes.
inline int32_t lanes_sum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}
#endif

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
    // count find it or the one below it, without a division. A parameter past the
    // largest the field holds (a predictor gone wild) would read as another one, or
    // as the escape: it stops at the largest.
    int k = bit_length64(p.sum) - bit_length(static_cast<uint32_t>(n)) - 1;
    if (k < 0) k = 0;
    if ((n << (k + 1)) < p.sum) ++k;
    if (k > FLAC_MAX_RICE) k = FLAC_MAX_RICE;
    *param = k;
    return 4 + n * static_cast<uint64_t>(k + 1) + (p.sum >> k);
}

#if defined(__SSE2__)
// part_choose for four partitions at once, whose sums are below 2^24: in single
// floats every value here is then exact, the bit lengths are the exponents and
// the shifts by each lane's own parameter are multiplications by powers of two.
// Returns the four estimates; params gets the four parameters.
inline __m128i part_choose4(const PartSum* p, int* params) {
    const __m128i sums = _mm_set_epi32(static_cast<int32_t>(p[3].sum), static_cast<int32_t>(p[2].sum),
                                       static_cast<int32_t>(p[1].sum), static_cast<int32_t>(p[0].sum));
    const __m128i counts = _mm_set_epi32(p[3].count, p[2].count, p[1].count, p[0].count);
    const __m128 sum_f = _mm_cvtepi32_ps(sums);
    const __m128 count_f = _mm_cvtepi32_ps(counts);
    // A whole number's bit length is its float's exponent field less 126 (-126 for 0).
    auto bit_lengths = [](__m128 v) {
        return _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(v), 23), _mm_set1_epi32(126));
    };
    auto power_of_two = [](__m128i e) { return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(e, _mm_set1_epi32(127)), 23)); };
    __m128i k = _mm_sub_epi32(_mm_sub_epi32(bit_lengths(sum_f), bit_lengths(count_f)), _mm_set1_epi32(1));
    k = _mm_and_si128(k, _mm_cmpgt_epi32(k, _mm_set1_epi32(-1)));
    // One up where n * 2^(k+1) < sum (the compare's mask is -1).
    const __m128 short_of = _mm_cmplt_ps(_mm_mul_ps(count_f, power_of_two(_mm_add_epi32(k, _mm_set1_epi32(1)))), sum_f);
    k = _mm_sub_epi32(k, _mm_castps_si128(short_of));
    const __m128i too_big = _mm_cmpgt_epi32(k, _mm_set1_epi32(FLAC_MAX_RICE));
    k = _mm_or_si128(_mm_and_si128(too_big, _mm_set1_epi32(FLAC_MAX_RICE)), _mm_andnot_si128(too_big, k));
    // 4 + n * (k + 1) + (sum >> k)
    const __m128 k1_f = _mm_cvtepi32_ps(_mm_add_epi32(k, _mm_set1_epi32(1)));
    const __m128i quotient = _mm_cvttps_epi32(_mm_mul_ps(sum_f, power_of_two(_mm_sub_epi32(_mm_setzero_si128(), k))));
    __m128i bits = _mm_add_epi32(_mm_add_epi32(_mm_cvtps_epi32(_mm_mul_ps(count_f, k1_f)), quotient), _mm_set1_epi32(4));
    // All zeros in more than five: the escape, 9 bits.
    const __m128i escape = _mm_and_si128(_mm_cmpeq_epi32(sums, _mm_setzero_si128()), _mm_cmpgt_epi32(counts, _mm_set1_epi32(5)));
    bits = _mm_or_si128(_mm_and_si128(escape, _mm_set1_epi32(4 + 5)), _mm_andnot_si128(escape, bits));
    k = _mm_or_si128(_mm_and_si128(escape, _mm_set1_epi32(FLAC_ESCAPE)), _mm_andnot_si128(escape, k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(params), k);
    return bits;
}
#endif

// part_choose for the n partitions of one order: the estimated bits of their
// residuals, params getting each one's parameter. The finer orders have hundreds
// of partitions, so on x86 they go four at a time while the sums allow.
uint64_t parts_choose(const PartSum* parts, int n, int* params) {
    uint64_t bits = 0;
    int j = 0;
#if defined(__SSE2__)
    uint64_t sums_ored = 0;  // below 2^24 exactly when every sum is
    for (int i = 0; i < n; ++i) sums_ored |= parts[i].sum;
    if (n >= 4 && sums_ored < (uint64_t{1} << 24)) {
        __m128i total = _mm_setzero_si128();
        for (; j + 4 <= n; j += 4) total = _mm_add_epi32(total, part_choose4(parts + j, params + j));
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
        bits = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
#endif
    for (; j < n; ++j) bits += part_choose(parts[j], &params[j]);
    return bits;
}

struct ResidualPlan {
    int order;
    int partition_order;
    int params[1 << FLAC_MAX_PARTITION_ORDER];
    uint64_t bits;  // estimated (an upper bound), subframe header and warm-up included
};

// The finest partition order a block allows: partitions of whole, equal sizes, none
// shorter than the predictor's warm-up (the first partition's residuals start after
// it, and decoders refuse a partition shorter than the order).
int finest_partition_order(int block, int order) {
    int p = 0;
    while (p < FLAC_MAX_PARTITION_ORDER && (block % (2 << p)) == 0 && (block >> (p + 1)) >= (order > 4 ? order : 4)) ++p;
    return p;
}

// The best partitioning of one predictor order, from its finest partitions' sums
// (which it merges in place).
void plan_order(PartSum* parts, int finest, int order, uint64_t header_bits, ResidualPlan* plan) {
    plan->order = order;
    plan->bits = UINT64_MAX;
    int params[1 << FLAC_MAX_PARTITION_ORDER];
    for (int p = finest, n = 1 << finest;; --p, n >>= 1) {
        const uint64_t bits = header_bits + 2 + 4 + parts_choose(parts, n, params);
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

// The sum of the zigzagged residuals r[0] to r[n - 1]; 64 bits, since a linear
// predictor gone wrong can leave residuals up to 2^24.
inline uint64_t zigzag_sum(const int32_t* r, int n) {
    int i = 0;
    uint64_t sum = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;  // two 64-bit lanes
    for (; i + 4 <= n; i += 4) {
        const __m128i u = zigzag4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)));
        acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(u, zero), _mm_unpackhi_epi32(u, zero)));
    }
    acc = _mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&sum), acc);
#endif
    for (; i < n; ++i) sum += zigzag(r[i]);
    return sum;
}

// Sums each finest partition of one order's residuals (r[order] on; partition 0
// starts after the warm-up samples). Partitions of four, which the fixed
// predictors' frames are at their finest, go four at a time on x86: four
// zigzagged sums fit a 32-bit lane.
void sum_parts(const int32_t* r, int order, int finest, int part_len, PartSum* parts) {
    const int count = 1 << finest;
    int j = 0;
#if defined(__SSE2__)
    if (part_len == 4) {
        // Partition 0 holds warm-up samples, which count for nothing: it goes the plain way.
        j = 1;
        for (; j + 4 <= count; j += 4) {
            __m128i u[4];
            for (int k = 0; k < 4; ++k) u[k] = zigzag4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + (j + k) * 4)));
            // Transposed adds: lane k ends up with partition j + k's sum.
            const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(u[0], u[1]), _mm_unpackhi_epi32(u[0], u[1]));
            const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(u[2], u[3]), _mm_unpackhi_epi32(u[2], u[3]));
            const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
            alignas(16) uint32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
            for (int k = 0; k < 4; ++k) parts[j + k] = {lanes[k], 4};
        }
        parts[0] = {zigzag_sum(r + order, 4 - order), 4 - order};
    }
#endif
    for (; j < count; ++j) {
        const int from = j == 0 ? order : 0;
        parts[j] = {zigzag_sum(r + j * part_len + from, part_len - from), part_len - from};
    }
}

// The fixed predictor whose residuals are smallest in sum, judged on every fourth
// sample (a clip's sound changes slowly against a frame's 2,048 samples, and judging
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

// The residual of the fixed predictor of order at sample i (order 0 to 4).
inline int32_t fixed_residual_at(const int32_t* x, int i, int order) {
    switch (order) {
    case 0: return x[i];
    case 1: return x[i] - x[i - 1];
    case 2: return x[i] - 2 * x[i - 1] + x[i - 2];
    case 3: return x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
    default: return x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4];
    }
}

#if defined(__SSE2__)
// Four residuals of the fixed predictor of ORDER from x[0] on, in adds and shifts.
template <int ORDER>
inline __m128i fixed_residuals4(const int32_t* x) {
    auto back = [x](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x - n)); };
    const __m128i a = back(0);
    if constexpr (ORDER == 0) return a;
    const __m128i b = back(1);
    if constexpr (ORDER == 1) return _mm_sub_epi32(a, b);
    const __m128i c = back(2);
    if constexpr (ORDER == 2) return _mm_sub_epi32(_mm_add_epi32(a, c), _mm_add_epi32(b, b));
    const __m128i d = back(3);
    if constexpr (ORDER == 3) {
        const __m128i bc = _mm_sub_epi32(b, c);
        return _mm_sub_epi32(_mm_sub_epi32(a, d), _mm_add_epi32(_mm_add_epi32(bc, bc), bc));
    }
    const __m128i e = back(4);
    const __m128i six_c = _mm_add_epi32(_mm_slli_epi32(c, 2), _mm_slli_epi32(c, 1));
    return _mm_add_epi32(_mm_sub_epi32(_mm_add_epi32(a, e), _mm_slli_epi32(_mm_add_epi32(b, d), 2)), six_c);
}

// Residuals from sample from on, four at a time; returns where it stopped.
template <int ORDER>
int fixed_residuals_sse2(const int32_t* x, int from, int block, int32_t* out) {
    int i = from;
    for (; i + 4 <= block; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), fixed_residuals4<ORDER>(x + i));
    return i;
}
#endif

// The residuals of the fixed predictor of order, from sample order on.
void fixed_residuals(const int32_t* x, int block, int order, int32_t* out) {
    int i = 0;
    for (; i < order && i < block; ++i) out[i] = 0;  // warm-up: no residual
#if defined(__SSE2__)
    switch (order) {
    case 0: i = fixed_residuals_sse2<0>(x, i, block, out); break;
    case 1: i = fixed_residuals_sse2<1>(x, i, block, out); break;
    case 2: i = fixed_residuals_sse2<2>(x, i, block, out); break;
    case 3: i = fixed_residuals_sse2<3>(x, i, block, out); break;
    default: i = fixed_residuals_sse2<4>(x, i, block, out); break;
    }
#endif
    for (; i < block; ++i) out[i] = fixed_residual_at(x, i, order);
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

// The best partitioning of residuals r (from r[order] on) after a subframe header
// of header_bits.
void plan_residual(const int32_t* r, int block, int order, uint64_t header_bits, ResidualPlan* plan) {
    const int finest = finest_partition_order(block, order);
    PartSum parts[1 << FLAC_MAX_PARTITION_ORDER];
    sum_parts(r, order, finest, block >> finest, parts);
    plan_order(parts, finest, order, header_bits, plan);
}

// A linear predictor quantised for the stream: coeffs[0] weighs the sample just
// before the predicted one.
struct Lpc {
    int order;
    int shift;
    int32_t coeffs[FLAC_MAX_LPC_ORDER];
};

// The sum of a[i] * b[i] over n 16-bit values of at most 12 bits, so that pairs of
// products stay far below 2^31. The compiler's own vectorisation of such loops
// swings several times over between -O2 and -O3 (each way of writing them that
// one level makes fast, the other makes slow), so here and in the encoder's other
// hot loops x86 gets its vector steps spelled out.
inline int32_t dot16(const int16_t* a, const int16_t* b, int n) {
    int i = 0;
    int32_t sum = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(va, vb));
    }
    sum = lanes_sum(acc);
#endif
    for (; i < n; ++i) sum += static_cast<int32_t>(a[i]) * b[i];
    return sum;
}

// The autocorrelation of the block at lags 0 to max_lag, exact in integers: the
// caller keeps the samples small enough for a lag's sum to stay below 2^31.
// On x86 four lags go together, sharing each load of the later samples, over the
// stretch all four cover; each lag's few first products are added on their own.
void autocorrelation(const int16_t* x, int block, int max_lag, double* ac) {
    int lag = 0;
#if defined(__SSE2__)
    for (; lag + 3 <= max_lag && lag + 3 < block; lag += 4) {
        __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        int i = lag + 3;
        for (; i + 8 <= block; i += 8) {
            const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
            const int16_t* back = x + i - lag;
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(back))));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(back - 1))));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(back - 2))));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(back - 3))));
        }
        const __m128i acc[4] = {acc0, acc1, acc2, acc3};
        for (int k = 0; k < 4; ++k) {
            const int l = lag + k;
            // The products before the shared stretch and after its last whole step.
            ac[l] = lanes_sum(acc[k]) + dot16(x + l, x, lag + 3 - l) + dot16(x + i, x + i - l, block - i);
        }
    }
#endif
    for (; lag <= max_lag; ++lag) ac[lag] = dot16(x + lag, x, block - lag);
}

// Levinson-Durbin: the predictor of order from the autocorrelation, into lpc.
// 0 when the residual energy runs out on the way (the block is already predicted
// perfectly by a lower order, and the fixed predictors serve it).
int levinson(const double* ac, int order, double* lpc) {
    double e = ac[0];
    for (int k = 0; k < order; ++k) {
        if (e <= 0) return 0;
        double acc = ac[k + 1];
        for (int j = 0; j < k; ++j) acc -= lpc[j] * ac[k - j];
        const double refl = acc / e;
        double next[FLAC_MAX_LPC_ORDER];
        for (int j = 0; j < k; ++j) next[j] = lpc[j] - refl * lpc[k - 1 - j];
        next[k] = refl;
        for (int j = 0; j <= k; ++j) lpc[j] = next[j];
        e *= 1.0 - refl * refl;
    }
    return 1;
}

// Quantises a predictor to FLAC_LPC_PRECISION bits with the largest shift that
// keeps every coefficient in range, carrying each rounding error into the next
// coefficient. 0 when the coefficients are too large for any shift.
int lpc_quantise(const double* lpc, int order, Lpc* out) {
    double cmax = 0;
    for (int i = 0; i < order; ++i) cmax = lpc[i] > cmax ? lpc[i] : -lpc[i] > cmax ? -lpc[i] : cmax;
    if (cmax <= 0) return 0;
    int exponent = 0;
    std::frexp(cmax, &exponent);  // cmax < 2^exponent
    int shift = FLAC_LPC_PRECISION - 1 - exponent;
    if (shift > FLAC_MAX_SHIFT) shift = FLAC_MAX_SHIFT;
    if (shift < 0) return 0;
    const int32_t qmax = (1 << (FLAC_LPC_PRECISION - 1)) - 1;
    double carry = 0;
    for (int i = 0; i < order; ++i) {
        carry += lpc[i] * static_cast<double>(1 << shift);
        long q = std::lround(carry);
        if (q > qmax) q = qmax;
        if (q < -qmax - 1) q = -qmax - 1;
        carry -= static_cast<double>(q);
        out->coeffs[i] = static_cast<int32_t>(q);
    }
    out->order = order;
    out->shift = shift;
    return 1;
}

// The residual of a quantised predictor at sample i, the plain way.
inline int32_t lpc_residual_at(const int16_t* x, int i, const Lpc& lpc) {
    int32_t sum = 0;
    for (int j = 0; j < lpc.order; ++j) sum += lpc.coeffs[j] * x[i - 1 - j];
    return x[i] - (sum >> lpc.shift);
}

// The residuals of a quantised predictor, from sample order on. On x86 eight
// predictions go at a time: each pair of coefficients meets the eight pairs of
// samples it weighs in two multiply-adds, the samples paired by interleaving the
// window with itself one sample back. Sums stay below 2^24 (8-bit samples,
// 12-bit coefficients, 32 of them), so the results are the plain way's exactly.
void lpc_residuals(const int16_t* x, int block, const Lpc& lpc, int32_t* out) {
    int i = 0;
    for (; i < lpc.order && i < block; ++i) out[i] = 0;  // warm-up: no residual
#if defined(__SSE2__)
    // The last pair of an odd order reads one sample further back, with weight zero.
    for (; i < block && i <= lpc.order; ++i) out[i] = lpc_residual_at(x, i, lpc);
    __m128i pairs[FLAC_MAX_LPC_ORDER / 2];
    const int pair_count = (lpc.order + 1) / 2;
    for (int p = 0; p < pair_count; ++p) {
        const int32_t next = 2 * p + 1 < lpc.order ? lpc.coeffs[2 * p + 1] : 0;
        pairs[p] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(next) << 16 |
                                                       (static_cast<uint32_t>(lpc.coeffs[2 * p]) & 0xFFFF)));
    }
    const __m128i shift = _mm_cvtsi32_si128(lpc.shift);
    for (; i + 8 <= block; i += 8) {
        __m128i low = _mm_setzero_si128();   // predictions of samples i to i + 3
        __m128i high = _mm_setzero_si128();  // and of i + 4 to i + 7
        for (int p = 0; p < pair_count; ++p) {
            const int16_t* back = x + i - 1 - 2 * p;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back - 1));
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[p]));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[p]));
        }
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i now_low = _mm_srai_epi32(_mm_unpacklo_epi16(now, now), 16);
        const __m128i now_high = _mm_srai_epi32(_mm_unpackhi_epi16(now, now), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi32(now_low, _mm_sra_epi32(low, shift)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_sub_epi32(now_high, _mm_sra_epi32(high, shift)));
    }
#endif
    for (; i < block; ++i) out[i] = lpc_residual_at(x, i, lpc);
}

uint64_t lpc_header_bits(int order) {
    return 8 + static_cast<uint64_t>(order) * (FLAC_BITS + FLAC_LPC_PRECISION) + 4 + 5;
}

// The linear predictor for a block, or 0 when it has none worth trying. Its order is
// the lag at which the block is least like itself: half a period of a tone, where a
// square wave comes back with its sign turned, so that the predictor sees each edge
// coming from the edge before. (Orders chosen by the expected residual energy did
// worse on the NES's square waves: their energy is all in the edges.) The window
// keeps the block's ends from pulling the coefficients.
int choose_lpc(const int16_t* x, int block, Lpc* out) {
    int max_order = FLAC_MAX_LPC_ORDER;
    if (max_order > block / 4) max_order = block / 4;
    if (max_order < 2) return 0;
    // Welch-windowed samples, four times the 8-bit samples at most: a lag's sum
    // stays below 2^29 for a block of 2,048 and adds up in 32-bit integers.
    int16_t wx[AUDIO_FLAC_MAX_BLOCK];
    const float scale = 2.0f / static_cast<float>(block - 1);
    int i = 0;
#if defined(__SSE2__)
    // The same float steps as below, eight samples at a time.
    const __m128 scale4 = _mm_set1_ps(scale);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    auto window4 = [&](__m128i index, __m128i samples) {
        const __m128 t = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(index), scale4), one);
        const __m128 weight = _mm_sub_ps(one, _mm_mul_ps(t, t));
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(samples), four), weight));
    };
    __m128i index = _mm_set_epi32(3, 2, 1, 0);
    for (; i + 8 <= block; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i low = window4(index, _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
        index = _mm_add_epi32(index, _mm_set1_epi32(4));
        const __m128i high = window4(index, _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
        index = _mm_add_epi32(index, _mm_set1_epi32(4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wx + i), _mm_packs_epi32(low, high));
    }
#endif
    for (; i < block; ++i) {
        const float t = static_cast<float>(i) * scale - 1.0f;
        wx[i] = static_cast<int16_t>(static_cast<float>(x[i]) * 4.0f * (1.0f - t * t));
    }
    double ac[FLAC_MAX_LPC_ORDER + 1];
    autocorrelation(wx, block, max_order, ac);
    if (ac[0] <= 0) return 0;
    int trough = 2;
    for (int lag = 3; lag <= max_order; ++lag)
        if (ac[lag] < ac[trough]) trough = lag;
    if (ac[trough] >= 0) return 0;  // nothing periodic for a long predictor to follow
    double lpc[FLAC_MAX_LPC_ORDER];
    return levinson(ac, trough, lpc) && lpc_quantise(lpc, trough, out);
}

void write_warmup(BitWriter* w, const int32_t* x, int order) {
    for (int i = 0; i < order; ++i) bits_put(w, low_bits(static_cast<uint32_t>(x[i]), FLAC_BITS), FLAC_BITS);
}

// The block's subframe: constant, verbatim, a fixed predictor or a linear one,
// whichever the estimates find smallest. Returns 1 for the linear predictor.
int write_subframe(BitWriter* w, const int32_t* x, const int16_t* x16, int block) {
    bool constant = true;
    for (int i = 1; i < block && constant; ++i) constant = x[i] == x[0];
    if (constant) {
        bits_put(w, 0x00, 8);  // constant, no wasted bits
        bits_put(w, low_bits(static_cast<uint32_t>(x[0]), FLAC_BITS), FLAC_BITS);
        return 0;
    }
    const int order = choose_order(x, block);
    int32_t r[AUDIO_FLAC_MAX_BLOCK];
    fixed_residuals(x, block, order, r);
    ResidualPlan plan;
    plan_residual(r, block, order, 8 + static_cast<uint64_t>(order) * FLAC_BITS, &plan);

    Lpc lpc;
    int32_t lr[AUDIO_FLAC_MAX_BLOCK];
    ResidualPlan lpc_plan;
    lpc_plan.bits = UINT64_MAX;
    if (choose_lpc(x16, block, &lpc)) {
        lpc_residuals(x16, block, lpc, lr);
        plan_residual(lr, block, lpc.order, lpc_header_bits(lpc.order), &lpc_plan);
    }

    const uint64_t verbatim = 8 + static_cast<uint64_t>(block) * FLAC_BITS;
    if (plan.bits >= verbatim && lpc_plan.bits >= verbatim) {
        bits_put(w, 0x02, 8);  // verbatim
        for (int i = 0; i < block; ++i) bits_put(w, low_bits(static_cast<uint32_t>(x[i]), FLAC_BITS), FLAC_BITS);
        return 0;
    }
    if (lpc_plan.bits < plan.bits) {
        bits_put(w, static_cast<uint32_t>(0x20 | (lpc.order - 1)) << 1, 8);  // LPC, order less one
        write_warmup(w, x, lpc.order);
        bits_put(w, FLAC_LPC_PRECISION - 1, 4);
        bits_put(w, static_cast<uint32_t>(lpc.shift), 5);
        for (int i = 0; i < lpc.order; ++i)
            bits_put(w, low_bits(static_cast<uint32_t>(lpc.coeffs[i]), FLAC_LPC_PRECISION), FLAC_LPC_PRECISION);
        write_residual(w, lr, block, lpc_plan);
        return 1;
    }
    bits_put(w, static_cast<uint32_t>(0x08 | order) << 1, 8);  // fixed, order in the low bits
    write_warmup(w, x, order);
    write_residual(w, r, block, plan);
    return 0;
}

// The number of the frame's first sample in the variable-length form the format
// borrows from UTF-8.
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

int write_frame(BitWriter* w, const int32_t* x, const int16_t* x16, int block, uint32_t first) {
    const size_t start = w->bytes;
    bits_put(w, 0x3FFE, 14);  // sync
    bits_put(w, 0, 1);
    bits_put(w, 1, 1);                      // block sizes vary: the header counts samples
    bits_put(w, block <= 256 ? 6 : 7, 4);   // the block size follows the number
    bits_put(w, 0, 4);                      // the rate as in STREAMINFO
    bits_put(w, 0, 4);                      // one channel
    bits_put(w, 1, 3);                      // 8 bits a sample
    bits_put(w, 0, 1);
    write_frame_number(w, first);
    bits_put(w, static_cast<uint32_t>(block - 1), block <= 256 ? 8 : 16);
    bits_sync(w);
    bits_put(w, crc8(w->out + start, w->bytes - start), 8);
    const int linear = write_subframe(w, x, x16, block);
    bits_align(w);
    bits_put(w, crc16(w->out + start, w->bytes - start), 16);
    bits_sync(w);
    return linear;
}

void put_be(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// The next frame's length for remaining samples: whole powers of two, which divide
// into the short partitions the edges of square waves need, and the last thousand
// or so in one go (a clip of 640 is one frame; of 3,200, frames of 2,048, 1,024
// and 128).
// After a frame that took a linear predictor, whose residuals need no such short
// partitions, the rest goes in one frame where it fits (2,048 and 1,152), which
// saves a frame's coefficients and warm-up.
int next_block(int remaining, int after_linear) {
    if (remaining <= FLAC_TAIL_BLOCK || (after_linear && remaining <= AUDIO_FLAC_MAX_BLOCK)) return remaining;
    int block = AUDIO_FLAC_MAX_BLOCK;
    while (block > remaining) block >>= 1;
    return block;
}

}  // namespace

size_t audio_flac_bound(int count) {
    if (count < 1) return FLAC_HEADER_BYTES;
    size_t frames = 0;
    for (int at = 0; at < count; at += next_block(count - at, 0)) ++frames;  // the most frames
    return FLAC_HEADER_BYTES + frames * FLAC_FRAME_OVERHEAD + static_cast<size_t>(count);
}

size_t audio_flac_encode(const uint8_t* samples, int count, int rate, uint8_t* out) {
    if (count < 1 || rate < 1 || rate > FLAC_MAX_RATE) return 0;
    BitWriter w{out, FLAC_HEADER_BYTES, 0, 0};
    int32_t x[AUDIO_FLAC_MAX_BLOCK];
    int16_t x16[AUDIO_FLAC_MAX_BLOCK];
    size_t min_frame = SIZE_MAX;
    size_t max_frame = 0;
    int min_block = count;
    int max_block = 0;
    int linear = 0;
    for (int at = 0; at < count;) {
        const int block = next_block(count - at, linear);
        for (int i = 0; i < block; ++i) {
            x[i] = static_cast<int32_t>(samples[at + i]) - 128;
            x16[i] = static_cast<int16_t>(x[i]);
        }
        const size_t before = w.bytes;
        linear = write_frame(&w, x, x16, block, static_cast<uint32_t>(at));
        const size_t size = w.bytes - before;
        if (size < min_frame) min_frame = size;
        if (size > max_frame) max_frame = size;
        at += block;
        // The smallest block leaves out the last one, which may be shorter.
        if (at < count && block < min_block) min_block = block;
        if (block > max_block) max_block = block;
    }

    // The format asks for blocks of at least 16 samples here.
    if (min_block > max_block) min_block = max_block;
    if (min_block < 16) min_block = 16;
    if (max_block < 16) max_block = 16;
    std::memcpy(out, "fLaC", 4);
    out[4] = 0x80;  // the last metadata block, STREAMINFO
    put_be(out + 5, FLAC_STREAMINFO_LENGTH, 3);
    uint8_t* info = out + 8;
    put_be(info, static_cast<uint64_t>(min_block), 2);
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
