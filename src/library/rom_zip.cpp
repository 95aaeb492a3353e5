// SPDX-License-Identifier: GPL-2.0-or-later
// Zipped games. A zip ends with its "end of central directory" record (22 bytes
// and a comment of up to 65535), which says where the central directory is: one
// header per member with its name, sizes, checksum, method and the offset of its
// local header, behind which its data lies. Only one-disk zips without the 64-bit
// extension are read, which is every zip a NES game comes in. Every length and
// offset is checked against the bytes actually there before it is used.
#include "library/rom_zip.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr size_t END_SIZE = 22;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t LOCAL_SIZE = 30;
constexpr size_t COMMENT_MAX = 65535;
// A first look at the end finds the record of a zip without a long comment.
constexpr size_t FIRST_TAIL = 4096;
// More directory than this is no game's zip.
constexpr uint64_t DIRECTORY_MAX = 4u * 1024 * 1024;

uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

struct EndRecord {
    uint64_t at;  // in the file
    uint32_t entries;
    uint32_t directory_size;
    uint32_t directory_offset;
};

// The last end record in the tail whose comment fits in it. 0 without one, or
// for a record of a split zip or one whose directory does not end before it.
int find_end(const unsigned char* tail, size_t tail_size, uint64_t file_size, EndRecord* end) {
    if (tail_size < END_SIZE || tail_size > file_size) return 0;
    for (size_t i = tail_size - END_SIZE + 1; i-- > 0;) {
        const unsigned char* p = tail + i;
        if (read32(p) != END_SIGNATURE || i + END_SIZE + read16(p + 20) > tail_size) continue;
        if (read16(p + 4) != 0 || read16(p + 6) != 0 || read16(p + 8) != read16(p + 10)) return 0;
        end->at = file_size - tail_size + i;
        end->entries = read16(p + 10);
        end->directory_size = read32(p + 12);
        end->directory_offset = read32(p + 16);
        return static_cast<uint64_t>(end->directory_offset) + end->directory_size <= end->at;
    }
    return 0;
}

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

bool same_letter(unsigned char a, unsigned char b) { return lower(a) == lower(b); }

bool names_nes(const char* name, size_t n) {
    if (n < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!same_letter(static_cast<unsigned char>(name[n - 4 + i]), static_cast<unsigned char>(".nes"[i])))
            return false;
    return true;
}

// The order the catalogue lists names in: ignoring ASCII case, then by bytes.
bool comes_before(const char* a, const char* b) {
    for (size_t i = 0;; ++i) {
        const int d = lower(static_cast<unsigned char>(a[i])) - lower(static_cast<unsigned char>(b[i]));
        if (d != 0) return d < 0;
        if (!a[i]) return std::strcmp(a, b) < 0;
    }
}

// Judges the picked member as the game.
int judge(const RomZipMember& m, uint16_t flags, const EndRecord& end) {
    if (flags & 1) return ROM_ZIP_ENCRYPTED;
    if (m.size == 0xFFFFFFFFu || m.packed_size == 0xFFFFFFFFu || m.local_offset == 0xFFFFFFFFu) return ROM_ZIP_BROKEN;
    if (m.method != 0 && m.method != 8) return ROM_ZIP_BROKEN;
    if (m.size > ROM_ZIP_MAX_SIZE) return ROM_ZIP_TOO_BIG;
    // Deflate adds at most a few bytes per block of data it cannot shrink.
    if (m.packed_size > ROM_ZIP_MAX_SIZE + ROM_ZIP_MAX_SIZE / 100) return ROM_ZIP_BROKEN;
    if (m.size == 0) return ROM_ZIP_EMPTY;
    if (m.method == 0 && m.packed_size != m.size) return ROM_ZIP_BROKEN;
    if (static_cast<uint64_t>(m.local_offset) + LOCAL_SIZE + m.packed_size > end.directory_offset) return ROM_ZIP_BROKEN;
    return ROM_ZIP_OK;
}

FILE* open_sized(const char* path, uint64_t* size) {
    if (!path || plat_is_directory(path)) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length < 0) {
        std::fclose(f);
        return nullptr;
    }
    *size = static_cast<uint64_t>(length);
    return f;
}

// The n bytes at offset into a new block; nullptr when they are not all there.
unsigned char* read_at(FILE* f, uint64_t offset, size_t n) {
    auto* data = static_cast<unsigned char*>(plat_malloc(n ? n : 1));
    if (!data) return nullptr;
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(data, 1, n, f) != n) {
        plat_free(data);
        return nullptr;
    }
    return data;
}

int inspect_open(FILE* f, uint64_t file_size, RomZipMember* member) {
    const uint64_t longest = END_SIZE + COMMENT_MAX;
    size_t tail_size = static_cast<size_t>(file_size < FIRST_TAIL ? file_size : FIRST_TAIL);
    unsigned char* tail = read_at(f, file_size - tail_size, tail_size);
    if (!tail) return ROM_ZIP_BROKEN;
    int64_t directory = rom_zip_directory_offset(tail, tail_size, file_size);
    if (directory < 0 && tail_size < file_size && tail_size < longest) {
        // No end record near the end: it may stand before a long comment.
        plat_free(tail);
        tail_size = static_cast<size_t>(file_size < longest ? file_size : longest);
        tail = read_at(f, file_size - tail_size, tail_size);
        if (!tail) return ROM_ZIP_BROKEN;
        directory = rom_zip_directory_offset(tail, tail_size, file_size);
    }
    if (directory >= 0 && static_cast<uint64_t>(directory) < file_size - tail_size) {
        // The directory begins before the tail: read from there to the end.
        plat_free(tail);
        if (file_size - static_cast<uint64_t>(directory) > DIRECTORY_MAX) return ROM_ZIP_BROKEN;
        tail_size = static_cast<size_t>(file_size - static_cast<uint64_t>(directory));
        tail = read_at(f, static_cast<uint64_t>(directory), tail_size);
        if (!tail) return ROM_ZIP_BROKEN;
    }
    const int status = rom_zip_pick(tail, tail_size, file_size, member);
    plat_free(tail);
    return status;
}

voidpf zip_alloc(voidpf, uInt items, uInt size) { return plat_calloc(items, size); }
void zip_free(voidpf, voidpf block) { plat_free(block); }

// Inflates packed (raw deflate, no zlib header) into exactly size bytes of out.
int inflate_all(const unsigned char* packed, uint32_t packed_size, unsigned char* out, uint32_t size) {
    z_stream z{};
    z.zalloc = zip_alloc;
    z.zfree = zip_free;
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = packed_size;
    z.next_out = out;
    z.avail_out = size;
    const int result = inflate(&z, Z_FINISH);
    const int whole = result == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    return whole;
}

}  // namespace

const char* rom_zip_status_text(int status) {
    switch (status) {
    case ROM_ZIP_OK: return "fine";
    case ROM_ZIP_ENCRYPTED: return "its game is encrypted";
    case ROM_ZIP_TOO_BIG: return "its game is over 8 MB unpacked";
    case ROM_ZIP_EMPTY: return "no .nes game in it";
    default: return "not a zip that can be read";
    }
}

int64_t rom_zip_directory_offset(const unsigned char* tail, size_t tail_size, uint64_t file_size) {
    EndRecord end;
    return find_end(tail, tail_size, file_size, &end) ? static_cast<int64_t>(end.directory_offset) : -1;
}

int rom_zip_pick(const unsigned char* tail, size_t tail_size, uint64_t file_size, RomZipMember* member) {
    EndRecord end;
    if (!find_end(tail, tail_size, file_size, &end)) return ROM_ZIP_BROKEN;
    const uint64_t tail_start = file_size - tail_size;
    if (end.directory_offset < tail_start) return ROM_ZIP_BROKEN;
    const unsigned char* p = tail + (end.directory_offset - tail_start);
    const unsigned char* directory_end = p + end.directory_size;
    int found = 0;
    uint16_t found_flags = 0;
    for (uint32_t i = 0; i < end.entries; ++i) {
        if (static_cast<size_t>(directory_end - p) < CENTRAL_SIZE || read32(p) != CENTRAL_SIGNATURE)
            return ROM_ZIP_BROKEN;
        const size_t name_length = read16(p + 28);
        const size_t header = CENTRAL_SIZE + name_length + read16(p + 30) + read16(p + 32);
        if (static_cast<size_t>(directory_end - p) < header) return ROM_ZIP_BROKEN;
        const char* name = reinterpret_cast<const char*>(p + CENTRAL_SIZE);
        if (names_nes(name, name_length)) {
            RomZipMember m{};
            const size_t kept = name_length < sizeof m.name ? name_length : sizeof m.name - 1;
            std::memcpy(m.name, name, kept);
            m.name[kept] = '\0';
            if (!found || comes_before(m.name, member->name)) {
                m.method = read16(p + 10);
                m.crc = read32(p + 16);
                m.packed_size = read32(p + 20);
                m.size = read32(p + 24);
                m.local_offset = read32(p + 42);
                *member = m;
                found_flags = read16(p + 8);
                found = 1;
            }
        }
        p += header;
    }
    return found ? judge(*member, found_flags, end) : ROM_ZIP_EMPTY;
}

int rom_zip_inspect(const char* path, RomZipMember* member) {
    uint64_t file_size = 0;
    FILE* f = open_sized(path, &file_size);
    if (!f) return ROM_ZIP_BROKEN;
    const int status = file_size < END_SIZE ? ROM_ZIP_BROKEN : inspect_open(f, file_size, member);
    std::fclose(f);
    return status;
}

unsigned char* rom_zip_read(const char* path, size_t* size, char* member_name, size_t name_size) {
    RomZipMember m;
    if (rom_zip_inspect(path, &m) != ROM_ZIP_OK) return nullptr;
    uint64_t file_size = 0;
    FILE* f = open_sized(path, &file_size);
    if (!f) return nullptr;
    unsigned char local[LOCAL_SIZE];
    unsigned char* packed = nullptr;
    unsigned char* game = nullptr;
    if (std::fseek(f, static_cast<long>(m.local_offset), SEEK_SET) == 0 && std::fread(local, 1, LOCAL_SIZE, f) == LOCAL_SIZE &&
        read32(local) == LOCAL_SIGNATURE) {
        const uint64_t data_at = static_cast<uint64_t>(m.local_offset) + LOCAL_SIZE + read16(local + 26) + read16(local + 28);
        if (data_at + m.packed_size <= file_size) packed = read_at(f, data_at, m.packed_size);
    }
    std::fclose(f);
    if (!packed) return nullptr;
    game = static_cast<unsigned char*>(plat_malloc(m.size));
    int whole = 0;
    if (game) {
        if (m.method == 0) {
            std::memcpy(game, packed, m.size);
            whole = 1;
        } else {
            whole = inflate_all(packed, m.packed_size, game, m.size);
        }
        whole = whole && crc32(0L, game, m.size) == m.crc;
    }
    plat_free(packed);
    if (!whole) {
        plat_free(game);
        return nullptr;
    }
    if (member_name && name_size) std::snprintf(member_name, name_size, "%s", m.name);
    *size = m.size;
    return game;
}
