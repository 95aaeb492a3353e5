// SPDX-License-Identifier: GPL-2.0-or-later
// Zips for the tests (zip_maker.h).
#include "support/zip_maker.h"

#include <zlib.h>

namespace {

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string deflate_raw(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string zip_make(const std::vector<ZipMember>& members, const std::string& comment) {
    std::string file;
    std::string directory;
    for (const ZipMember& m : members) {
        const std::string packed = m.method == 8 ? deflate_raw(m.data) : m.data;
        const uint32_t crc = m.crc >= 0 ? static_cast<uint32_t>(m.crc)
                                        : static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(m.data.data()),
                                                                      static_cast<uInt>(m.data.size())));
        const uint32_t size = m.size >= 0 ? static_cast<uint32_t>(m.size) : static_cast<uint32_t>(m.data.size());
        const uint32_t offset = static_cast<uint32_t>(file.size());
        auto common = [&](std::string& out) {
            put16(out, 20);  // version needed
            put16(out, m.flags);
            put16(out, m.method);
            put32(out, 0);  // time and date
            put32(out, crc);
            put32(out, static_cast<uint32_t>(packed.size()));
            put32(out, size);
            put16(out, static_cast<uint32_t>(m.name.size()));
            put16(out, 0);  // extra
        };
        put32(file, 0x04034b50);
        common(file);
        file += m.name + packed;
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += m.name;
    }
    const uint32_t directory_at = static_cast<uint32_t>(file.size());
    file += directory;
    put32(file, 0x06054b50);
    put16(file, 0);
    put16(file, 0);
    put16(file, static_cast<uint32_t>(members.size()));
    put16(file, static_cast<uint32_t>(members.size()));
    put32(file, static_cast<uint32_t>(directory.size()));
    put32(file, directory_at);
    put16(file, static_cast<uint32_t>(comment.size()));
    return file + comment;
}
