// SPDX-License-Identifier: GPL-2.0-or-later
// The control record of the fake libretro cores: how a fake behaves, and what it
// was given. A test loads the fake module itself, finds this record through the
// exported fake_core_control(), sets it up, and then lets the core host load the
// same module. A fresh load of the module starts from a zeroed record.
#pragma once

#include <cstddef>

#include "core/libretro.h"

struct FakeCoreControl {
    int generation;  // set by a test to tell a module kept loaded from a fresh one

    // Behaviour.
    bool refuse_rom;
    bool need_fullpath;  // what retro_get_system_info says
    bool fill_timing;  // retro_get_system_av_info leaves the record untouched when false
    double fps;
    double sample_rate;
    bool announce_format;  // from retro_load_game, through the environment
    int format;
    void (*on_run)(FakeCoreControl* control);  // what one retro_run does
    void* run_data;
    size_t state_size;
    bool serialize_fails;
    bool unserialize_refuses;
    unsigned char state[64];
    bool has_memory;  // retro_get_memory_data gives nullptr when false
    size_t memory_size;
    unsigned char memory[16384];
    // Options declared from retro_set_environment when the first key is set (ended
    // by a null key), and asked for, with the update flag, from retro_load_game.
    retro_variable variables[5];

    // What the fake was given.
    retro_environment_t environment;
    retro_video_refresh_t video_refresh;
    retro_audio_sample_t audio_sample;
    retro_audio_sample_batch_t audio_sample_batch;
    retro_input_poll_t input_poll;
    retro_input_state_t input_state;
    char calls[2048];  // the entry points called, in order, each followed by a space
    char game_path[512];
    bool game_has_data;
    size_t game_size;
    unsigned char game_bytes[16];
    bool game_file_read;                // a file was at the game's path when it loaded
    size_t game_file_size;
    unsigned char game_file_bytes[16];  // its first bytes
    bool game_meta;
    bool format_accepted;
    unsigned port_devices[4];  // the device each port was last given; 0 (none) until then
    size_t unserialized_size;
    unsigned char unserialized[64];
    unsigned memory_id_asked;
    bool variables_accepted;
    bool variables_answered[5];
    char variables_answer[5][64];  // what GET_VARIABLE gave for each key, "" for nullptr
    bool update_answered;
    bool update_flag;
};

// The exported look-up, as the tests resolve it.
using FakeCoreControlFn = FakeCoreControl* (*)();
