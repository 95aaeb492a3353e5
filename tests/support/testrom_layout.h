// SPDX-License-Identifier: GPL-2.0-or-later
// What the test ROM (tools/testrom/testrom.s, built as build/testrom/Tolvane_Test.nes)
// shows and plays, for tests that check its picture and sound, and where the
// tests find it and the real core they drive it with.
//
// The picture is 256x240 NES pixels: a background and eight 48x48 blocks, one
// per button of the first joypad (port 0), all in one colour while the button is
// up and lit in a colour of the button's own while it is held; and under each a
// 16x16 block for the same button of the second joypad (port 1), in the same
// colours. The colours are the core's: each core has its own palette, so tests
// learn them from the core's frames. A core may crop the overscan, the same
// number of lines at top and bottom.
#pragma once

#include <string>

namespace testrom {

struct Block {
    const char* name;
    unsigned button;  // libretro joypad button id: bit `button` of the mask
    unsigned x, y;    // top left corner, NES pixels
};

inline constexpr unsigned frame_width = 256;
inline constexpr unsigned frame_height = 240;
inline constexpr unsigned block_size = 48;

// The first joypad's. Background NES colour $0F, blocks up $00; held: Up $16,
// Down $2A, Left $12, Right $28, Select $14, Start $2C, B $27, A $30.
inline constexpr Block blocks[8] = {
    {"Up", 4, 8, 64},   {"Down", 5, 72, 64},    {"Left", 6, 136, 64}, {"Right", 7, 200, 64},
    {"Select", 2, 8, 144}, {"Start", 3, 72, 144}, {"B", 0, 136, 144},  {"A", 8, 200, 144},
};

// The second joypad's, each centred 8 pixels below the first joypad's block of
// the same button and lit in its colour.
inline constexpr unsigned pad2_block_size = 16;
inline constexpr Block pad2_blocks[8] = {
    {"P2 Up", 4, 24, 120},     {"P2 Down", 5, 88, 120},   {"P2 Left", 6, 152, 120}, {"P2 Right", 7, 216, 120},
    {"P2 Select", 2, 24, 200}, {"P2 Start", 3, 88, 200}, {"P2 B", 0, 152, 200},    {"P2 A", 8, 216, 200},
};

// Each joypad's blocks, by port.
struct Pad {
    const Block* blocks;  // eight, in the order above
    unsigned block_size;
};
inline constexpr unsigned pad_count = 2;
inline constexpr Pad pads[pad_count] = {{blocks, block_size}, {pad2_blocks, pad2_block_size}};

// Both pulse channels play one steady square wave of 1789773 / (16 * 254) Hz, an
// octave higher, 1789773 / (16 * 127) Hz, in frames that find the first joypad's
// A held.
inline constexpr double tone_hz = 440.4;
inline constexpr double tone_a_hz = 880.8;
// Battery RAM $6000..$6003 (bytes 0 to 3 of the core's save RAM): frames counted,
// 32-bit little-endian, one more at every vertical blank.
inline constexpr unsigned frame_counter_offset = 0;
inline constexpr unsigned battery_ram_size = 8192;

// The block that NES pixel (x, y) lies in, with its joypad's port in *port when
// port is not null; nullptr (*port untouched) for the background.
inline const Block* block_at(unsigned x, unsigned y, unsigned* port = nullptr) {
    for (unsigned p = 0; p < pad_count; ++p)
        for (const Block* b = pads[p].blocks; b != pads[p].blocks + 8; ++b)
            if (x >= b->x && x < b->x + pads[p].block_size && y >= b->y && y < b->y + pads[p].block_size) {
                if (port) *port = p;
                return b;
            }
    return nullptr;
}

// While one lives, the leak checker of a sanitizer build ignores what this thread
// allocates: the real core keeps some memory for good after retro_deinit, which
// is its own affair, not a leak of ours. Nothing happens in a plain build.
class CoreLeaksIgnored {
public:
    CoreLeaksIgnored();
    ~CoreLeaksIgnored();
    CoreLeaksIgnored(const CoreLeaksIgnored&) = delete;
    CoreLeaksIgnored& operator=(const CoreLeaksIgnored&) = delete;
};

// build/testrom/Tolvane_Test.nes, and build/cores/<name>_libretro.so for each
// real core the tests drive.
std::string rom_path();
std::string real_core_path(const std::string& name);
inline const char* const real_cores[] = {"nestopia", "fceumm"};
// Empty when the ROM and the core are there; otherwise what is missing. Under CI a
// missing file is a failure, never a reason to skip.
std::string missing_fixture(const std::string& core);

}  // namespace testrom
