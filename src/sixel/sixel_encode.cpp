// SPDX-License-Identifier: GPL-2.0-or-later
// The sixel encoder: one RGB picture becomes one DEC sixel picture that the
// caller's terminal draws as it is. Colours go to registers 16 to 255 through a
// table kept for the whole run, so a colour keeps its register from frame to
// frame; every picture still defines each register it uses before its pixels.
//
// The play loop encodes up to 60 frames a second, so the work is done per run of
// equal pixels, never per pixel. Data layout and passes:
// - Mapping pass, row by row in raster order. A row becomes a list of runs, each
//   an end column and the colour's position in the picture's colour list. A row
//   equal to the one above shares that row's list. A frame being scaled is
//   sampled one row at a time into a small buffer as it is mapped, and a source
//   row that is sampled twice (the scaler doubles rows) is mapped once.
//   Run ends are found 8 bytes at a time; a run's colour is looked up once in a
//   small hash of the picture's colours, and a colour new to the picture once in
//   the register table's own hash.
// - Band pass, six rows at a time. The band's distinct rows are layers, each with
//   the bit mask of the rows it stands for. Walking the layers' run lists together
//   cuts the band into segments in which every row's colour is constant, so each
//   colour's sixel character is constant over a segment. Each colour present keeps
//   a pending run of its character and appends finished runs (character, length)
//   to a list of its own; the columns before its first pixel become a "?" run and
//   nothing is kept after its last column.
// - Emission, per band: the runs give the band's exact byte count, so space is
//   reserved once per band; the colours present are then walked in list order
//   through a 256-bit presence set and their runs written with precomputed texts.
// Working arrays live on between pictures and only grow, so a frame allocates
// nothing but its output block, scaled or not.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "sixel/sixel.h"
#include "sixel/sixel_internal.h"

static_assert(std::endian::native == std::endian::little,
              "the run search reads the lowest-addressed differing byte from the low end of a word");

namespace {

constexpr int TABLE_SLOTS = 240;
constexpr int FIRST_REGISTER = 16;
constexpr uint32_t FIRST_BLOCK = 16384;
// Doubling from 16 KiB in 32 bits ends here; a picture needing more cannot be held.
constexpr uint64_t LARGEST_BLOCK = 0x80000000u;
// Run starts and columns are 32-bit; larger pictures are refused.
constexpr uint64_t MOST_PIXELS = 0x7FFFFFFFu;

// ---- Texts ----------------------------------------------------------------

struct Text {
    char s[8];
    uint8_t n;
};

constexpr Text make_text(char lead, unsigned value) {
    Text t{};
    t.s[0] = lead;
    char digits[8]{};
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i) t.s[1 + i] = digits[n - 1 - i];
    t.n = static_cast<uint8_t>(n + 1);
    return t;
}

struct RepeatTexts {
    Text t[1000];
    constexpr RepeatTexts() : t{} {
        for (unsigned i = 4; i < 1000; ++i) t[i] = make_text('!', i);
    }
};
struct RegisterTexts {
    Text t[256];
    constexpr RegisterTexts() : t{} {
        for (unsigned i = 0; i < 256; ++i) t[i] = make_text('#', i);
    }
};
struct Percents {
    uint8_t p[256];
    constexpr Percents() : p{} {
        for (unsigned v = 0; v < 256; ++v) p[v] = static_cast<uint8_t>((v * 100 + 127) / 255);
    }
};
constexpr RepeatTexts REPEAT;      // "!N" for runs of 4 to 999
constexpr RegisterTexts REGISTER;  // "#R"
constexpr Percents PERCENT;        // colour component as a sixel percentage

unsigned char* put_uint(unsigned char* p, uint32_t v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = static_cast<unsigned char>(digits[--n]);
    return p;
}

uint32_t digit_count(uint32_t v) {
    uint32_t n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

// Bytes that a run of len equal characters takes.
uint32_t run_bytes(uint32_t len) {
    if (len < 4) return len;
    if (len < 1000) return REPEAT.t[len].n + 1u;
    return digit_count(len) + 2;
}

unsigned char* put_run(unsigned char* p, unsigned char ch, uint32_t len) {
    if (len < 4) {
        p[0] = ch;
        if (len > 1) p[1] = ch;
        if (len > 2) p[2] = ch;
        return p + len;
    }
    if (len < 1000) {
        // Copies 4 bytes of a text of 2 to 4; the spare byte is overwritten by the
        // character, or lands on what the band still writes (at least its "-").
        std::memcpy(p, REPEAT.t[len].s, 4);
        p += REPEAT.t[len].n;
    } else {
        *p++ = '!';
        p = put_uint(p, len);
    }
    *p++ = ch;
    return p;
}

// ---- Output block -----------------------------------------------------------

// Makes room for extra more bytes by the growth rule and returns where they go, or
// nullptr when the block cannot grow.
unsigned char* buffer_reserve(ByteBuffer* out, uint64_t extra) {
    uint64_t need = uint64_t{out->length} + extra;
    if (need > out->capacity) {
        if (need > LARGEST_BLOCK) return nullptr;
        uint64_t cap = out->capacity ? out->capacity : FIRST_BLOCK;
        while (cap < need) cap *= 2;
        void* block = plat_realloc(out->data, static_cast<size_t>(cap));
        if (!block) return nullptr;
        out->data = static_cast<unsigned char*>(block);
        out->capacity = static_cast<uint32_t>(cap);
    }
    return out->data + out->length;
}

// ---- Colour-register table (lives for the whole run) ------------------------

constexpr int TABLE_HASH_BITS = 9;
uint32_t table_key[TABLE_SLOTS];
int table_count = 0;
uint16_t table_hash[1u << TABLE_HASH_BITS];  // slot + 1; 0 is empty

uint32_t hash_of(uint32_t key, int bits) {
    // Fibonacci hashing: the top bits of the product mix every bit of the key.
    return (key * 0x9E3779B1u) >> (32 - bits);
}

int table_find(uint32_t key) {
    constexpr uint32_t mask = (1u << TABLE_HASH_BITS) - 1;
    for (uint32_t h = hash_of(key, TABLE_HASH_BITS);; h = (h + 1) & mask) {
        uint16_t e = table_hash[h];
        if (!e) return -1;
        if (table_key[e - 1] == key) return e - 1;
    }
}

void table_put(int slot, uint32_t key) {
    constexpr uint32_t mask = (1u << TABLE_HASH_BITS) - 1;
    table_key[slot] = key;
    uint32_t h = hash_of(key, TABLE_HASH_BITS);
    while (table_hash[h]) h = (h + 1) & mask;
    table_hash[h] = static_cast<uint16_t>(slot + 1);
}

// ---- The picture's colours ----------------------------------------------------

constexpr int PICTURE_HASH_BITS = 10;
uint32_t list_key[TABLE_SLOTS];
uint8_t list_register[TABLE_SLOTS];
int list_count = 0;
// key | (list position + 1) << 24; 0 is empty. Colours past the 240th are kept
// too (as position 0) while the hash is at most half full.
uint32_t picture_hash[1u << PICTURE_HASH_BITS];
int picture_hash_count = 0;

// After the table starts over inside a picture, the registers that the picture's
// earlier colours hold are still theirs: the slot of such a register goes back to
// its colour when the count reaches it, so no two colours of a picture share one.
bool held_any = false;
uint64_t held[4];
uint32_t held_key[256];

bool held_test(int reg) { return held_any && ((held[reg >> 6] >> (reg & 63)) & 1u); }

void table_start_over() {
    table_count = 0;
    std::memset(table_hash, 0, sizeof table_hash);
    for (int i = 0; i < list_count; ++i) {
        int reg = list_register[i];
        held[reg >> 6] |= uint64_t{1} << (reg & 63);
        held_key[reg] = list_key[i];
        held_any = true;
    }
}

int table_register(uint32_t key) {
    int slot = table_find(key);
    if (slot >= 0) return slot + FIRST_REGISTER;
    if (table_count == TABLE_SLOTS) table_start_over();
    // The table holds only colours of this picture now, fewer than 240, so a free
    // slot is always left after the held ones.
    while (held_test(table_count + FIRST_REGISTER)) {
        table_put(table_count, held_key[table_count + FIRST_REGISTER]);
        ++table_count;
    }
    slot = table_count++;
    table_put(slot, key);
    return slot + FIRST_REGISTER;
}

void picture_begin() {
    list_count = 0;
    std::memset(picture_hash, 0, sizeof picture_hash);
    picture_hash_count = 0;
    if (held_any) std::memset(held, 0, sizeof held);
    held_any = false;
}

int colour_position(uint32_t key) {
    constexpr uint32_t mask = (1u << PICTURE_HASH_BITS) - 1;
    uint32_t h = hash_of(key, PICTURE_HASH_BITS);
    for (uint32_t e; (e = picture_hash[h]) != 0; h = (h + 1) & mask)
        if ((e & 0xFFFFFFu) == key) return static_cast<int>(e >> 24) - 1;
    if (list_count == TABLE_SLOTS) {
        if (picture_hash_count < (1 << (PICTURE_HASH_BITS - 1))) {
            picture_hash[h] = key | 1u << 24;
            ++picture_hash_count;
        }
        return 0;
    }
    // The register first: a restart holds the registers of the list as it stands.
    uint8_t reg = static_cast<uint8_t>(table_register(key));
    int pos = list_count++;
    list_key[pos] = key;
    list_register[pos] = reg;
    picture_hash[h] = key | static_cast<uint32_t>(pos + 1) << 24;
    ++picture_hash_count;
    return pos;
}

// ---- Working arrays -----------------------------------------------------------

struct Work {
    uint32_t* run_end = nullptr;   // column after the run
    uint8_t* run_colour = nullptr; // list position
    size_t runs = 0;
    uint32_t* row_first = nullptr; // each row's first run
    size_t rows = 0;
    uint32_t* seg_len = nullptr;   // a band's character runs, chained per colour
    uint32_t* seg_next = nullptr;
    uint8_t* seg_char = nullptr;
    size_t segs = 0;
    uint32_t* cols = nullptr;      // sampled columns' source offsets
    size_t col_count = 0;
    unsigned char* row = nullptr;  // one sampled row, and a byte of slack
    size_t row_bytes = 0;
};
Work work;

// need is counted in 64 bits: where size_t has 32, a picture below the pixel
// limit can still need more bytes than it counts, and a wrapped size would make
// the block smaller than the array it is meant to hold.
template <typename T>
bool grow(T** array, size_t have, uint64_t need) {
    if (need <= have) return true;
    if (need > SIZE_MAX / sizeof(T)) return false;
    void* block = plat_realloc(*array, static_cast<size_t>(need) * sizeof(T));
    if (!block) return false;
    *array = static_cast<T*>(block);
    return true;
}

// A size recorded only once every array of that size has grown to it; grow
// refuses counts whose bytes size_t cannot hold, so they fit here.
void work_record(size_t* have, uint64_t need) {
    if (need > *have) *have = static_cast<size_t>(need);
}

bool work_reserve(uint32_t width, uint32_t height) {
    uint64_t runs = uint64_t{width} * height;
    uint64_t rows = height;
    // A colour's characters change only where some row's colour changes, and
    // each such place touches two colours; every colour adds its first run.
    uint64_t segs = uint64_t{width} * 12 + TABLE_SLOTS + 16;
    if (!grow(&work.run_end, work.runs, runs) || !grow(&work.run_colour, work.runs, runs)) return false;
    work_record(&work.runs, runs);
    if (!grow(&work.row_first, work.rows, rows)) return false;
    work_record(&work.rows, rows);
    if (!grow(&work.seg_len, work.segs, segs) || !grow(&work.seg_next, work.segs, segs) ||
        !grow(&work.seg_char, work.segs, segs))
        return false;
    work_record(&work.segs, segs);
    return true;
}

bool work_reserve_sampling(uint32_t width) {
    uint64_t row_bytes = uint64_t{width} * 3 + 1;
    if (!grow(&work.cols, work.col_count, width)) return false;
    work_record(&work.col_count, width);
    if (!grow(&work.row, work.row_bytes, row_bytes)) return false;
    work_record(&work.row_bytes, row_bytes);
    return true;
}

// ---- Mapping pass -------------------------------------------------------------

// The column after the run of equal pixels that starts at column x.
uint32_t run_end_at(const unsigned char* row, uint32_t x, uint32_t width) {
    // Byte o differs from byte o + 3 exactly when pixel o / 3 differs from the
    // next pixel in that component.
    size_t o = size_t{x} * 3;
    const size_t last = size_t{width} * 3 - 3;  // bytes below this have a partner in the row
    while (o + 8 <= last) {
        uint64_t a, b;
        std::memcpy(&a, row + o, 8);
        std::memcpy(&b, row + o + 3, 8);
        // The lowest nonzero byte of the difference is the first differing byte.
        if (uint64_t d = a ^ b) return static_cast<uint32_t>((o + (std::countr_zero(d) >> 3)) / 3 + 1);
        o += 8;
    }
    for (; o < last; ++o)
        if (row[o] != row[o + 3]) return static_cast<uint32_t>(o / 3 + 1);
    return width;
}

// Where the mapping pass takes its rows: the picture itself, or a source picture
// sampled to the picture's size one row at a time.
struct Rows {
    const unsigned char* rgb;
    uint32_t src_w, src_h;  // the source's size when sampled
    bool sampled;
};

void map_row(const unsigned char* row, uint32_t width, uint32_t* runs) {
    int last_colour = -1;
    for (uint32_t x = 0; x < width;) {
        const unsigned char* p = row + size_t{x} * 3;
        uint32_t key = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        uint32_t end = run_end_at(row, x, width);
        int colour = colour_position(key);
        if (colour == last_colour) {
            work.run_end[*runs - 1] = end;
        } else {
            work.run_end[*runs] = end;
            work.run_colour[*runs] = static_cast<uint8_t>(colour);
            ++*runs;
            last_colour = colour;
        }
        x = end;
    }
}

void map_rows(const Rows& rows, uint32_t width, uint32_t height) {
    if (width == 0) return;  // no runs; the bands are empty
    uint32_t runs = 0;
    const size_t row_bytes = size_t{rows.sampled ? rows.src_w : width} * 3;
    const unsigned char* above = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        // A source row sampled again, or equal to the one above, shares its runs.
        const unsigned char* row =
            rows.rgb + (rows.sampled ? size_t(uint64_t{y} * rows.src_h / height) : size_t{y}) * row_bytes;
        if (above && (row == above || std::memcmp(row, above, row_bytes) == 0)) {
            work.row_first[y] = work.row_first[y - 1];
            continue;
        }
        above = row;
        work.row_first[y] = runs;
        if (rows.sampled) {
            bool slack = row + row_bytes < rows.rgb + size_t{rows.src_h} * row_bytes;
            sixel_scale_row(row, work.cols, int(width), work.row, slack);
            row = work.row;
        }
        map_row(row, width, &runs);
    }
}

// ---- Band pass ----------------------------------------------------------------

// One colour's characters in the current band.
struct ColourRow {
    uint32_t start;       // where its current character began
    uint32_t head, tail;  // its finished runs
    uint32_t bytes;       // what the finished runs take
    uint8_t bits;         // its current six-row pattern; 0 where it is absent
    uint8_t next;         // the pattern after the column being handled
    bool queued;          // waiting in the list of colours that change there
};
ColourRow colour_row[TABLE_SLOTS];
uint64_t present[4];
uint32_t seg_count = 0;

void add_run(ColourRow& r, unsigned char ch, uint32_t len) {
    uint32_t n = seg_count++;
    work.seg_len[n] = len;
    work.seg_char[n] = ch;
    if (r.head == UINT32_MAX) r.head = n;
    else work.seg_next[r.tail] = n;
    r.tail = n;
    r.bytes += run_bytes(len);
}

// The colour's row for this band, begun (absent so far) on first use.
ColourRow& colour_in_band(int c) {
    ColourRow& r = colour_row[c];
    uint64_t bit = uint64_t{1} << (c & 63);
    if (!(present[c >> 6] & bit)) {
        present[c >> 6] |= bit;
        r = ColourRow{0, UINT32_MAX, UINT32_MAX, 0, 0, 0, false};
    }
    return r;
}

struct Layer {
    uint32_t run;   // current run
    uint32_t end;   // its end column
    uint8_t colour; // its colour
    uint8_t rows;   // the band's rows that this layer stands for
};

// A colour's character changes only where one of the layers changes colour, so
// the sweep goes from one such column to the next and touches only the colours
// that a layer leaves or enters there. A colour's absence is the character "?".
void sweep_band(uint32_t top, uint32_t rows, uint32_t width) {
    Layer layer[6]{};  // zeroed: 32-bit gcc cannot see that rows > 0 fills layer[0]
    int layers = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t y = top + r;
        if (r > 0 && work.row_first[y] == work.row_first[y - 1]) {
            layer[layers - 1].rows = static_cast<uint8_t>(layer[layers - 1].rows | 1u << r);
            continue;
        }
        uint32_t first = work.row_first[y];
        layer[layers++] = Layer{first, work.run_end[first], work.run_colour[first], static_cast<uint8_t>(1u << r)};
    }
    for (int i = 0; i < layers; ++i) {
        ColourRow& r = colour_in_band(layer[i].colour);
        r.bits = static_cast<uint8_t>(r.bits | layer[i].rows);
        r.next = r.bits;
    }
    uint32_t b = layer[0].end;
    for (int i = 1; i < layers; ++i) b = layer[i].end < b ? layer[i].end : b;
    while (b < width) {
        int changed[12];
        int n = 0;
        uint32_t next_b = UINT32_MAX;
        for (int i = 0; i < layers; ++i) {
            Layer& l = layer[i];
            if (l.end != b) {
                next_b = l.end < next_b ? l.end : next_b;
                continue;
            }
            ColourRow& left = colour_row[l.colour];
            if (!left.queued) left.queued = true, changed[n++] = l.colour;
            left.next = static_cast<uint8_t>(left.next & ~l.rows);
            uint32_t next = ++l.run;
            l.end = work.run_end[next];
            l.colour = work.run_colour[next];
            ColourRow& entered = colour_in_band(l.colour);
            if (!entered.queued) entered.queued = true, changed[n++] = l.colour;
            entered.next = static_cast<uint8_t>(entered.next | l.rows);
            next_b = l.end < next_b ? l.end : next_b;
        }
        for (int i = 0; i < n; ++i) {
            ColourRow& r = colour_row[changed[i]];
            r.queued = false;
            if (r.next == r.bits) continue;
            add_run(r, static_cast<unsigned char>(63 + r.bits), b - r.start);
            r.start = b;
            r.bits = r.next;
        }
        b = next_b;
    }
    // Runs that reach the right edge; a colour absent there ends at its last column.
    for (int w = 0; w < 4; ++w) {
        for (uint64_t set = present[w]; set; set &= set - 1) {
            ColourRow& r = colour_row[w * 64 + std::countr_zero(set)];
            if (r.bits) add_run(r, static_cast<unsigned char>(63 + r.bits), width - r.start);
        }
    }
}

// Writes the band swept last; the colours follow the list order.
bool emit_band(ByteBuffer* out) {
    uint64_t size = 1;  // "-"
    int colours = 0;
    for (int w = 0; w < 4; ++w) {
        for (uint64_t set = present[w]; set; set &= set - 1) {
            int c = w * 64 + std::countr_zero(set);
            size += REGISTER.t[list_register[c]].n + uint64_t{colour_row[c].bytes};
            ++colours;
        }
    }
    if (colours > 1) size += colours - 1;  // "$" between colours
    unsigned char* p = buffer_reserve(out, size);
    if (!p) return false;
    bool first = true;
    for (int w = 0; w < 4; ++w) {
        for (uint64_t set = present[w]; set; set &= set - 1) {
            int c = w * 64 + std::countr_zero(set);
            const ColourRow& r = colour_row[c];
            if (!first) *p++ = '$';
            first = false;
            // "#R" is 3 or 4 bytes; a spare byte is overwritten by the first character.
            std::memcpy(p, REGISTER.t[list_register[c]].s, 4);
            p += REGISTER.t[list_register[c]].n;
            for (uint32_t s = r.head;; s = work.seg_next[s]) {
                p = put_run(p, work.seg_char[s], work.seg_len[s]);
                if (s == r.tail) break;
            }
        }
    }
    *p++ = '-';
    out->length = static_cast<uint32_t>(p - out->data);
    return true;
}

bool encode_bands(ByteBuffer* out, uint32_t width, uint32_t height) {
    for (uint32_t top = 0; top < height; top += 6) {
        uint32_t rows = height - top < 6 ? height - top : 6;
        std::memset(present, 0, sizeof present);
        seg_count = 0;
        if (width > 0) sweep_band(top, rows, width);
        if (!emit_band(out)) return false;
    }
    return true;
}

// ---- Header and colour definitions ----------------------------------------------

bool emit_head(ByteBuffer* out, uint32_t width, uint32_t height) {
    unsigned char text[40 + TABLE_SLOTS * 20];
    unsigned char* p = text;
    static const char intro[] = "\x1bP0;1;0q\"1;1;";
    std::memcpy(p, intro, sizeof intro - 1);
    p += sizeof intro - 1;
    p = put_uint(p, width);
    *p++ = ';';
    p = put_uint(p, height);
    for (int i = 0; i < list_count; ++i) {
        uint32_t key = list_key[i];
        *p++ = '#';
        p = put_uint(p, list_register[i]);
        *p++ = ';';
        *p++ = '2';
        *p++ = ';';
        p = put_uint(p, PERCENT.p[key >> 16]);
        *p++ = ';';
        p = put_uint(p, PERCENT.p[(key >> 8) & 0xFF]);
        *p++ = ';';
        p = put_uint(p, PERCENT.p[key & 0xFF]);
    }
    size_t n = static_cast<size_t>(p - text);
    unsigned char* dst = buffer_reserve(out, n);
    if (!dst) return false;
    std::memcpy(dst, text, n);
    out->length += static_cast<uint32_t>(n);
    return true;
}

bool emit_end(ByteBuffer* out) {
    unsigned char* p = buffer_reserve(out, 2);
    if (!p) return false;
    p[0] = 0x1B;
    p[1] = '\\';
    out->length += 2;
    return true;
}

}  // namespace

void byte_buffer_free(ByteBuffer* buffer) {
    if (!buffer) return;
    plat_free(buffer->data);
    *buffer = ByteBuffer{};
}

int byte_buffer_append(ByteBuffer* buffer, const void* data, size_t length) {
    if (!buffer) return 0;
    if (length == 0) return 1;
    unsigned char* dst = buffer_reserve(buffer, length);
    if (!dst) return 0;
    std::memcpy(dst, data, length);
    buffer->length += static_cast<uint32_t>(length);
    return 1;
}

namespace {

// Adds the picture after the kept bytes of *out; on failure *out is cut back to
// them, or freed when it kept none.
int encode(const Rows& rows, uint32_t width, uint32_t height, ByteBuffer* out) {
    const uint32_t kept = out->length;
    picture_begin();
    map_rows(rows, width, height);
    if (!emit_head(out, width, height) || !encode_bands(out, width, height) || !emit_end(out)) {
        if (kept) out->length = kept;
        else byte_buffer_free(out);
        return 0;
    }
    return 1;
}

}  // namespace

int sixel_add(const unsigned char* rgb, int width, int height, ByteBuffer* out) {
    if (!out || width < 0 || height < 0) return 0;
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels > MOST_PIXELS || (pixels > 0 && !rgb)) return 0;
    uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    if (!work_reserve(w, h)) return 0;
    return encode(Rows{rgb, 0, 0, false}, w, h, out);
}

int sixel_append_part(const unsigned char* rgb, int width, int height, ByteBuffer* out) {
    if (!out || width <= 0 || height <= 0) return 0;
    if (!sixel_add(rgb, width, height, out)) return 0;
    // The last band's "-" goes: it would move the terminal's sixel cursor a band
    // down, and a terminal scrolls when that band would not fit on its screen.
    out->data[out->length - 3] = 0x1B;
    out->data[out->length - 2] = '\\';
    --out->length;
    return 1;
}

int sixel_add_sampled(const unsigned char* rgb, int src_w, int src_h, int dst_w, int dst_h, ByteBuffer* out) {
    if (!out || dst_w < 0 || dst_h < 0) return 0;
    uint64_t pixels = uint64_t(dst_w) * uint64_t(dst_h);
    // Nothing to sample from: a picture cannot be made.
    if (pixels > MOST_PIXELS || (pixels > 0 && (src_w <= 0 || src_h <= 0 || !rgb))) return 0;
    uint32_t w = static_cast<uint32_t>(dst_w), h = static_cast<uint32_t>(dst_h);
    if (!work_reserve(w, h) || !work_reserve_sampling(w)) return 0;
    if (pixels > 0) sixel_scale_columns(work.cols, 0, dst_w, src_w, dst_w);
    return encode(Rows{rgb, uint32_t(src_w), uint32_t(src_h), true}, w, h, out);
}

int sixel_encode(const unsigned char* rgb, int width, int height, ByteBuffer* out) {
    if (!out) return 0;
    *out = ByteBuffer{};
    return sixel_add(rgb, width, height, out);
}

void sixel_reset_registers() {
    table_count = 0;
    std::memset(table_hash, 0, sizeof table_hash);
}

void sixel_free_work() {
    plat_free(work.run_end);
    plat_free(work.run_colour);
    plat_free(work.row_first);
    plat_free(work.seg_len);
    plat_free(work.seg_next);
    plat_free(work.seg_char);
    plat_free(work.cols);
    plat_free(work.row);
    work = Work{};
}
