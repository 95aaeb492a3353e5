// SPDX-License-Identifier: GPL-2.0-or-later
// Zips made in the tests, byte by byte as the format lays them out, so that each
// kind of broken zip can be made on purpose: members stored or deflated (zlib),
// with a flag, method or size that lies where a case wants it to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipMember {
    std::string name;
    std::string data;
    uint16_t method = 8;  // 0 stored, 8 deflated; anything else is written as is (stored bytes)
    uint16_t flags = 0;
    int64_t size = -1;    // the unpacked size the headers give; -1: the real one
    int64_t crc = -1;     // the checksum the headers give; -1: the real one
};

// The whole zip file: local headers and data, the central directory, the end record.
std::string zip_make(const std::vector<ZipMember>& members, const std::string& comment = "");
