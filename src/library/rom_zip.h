// SPDX-License-Identifier: GPL-2.0-or-later
// Zipped games: a zip in roms that holds a .nes is a game of the catalogue. This
// module reads a zip's directory (our own reading, every offset checked, since a
// sysop's downloads are outside input), picks the .nes to play, and unpacks it
// into memory with zlib's inflate.
#pragma once

#include <cstddef>
#include <cstdint>

// A game over this size unpacked is refused: no NES game comes near it.
inline constexpr uint32_t ROM_ZIP_MAX_SIZE = 8u * 1024 * 1024;

enum RomZipStatus : int {
    ROM_ZIP_OK = 0,
    ROM_ZIP_BROKEN,     // not a zip we can read: no directory, offsets outside the file, an unknown method
    ROM_ZIP_ENCRYPTED,  // the game inside is encrypted
    ROM_ZIP_TOO_BIG,    // the game inside is over ROM_ZIP_MAX_SIZE unpacked
    ROM_ZIP_EMPTY,      // no .nes inside, or an empty one
};

// The member a zip's game is, as its directory gives it.
struct RomZipMember {
    char name[260];
    uint32_t local_offset;  // of its local header
    uint32_t packed_size;
    uint32_t size;
    uint32_t crc;
    uint16_t method;  // 0 stored, 8 deflated
};

// Why a zip is not listed, for the run log: "broken", "encrypted", ...
const char* rom_zip_status_text(int status);

// Finds the game in a zip whose last tail_size bytes (at most the whole file of
// file_size bytes) are tail: the first .nes by name. ROM_ZIP_OK with *member
// filled, or why not; ROM_ZIP_BROKEN also when the directory lies before the
// tail (the caller then reads more: rom_zip_directory_offset says where).
int rom_zip_pick(const unsigned char* tail, size_t tail_size, uint64_t file_size, RomZipMember* member);
// Where the directory begins according to the tail's end record, or -1 without one.
int64_t rom_zip_directory_offset(const unsigned char* tail, size_t tail_size, uint64_t file_size);

// Reads the zip at path for the catalogue: ROM_ZIP_OK with *member filled, or why not.
int rom_zip_inspect(const char* path, RomZipMember* member);

// Unpacks the zip's game: its bytes in a block the caller frees with plat_free,
// their count in *size, and the member's name in member_name (cut to its size).
// nullptr when the zip cannot be read, the data does not inflate to the size
// and checksum its directory gives, or memory runs out; *size untouched.
unsigned char* rom_zip_read(const char* path, size_t* size, char* member_name, size_t name_size);
