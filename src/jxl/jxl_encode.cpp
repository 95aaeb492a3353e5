// SPDX-License-Identifier: GPL-2.0-or-later
// The JPEG XL encoder, written for the door's pictures: a frame of a few dozen
// colours scaled up by nearest neighbour, so rows repeat whole and columns
// repeat in pairs. One lossless modular frame in one group (up to 1024 pixels
// each way), so the table of contents has one entry.
//
// Data layout and passes:
// - Mapping pass: each distinct source row the scaler samples is sampled into
//   its scaled row of palette indices (one byte a pixel) through a small hash of
//   the picture's colours, with the previous pixel's colour remembered because
//   pixels come in runs; a scaled row that repeats the source row above is a
//   copy of the row above. Over 256 colours, the picture goes the general way:
//   three colour channels, each pixel predicted from its neighbours.
// - Token pass: the palette (three rows of colour components) and then the
//   indices, in raster order, as tokens of the entropy coder. Each index is
//   either a literal or starts a copy of what came before: the longest of the
//   copies from a few places back (left, above, the diagonals, one and two
//   tiles left or up as the scaler stretched the tiles), each compared 8 pixels
//   at a time. A repeated row is then one copy, a run one copy, a repeated tile
//   one copy a row. Counting the tokens makes the histograms as they are made.
// - Write pass: headers, a prefix code per histogram, then the tokens.
//
// Every pixel reads one context and, when decoded, either comes from a copy or
// from a plain literal: the decoder's fastest way through a channel, with no
// neighbour properties worked out per pixel.
#include "jxl/jxl.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "jxl/jxl_internal.h"
#include "platform/platform.h"
#include "sixel/sixel_internal.h"

namespace {

constexpr int MOST_SIDE = 1024;         // one group of the largest size
constexpr uint32_t MOST_COLOURS = 256;  // palette indices are bytes
constexpr uint32_t COPY_MIN_LENGTH = 3;
// Literals are bytes doubled (palette entries and indices) or packed residuals
// of at most 510, so their tokens stay below 21; copy lengths are the tokens from
// here on.
constexpr uint32_t COPY_MIN_SYMBOL = 24;
constexpr uint32_t SPLIT = 16;  // values below are their own token
constexpr uint32_t LENGTH_MSB = 2;
constexpr uint32_t PREDICT_ZERO = 0, PREDICT_GRADIENT = 5;
constexpr int CLUSTER_LITERAL = 0, CLUSTER_DISTANCE = 1, CLUSTERS = 2;
constexpr int HASH_BITS = 10;
constexpr int CANDIDATES = 14;
// A copy this long is taken without looking for a longer one a value on.
constexpr uint32_t LAZY_ENOUGH = 32;

struct Token {
    uint16_t symbol;
    uint8_t cluster;
    uint8_t nbits;
    uint32_t bits;
};

struct Work {
    uint8_t* index = nullptr;  // the scaled picture's palette indices
    size_t index_size = 0;
    uint32_t* cols = nullptr;  // source byte offset of each scaled column
    size_t cols_size = 0;
    uint8_t* row_index = nullptr;  // one source row's palette indices
    size_t row_index_size = 0;
    unsigned char* rgb = nullptr;  // the general way: the scaled picture
    size_t rgb_size = 0;
    uint32_t* values = nullptr;  // the general way: the three channels' residuals
    size_t values_size = 0;
    Token* tokens = nullptr;
    size_t tokens_size = 0;
    JxlBits section;
};
Work work;

// The picture being encoded.
struct Picture {
    uint32_t width = 0, height = 0;
    uint32_t source_width = 0, source_height = 0;
    uint32_t colours = 0;  // 0: the general way
    uint32_t palette[MOST_COLOURS];
    uint32_t hash_key[1u << HASH_BITS];  // colour + 1; 0 is empty
    uint8_t hash_index[1u << HASH_BITS];
    uint32_t token_count = 0;
    uint32_t counts[CLUSTERS][JXL_MAX_ALPHABET];
};
Picture pic;

int grow(void** block, size_t* size, size_t need) {
    if (need <= *size) return 1;
    void* bigger = plat_realloc(*block, need);
    if (!bigger) return 0;
    *block = bigger;
    *size = need;
    return 1;
}
template <typename T>
int grow(T** block, size_t* size, size_t count) {
    void* b = *block;
    int ok = grow(&b, size, count * sizeof(T));
    *block = static_cast<T*>(b);
    return ok;
}


// The hybrid integer form with 4 direct bits: values below 16 are their own
// token, others the token of their top bit's place and the `msb` bits below it,
// with the bits below those sent raw.
inline void hybrid(uint32_t value, uint32_t msb, uint32_t* token, uint32_t* nbits, uint32_t* bits) {
    if (value < SPLIT) {
        *token = value;
        *nbits = 0;
        *bits = 0;
        return;
    }
    uint32_t n = uint32_t(std::bit_width(value)) - 1;
    *nbits = n - msb;
    *token = SPLIT + ((n - 4) << msb) + ((value >> *nbits) & ((1u << msb) - 1));
    *bits = value & ((1u << *nbits) - 1);
}

inline void emit(int cluster, uint32_t symbol_base, uint32_t value, uint32_t msb = 0) {
    uint32_t token, nbits, bits;
    hybrid(value, msb, &token, &nbits, &bits);
    Token& t = work.tokens[pic.token_count++];
    t.symbol = static_cast<uint16_t>(symbol_base + token);
    t.cluster = static_cast<uint8_t>(cluster);
    t.nbits = static_cast<uint8_t>(nbits);
    t.bits = bits;
    pic.counts[cluster][symbol_base + token]++;
}

// The distance symbol of a copy: the first codes name places near the pixel
// (directly above is `multiplier` back, the widest channel's width), the rest
// count back from 1 after them.
uint32_t distance_symbol(uint32_t distance, uint32_t multiplier) {
    if (distance == multiplier) return 0;
    if (distance == 1) return 1;
    if (distance == multiplier + 1) return 2;
    if (distance == multiplier - 1) return 3;
    return distance + 119;
}

inline void emit_copy(uint32_t length, uint32_t distance, uint32_t multiplier) {
    emit(CLUSTER_LITERAL, COPY_MIN_SYMBOL, length - COPY_MIN_LENGTH, LENGTH_MSB);
    emit(CLUSTER_DISTANCE, 0, distance_symbol(distance, multiplier));
}

// How many values from i on equal those `distance` before them (copies may
// overlap what they make, as the decoder's do).
inline uint32_t match_length(const uint8_t* v, uint32_t i, uint32_t distance, uint32_t n) {
    uint32_t k = i;
    while (k + 8 <= n) {
        uint64_t a, b;
        std::memcpy(&a, v + k, 8);
        std::memcpy(&b, v + k - distance, 8);
        uint64_t diff = a ^ b;
        if (diff) {
            // The first byte that differs: the lowest in memory, whichever end of the word that is.
            int bit = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
            return k - i + uint32_t(bit) / 8;
        }
        k += 8;
    }
    while (k < n && v[k] == v[k - distance]) ++k;
    return k - i;
}
inline uint32_t match_length(const uint32_t* v, uint32_t i, uint32_t distance, uint32_t n) {
    uint32_t k = i;
    while (k < n && v[k] == v[k - distance]) ++k;
    return k - i;
}

struct Match {
    uint32_t length = 0, distance = 0;
};

// The longest copy at i among the candidate distances (those reaching back past
// the channel's start left out); the first candidate wins a tie.
template <typename T>
Match longest_match(const T* v, uint32_t i, uint32_t n, const uint32_t* candidates, int count) {
    Match best;
    for (int c = 0; c < count; ++c) {
        uint32_t d = candidates[c];
        if (d > i) continue;
        // Only a copy that also matches at the best one's end can be longer:
        // most candidates fail at that one value and are never scanned.
        if (best.length && (i + best.length >= n || v[i + best.length] != v[i + best.length - d])) continue;
        uint32_t len = match_length(v, i, d, n);
        if (len > best.length) best = Match{len, d};
    }
    return best;
}

// Tokens for one channel's values, width w, literals scaled by literal_scale
// (2 for indices, which the decoder reads as signed values packed in twos).
// A copy waits a value when the copy one value on is longer by more than one:
// a literal and the longer copy then cover more for about the same cost.
template <typename T>
void tokenize_channel(const T* v, uint32_t n, uint32_t w, uint32_t multiplier, uint32_t literal_scale) {
    uint32_t candidates[CANDIDATES];
    int count = 0;
    auto add = [&](uint32_t d) {
        if (d > 0 && std::find(candidates, candidates + count, d) == candidates + count) candidates[count++] = d;
    };
    for (uint32_t d : {1u, w, w + 1, w - 1, 2u, 2 * w}) add(d);
    // A game draws in tiles of 8 and 16 pixels, which repeat: the same places one
    // and two tiles back, as the scaler stretched them.
    for (uint32_t tile : {8u, 16u}) {
        uint64_t across = uint64_t(tile) * pic.width, down = uint64_t(tile) * pic.height;
        add(uint32_t(across / pic.source_width));
        add(uint32_t((across + pic.source_width - 1) / pic.source_width));
        add(uint32_t(down / pic.source_height) * w);
        add(uint32_t((down + pic.source_height - 1) / pic.source_height) * w);
    }
    Match here = longest_match(v, 0, n, candidates, count);
    for (uint32_t i = 0; i < n;) {
        Match next;
        bool take = here.length >= LAZY_ENOUGH;
        if (!take) {
            next = i + 1 < n ? longest_match(v, i + 1, n, candidates, count) : Match{};
            take = here.length >= COPY_MIN_LENGTH && next.length <= here.length + 1;
        }
        if (take) {
            emit_copy(here.length, here.distance, multiplier);
            i += here.length;
            here = i < n ? longest_match(v, i, n, candidates, count) : Match{};
            continue;
        }
        emit(CLUSTER_LITERAL, 0, uint32_t(v[i]) * literal_scale);
        ++i;
        here = next;
    }
}


inline uint32_t hash_slot(uint32_t colour) { return (colour * 0x9E3779B1u) >> (32 - HASH_BITS); }

// The palette index of a colour, added when new. -1: a colour past the palette's last.
int palette_index(uint32_t colour) {
    uint32_t slot = hash_slot(colour);
    for (;;) {
        if (pic.hash_key[slot] == colour + 1) return pic.hash_index[slot];
        if (!pic.hash_key[slot]) break;
        slot = (slot + 1) & ((1u << HASH_BITS) - 1);
    }
    if (pic.colours == MOST_COLOURS) return -1;
    pic.hash_key[slot] = colour + 1;
    pic.hash_index[slot] = static_cast<uint8_t>(pic.colours);
    pic.palette[pic.colours] = colour;
    return int(pic.colours++);
}

// Samples the picture into palette indices. 0: too many colours.
int map_indices(const unsigned char* rgb, uint32_t src_w, uint32_t src_h) {
    const uint32_t w = pic.width, h = pic.height;
    std::memset(pic.hash_key, 0, sizeof pic.hash_key);
    pic.colours = 0;
    uint32_t last_colour = 0xFFFFFFFFu;
    int last_index = 0;
    int64_t prev_sy = -1;
    for (uint32_t y = 0; y < h; ++y) {
        int64_t sy = int64_t(y) * src_h / h;
        uint8_t* out = work.index + size_t(y) * w;
        if (sy == prev_sy) {
            std::memcpy(out, out - w, w);
            continue;
        }
        prev_sy = sy;
        const unsigned char* row = rgb + size_t(sy) * src_w * 3;
        // Stretched, every source pixel is sampled: each is looked up once and
        // its index copied to its columns. Shrunk, only the sampled ones are.
        const bool stretched = w >= src_w;
        uint8_t* mapped = stretched ? work.row_index : out;
        for (uint32_t x = 0, end = stretched ? src_w : w; x < end; ++x) {
            const unsigned char* p = row + (stretched ? x * 3 : work.cols[x]);
            uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (colour != last_colour) {
                last_index = palette_index(colour);
                if (last_index < 0) return 0;
                last_colour = colour;
            }
            mapped[x] = static_cast<uint8_t>(last_index);
        }
        if (stretched)
            for (uint32_t x = 0; x < w; ++x) out[x] = mapped[work.cols[x] / 3];
    }
    return 1;
}

// The general way: each channel's values less the clamped gradient of the left,
// upper and upper-left neighbours, packed as the decoder unpacks them.
void predict_channels() {
    const uint32_t w = pic.width, h = pic.height;
    const size_t n = size_t(w) * h;
    for (int c = 0; c < 3; ++c) {
        const unsigned char* p = work.rgb + c;
        uint32_t* out = work.values + size_t(c) * n;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                size_t i = size_t(y) * w + x;
                int west = x ? p[(i - 1) * 3] : y ? p[(i - w) * 3] : 0;
                int north = y ? p[(i - w) * 3] : west;
                int north_west = x && y ? p[(i - w - 1) * 3] : west;
                int lo = west < north ? west : north, hi = west < north ? north : west;
                int guess = west + north - north_west;
                guess = guess < lo ? lo : guess > hi ? hi : guess;
                int r = p[i * 3] - guess;
                out[i] = r >= 0 ? uint32_t(r) * 2 : uint32_t(-r) * 2 - 1;
            }
    }
}


void put_u32_size(JxlBits* b, uint32_t v) {
    v -= 1;
    if (v < (1u << 9)) {
        jxl_bits_put(b, 2, 0);
        jxl_bits_put(b, 9, v);
    } else {
        jxl_bits_put(b, 2, 1);
        jxl_bits_put(b, 13, v);
    }
}

// Signature, size and image metadata: 8-bit sRGB, no alpha, colours kept as
// they are (not in the perceptual space).
void write_image_header(JxlBits* b) {
    jxl_bits_put(b, 16, 0x0AFF);
    jxl_bits_put(b, 1, 0);  // not a small size
    put_u32_size(b, pic.height);
    jxl_bits_put(b, 3, 0);  // no aspect ratio: the width follows
    put_u32_size(b, pic.width);
    jxl_bits_put(b, 1, 0);  // metadata not all default
    jxl_bits_put(b, 1, 0);  // no extra fields
    jxl_bits_put(b, 1, 0);  // integer samples
    jxl_bits_put(b, 2, 0);  // of 8 bits
    jxl_bits_put(b, 1, 1);  // 16-bit buffers suffice
    jxl_bits_put(b, 2, 0);  // no extra channels
    jxl_bits_put(b, 1, 0);  // not XYB
    jxl_bits_put(b, 1, 1);  // colour encoding: the default, sRGB
    jxl_bits_put(b, 2, 0);  // no extensions
    jxl_bits_put(b, 1, 1);  // default transform data
    jxl_bits_pad_to_byte(b);
}

void write_frame_header(JxlBits* b, uint32_t section_bytes) {
    uint32_t group_shift = pic.width <= 256 && pic.height <= 256 ? 1 : pic.width <= 512 && pic.height <= 512 ? 2 : 3;
    jxl_bits_put(b, 1, 0);  // not all default
    jxl_bits_put(b, 2, 0);  // a regular frame
    jxl_bits_put(b, 1, 1);  // modular
    jxl_bits_put(b, 2, 0);  // no flags
    jxl_bits_put(b, 1, 0);  // not YCbCr
    jxl_bits_put(b, 2, 0);  // no upsampling
    jxl_bits_put(b, 2, group_shift);  // groups of 128 << shift: the picture is one
    jxl_bits_put(b, 2, 0);  // one pass
    jxl_bits_put(b, 1, 0);  // the whole picture
    jxl_bits_put(b, 2, 0);  // replaces what was there
    jxl_bits_put(b, 1, 1);  // the last frame
    jxl_bits_put(b, 2, 0);  // no name
    jxl_bits_put(b, 1, 0);  // restoration filters not default:
    jxl_bits_put(b, 1, 0);  // no gaborish
    jxl_bits_put(b, 2, 0);  // no edge-preserving filter
    jxl_bits_put(b, 2, 0);  // no filter extensions
    jxl_bits_put(b, 2, 0);  // no frame extensions
    // Table of contents: one section, in order.
    jxl_bits_put(b, 1, 0);
    jxl_bits_pad_to_byte(b);
    if (section_bytes < 1024) {
        jxl_bits_put(b, 2, 0);
        jxl_bits_put(b, 10, section_bytes);
    } else if (section_bytes < 17408) {
        jxl_bits_put(b, 2, 1);
        jxl_bits_put(b, 14, section_bytes - 1024);
    } else if (section_bytes < 4211712) {
        jxl_bits_put(b, 2, 2);
        jxl_bits_put(b, 22, section_bytes - 17408);
    } else {
        jxl_bits_put(b, 2, 3);
        jxl_bits_put(b, 30, section_bytes - 4211712);
    }
    jxl_bits_pad_to_byte(b);
}

// The hybrid integer form above, as a histogram's header names it (log alphabet
// 15 for prefix codes, 8 for copy lengths: both take 4 bits for the split).
void write_uint_config(JxlBits* b, uint32_t msb = 0) {
    jxl_bits_put(b, 4, 4);    // 4 direct bits
    jxl_bits_put(b, 3, msb);  // top bits kept in the token
    jxl_bits_put(b, msb == 0 ? 3 : msb < 3 ? 2 : msb == 3 ? 1 : 0, 0);  // no low bits kept
}

// The MA tree: one leaf, every channel in one context with one predictor. Its
// five values (no property, predictor, offset 0, multiplier 1) go through a
// six-context code of its own, all contexts in one histogram.
void write_tree(JxlBits* b, uint32_t predictor) {
    const uint32_t leaf[5] = {0, predictor, 0, 0, 0};
    uint32_t counts[JXL_MAX_ALPHABET] = {};
    for (uint32_t v : leaf) counts[v]++;
    JxlPrefixCode code;
    jxl_prefix_build(counts, JXL_MAX_ALPHABET, &code);
    jxl_bits_put(b, 1, 0);  // no copies
    jxl_bits_put(b, 1, 1);  // simple context map:
    jxl_bits_put(b, 2, 0);  // all six contexts in histogram 0
    jxl_bits_put(b, 1, 1);  // prefix codes
    write_uint_config(b);
    jxl_prefix_write_size(b, code);
    jxl_prefix_write(b, code);
    for (uint32_t v : leaf) jxl_bits_put(b, code.length[v], code.code[v]);
}

int write_section(uint32_t predictor) {
    JxlBits* b = &work.section;
    b->pos = 0;
    b->acc = 0;
    b->nbits = 0;
    if (!jxl_bits_reserve(b, uint64_t(pic.token_count) * 8 + 4096)) return 0;
    jxl_bits_put(b, 1, 1);  // default LF dequantisation
    jxl_bits_put(b, 1, 1);  // a global tree
    write_tree(b, predictor);

    // The pixels' code: the leaf's context and the copy distances' context.
    JxlPrefixCode codes[CLUSTERS];
    for (int c = 0; c < CLUSTERS; ++c) jxl_prefix_build(pic.counts[c], JXL_MAX_ALPHABET, &codes[c]);
    jxl_bits_put(b, 1, 1);   // copies:
    jxl_bits_put(b, 2, 3);   // their length tokens start at
    jxl_bits_put(b, 15, COPY_MIN_SYMBOL - 8);
    jxl_bits_put(b, 2, 0);   // the shortest copies 3 values
    write_uint_config(b, LENGTH_MSB);  // copy lengths
    jxl_bits_put(b, 1, 1);   // simple context map:
    jxl_bits_put(b, 2, 1);   // one bit each,
    jxl_bits_put(b, 1, CLUSTER_LITERAL);
    jxl_bits_put(b, 1, CLUSTER_DISTANCE);
    jxl_bits_put(b, 1, 1);  // prefix codes
    for (int c = 0; c < CLUSTERS; ++c) write_uint_config(b);
    for (int c = 0; c < CLUSTERS; ++c) jxl_prefix_write_size(b, codes[c]);
    for (int c = 0; c < CLUSTERS; ++c) jxl_prefix_write(b, codes[c]);

    jxl_bits_put(b, 1, 1);  // the image uses the global tree
    jxl_bits_put(b, 1, 1);  // default weighted predictor
    if (pic.colours) {
        jxl_bits_put(b, 2, 1);  // one transform:
        jxl_bits_put(b, 2, 1);  // a palette
        jxl_bits_put(b, 2, 0);  // from channel 0
        jxl_bits_put(b, 3, 0);
        jxl_bits_put(b, 2, 1);  // over 3 channels
        if (pic.colours < 256) {
            jxl_bits_put(b, 2, 0);
            jxl_bits_put(b, 8, pic.colours);
        } else {
            jxl_bits_put(b, 2, 1);
            jxl_bits_put(b, 10, pic.colours - 256);
        }
        jxl_bits_put(b, 2, 0);  // no delta entries
        jxl_bits_put(b, 4, 0);
    } else {
        jxl_bits_put(b, 2, 0);  // no transforms
    }
    for (uint32_t i = 0; i < pic.token_count; ++i) {
        const Token& t = work.tokens[i];
        const JxlPrefixCode& code = codes[t.cluster];
        uint32_t len = code.length[t.symbol];

        jxl_bits_put(b, len + t.nbits, code.code[t.symbol] | uint64_t(t.bits) << len);
    }
    jxl_bits_pad_to_byte(b);
    return 1;
}

int assemble(ByteBuffer* out) {
    unsigned char head[64];
    JxlBits h;
    h.data = head;
    h.capacity = sizeof head;
    write_image_header(&h);
    write_frame_header(&h, work.section.pos);
    size_t total = size_t(h.pos) + work.section.pos;
    void* block = plat_malloc(total);
    if (!block) return 0;
    out->data = static_cast<unsigned char*>(block);
    std::memcpy(out->data, head, h.pos);
    std::memcpy(out->data + h.pos, work.section.data, work.section.pos);
    out->length = out->capacity = static_cast<uint32_t>(total);
    return 1;
}

int encode(const unsigned char* rgb, uint32_t src_w, uint32_t src_h, ByteBuffer* out) {
    const uint32_t w = pic.width, h = pic.height;
    const size_t n = size_t(w) * h;
    if (!grow(&work.cols, &work.cols_size, w) || !grow(&work.index, &work.index_size, n) ||
        !grow(&work.row_index, &work.row_index_size, src_w))
        return 0;
    sixel_scale_columns(work.cols, 0, int(w), int(src_w), int(w));
    std::memset(pic.counts, 0, sizeof pic.counts);
    pic.token_count = 0;
    if (map_indices(rgb, src_w, src_h)) {
        const uint32_t k = pic.colours;
        if (!grow(&work.tokens, &work.tokens_size, n + 3 * k)) return 0;
        for (int c = 0; c < 3; ++c)
            for (uint32_t i = 0; i < k; ++i) emit(CLUSTER_LITERAL, 0, ((pic.palette[i] >> (16 - 8 * c)) & 255) * 2);
        tokenize_channel(work.index, uint32_t(n), w, w > k ? w : k, 2);
        if (!write_section(PREDICT_ZERO)) return 0;
    } else {
        pic.colours = 0;
        if (!grow(&work.rgb, &work.rgb_size, n * 3) || !grow(&work.values, &work.values_size, n * 3) ||
            !grow(&work.tokens, &work.tokens_size, n * 3))
            return 0;
        sixel_scale(rgb, int(src_w), int(src_h), int(w), int(h), work.rgb);
        predict_channels();
        for (int c = 0; c < 3; ++c) tokenize_channel(work.values + size_t(c) * n, uint32_t(n), w, w, 1);
        if (!write_section(PREDICT_GRADIENT)) return 0;
    }
    return assemble(out);
}

}  // namespace

int jxl_encode_scaled(const unsigned char* rgb, int width, int height, int out_width, int out_height,
                      ByteBuffer* out) {
    if (!out) return 0;
    *out = ByteBuffer{};
    if (!rgb || width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0) return 0;
    if (out_width > MOST_SIDE || out_height > MOST_SIDE) return 0;
    pic.width = uint32_t(out_width);
    pic.height = uint32_t(out_height);
    pic.source_width = uint32_t(width);
    pic.source_height = uint32_t(height);
    if (!encode(rgb, uint32_t(width), uint32_t(height), out)) {
        byte_buffer_free(out);
        return 0;
    }
    return 1;
}

void jxl_free_work() {
    plat_free(work.index);
    plat_free(work.cols);
    plat_free(work.row_index);
    plat_free(work.rgb);
    plat_free(work.values);
    plat_free(work.tokens);
    plat_free(work.section.data);
    work = Work{};
}
