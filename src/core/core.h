// SPDX-License-Identifier: GPL-2.0-or-later
// The core host: loads a libretro NES core at run time, drives it a frame at a
// time, serves its callbacks, and saves and loads its state and battery RAM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/libretro.h"

// Joypads the core host answers: ports 0 and 1, the console's two controllers.
inline constexpr unsigned CORE_PORTS = 2;

struct Core {
    void* module;
    int32_t pixel_format;
    // The last frame as the core handed it (rows packed, in frame_raw_format), and
    // as packed RGB once asked for: most frames are never shown, so only those that
    // are get converted.
    unsigned char* frame_raw;
    size_t frame_raw_capacity;
    int32_t frame_raw_format;
    unsigned char* frame_pixels;
    size_t frame_pixels_capacity;
    int frame_converted;     // frame_pixels holds frame_raw
    uint32_t frame_changes;  // frames that differed from the one before
    uint32_t frame_width;
    uint32_t frame_height;
    uint16_t buttons[CORE_PORTS];  // per port
    double fps;
    double sample_rate;
    int16_t* audio_samples;
    uint32_t audio_count;
    uint32_t audio_capacity;
    unsigned char* rom_data;  // the ROM's bytes, for cores that want them in memory
    size_t rom_size;

    void (*retro_init)(void);
    void (*retro_deinit)(void);
    void (*retro_run)(void);
    void (*retro_reset)(void);
    bool (*retro_load_game)(const retro_game_info*);
    void (*retro_unload_game)(void);
    void (*retro_get_system_av_info)(retro_system_av_info*);
    void (*retro_set_environment)(retro_environment_t);
    void (*retro_set_video_refresh)(retro_video_refresh_t);
    void (*retro_set_audio_sample)(retro_audio_sample_t);
    void (*retro_set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*retro_set_input_poll)(retro_input_poll_t);
    void (*retro_set_input_state)(retro_input_state_t);
    size_t (*retro_serialize_size)(void);
    bool (*retro_serialize)(void*, size_t);
    bool (*retro_unserialize)(const void*, size_t);
    void* (*retro_get_memory_data)(unsigned);
    size_t (*retro_get_memory_size)(unsigned);
    void (*retro_set_controller_port_device)(unsigned, unsigned);
    void (*retro_get_system_info)(retro_system_info*);
};

// Loads the core module, starts it and loads the ROM. nullptr on any failure, with
// nothing left loaded and the reason in core_last_error(). The caller closes the
// Core with core_close, which frees it.
Core* core_open(const char* module_path, const char* rom_path);
// The same for a game already in memory (a zipped one): data (size bytes, from
// plat_malloc) becomes the Core's, and is freed with it or on failure; game_path
// is what the core is told the game's file is. Without data, game_path is read.
// A core that says it reads games only from files (need_fullpath) is given
// file_path instead, a private file written with the bytes and removed as soon
// as the core has loaded it.
Core* core_open_game(const char* module_path, const char* game_path, unsigned char* data, size_t size,
                     const char* file_path = nullptr);
// Unloads the game and the module and frees the Core; nullptr is fine.
void core_close(Core* core);
// Runs one frame; 0 only for no core.
int core_run_frame(Core* core);
// The joypad mask (bit n: libretro button n) the core reads on port `port` until
// the next call for that port. A port from CORE_PORTS on, or no core, changes nothing.
void core_set_buttons(Core* core, unsigned port, unsigned mask);
// The last frame as packed RGB, owned by the Core and valid until the next frame;
// nullptr (width and height untouched) before the first frame or for no core.
const unsigned char* core_get_frame(Core* core, unsigned* width, unsigned* height);
// How many frames so far differed from the one before (in size, format or any
// pixel): while it stays the same, so does the picture. 0 for no core.
uint32_t core_frame_changes(Core* core);
// The core's frame rate and sample rate as it reported them; 0 for no core.
double core_fps(Core* core);
double core_sample_rate(Core* core);
// Restarts the game as the console's reset button does; nothing when the core cannot.
void core_reset(Core* core);
// Why the last core_open failed; a text owned here, never nullptr.
const char* core_last_error();

// The settings file whose [core options] section gives the core's options
// (copied; empty or nullptr: none, every option takes the core's default). Read
// when a core declares its options.
void core_options_file(const char* path);
// The value the open core is given for its option key, or nullptr when it
// declared no such option. Valid until the core declares again or is closed.
const char* core_option_value(const char* key);

// Moves up to max_frames queued stereo frames (two samples each) to dst: their
// count, 0 when none wait or for no core.
unsigned core_take_audio(Core* core, int16_t* dst, unsigned max_frames);

// The core's battery RAM (memory area 0) and its size in *size, or nullptr (and
// *size untouched) when the game has none or the core cannot say. Owned by the core.
const unsigned char* core_sram(Core* core, size_t* size);

// The whole file in a block the caller frees with plat_free, its length in *size.
// nullptr for a missing, empty or unreadable file or no memory; *size untouched.
unsigned char* file_read_all(const char* path, size_t* size);
// Each 1 on success. 0 when the core has no state or battery RAM, or the file
// cannot be read or written; a file that was there before a failed save is kept.
int core_save_state(Core* core, const char* path);
int core_load_state(Core* core, const char* path);
int core_save_sram(Core* core, const char* path);
int core_load_sram(Core* core, const char* path);
