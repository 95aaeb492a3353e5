// What the test ROM (tools/testrom/testrom.s, built as build/testrom/Tolvane_Test.nes)
// shows and plays, for tests that check its picture and sound, and where the
// tests find it and the real core they drive it with.
//
// The picture is 256x240 NES pixels: a black background and eight 48x48 blocks,
// one per joypad button, grey while the button is up and lit in the button's own
// colour while it is held. Colours are as Debian's nestopia core renders them
// (its default palette): every pixel of the frame is either the background or the
// off or on colour of the block it lies in.
#pragma once

#include <string>

namespace testrom {

struct Rgb {
    unsigned char r, g, b;
};

struct Block {
    const char* name;
    unsigned button;  // libretro joypad button id: bit `button` of the mask
    unsigned x, y;    // top left corner, NES pixels
    Rgb on;           // colour while the button is held
};

inline constexpr unsigned frame_width = 256;
inline constexpr unsigned frame_height = 240;
inline constexpr unsigned block_size = 48;
inline constexpr Rgb background{0, 0, 0};    // NES colour $0F
inline constexpr Rgb block_off{102, 102, 102};  // NES colour $00

inline constexpr Block blocks[8] = {
    {"Up", 4, 8, 64, {181, 49, 32}},         // $16
    {"Down", 5, 72, 64, {92, 228, 48}},      // $2A
    {"Left", 6, 136, 64, {66, 64, 255}},     // $12
    {"Right", 7, 200, 64, {188, 190, 0}},    // $28
    {"Select", 2, 8, 144, {160, 26, 204}},   // $14
    {"Start", 3, 72, 144, {72, 205, 222}},   // $2C
    {"B", 0, 136, 144, {234, 158, 34}},      // $27
    {"A", 8, 200, 144, {255, 255, 255}},     // $30
};

// Both pulse channels play one steady square wave of 1789773 / (16 * 254) Hz.
inline constexpr double tone_hz = 440.4;
// Battery RAM $6000..$6003 (bytes 0 to 3 of the core's save RAM): frames counted,
// 32-bit little-endian, one more at every vertical blank.
inline constexpr unsigned frame_counter_offset = 0;
inline constexpr unsigned battery_ram_size = 8192;

// The colour the ROM shows at (x, y) while the buttons in `mask` are held.
inline Rgb expected_pixel(unsigned x, unsigned y, unsigned mask) {
    for (const Block& b : blocks)
        if (x >= b.x && x < b.x + block_size && y >= b.y && y < b.y + block_size)
            return (mask >> b.button) & 1u ? b.on : block_off;
    return background;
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

// build/testrom/Tolvane_Test.nes and build/cores/nestopia_libretro.so.
std::string rom_path();
std::string real_core_path();
// Empty when both files are there; otherwise what is missing. Under CI a missing
// file is a failure, never a reason to skip.
std::string missing_fixture();

}  // namespace testrom
