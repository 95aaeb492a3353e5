// SPDX-License-Identifier: GPL-2.0-or-later
// A fake libretro core for the core host's tests: plain libretro exports driven by
// a control record (fake_core_control.h). Built once per variant; FAKE_NO_<name>
// leaves the export <name> out, to test a module that lacks it. Portable C++ only:
// it is built for Windows as well.
#include <cstdio>
#include <cstring>

#include "fakes/fake_core_control.h"

// Plain C names; a DLL without any dllexport exports every function as it is.
#define FAKE_EXPORT extern "C"

namespace {

FakeCoreControl control;

void note(const char* name) {
    size_t used = std::strlen(control.calls);
    std::snprintf(control.calls + used, sizeof control.calls - used, "%s ", name);
}

}  // namespace

FAKE_EXPORT FakeCoreControl* fake_core_control() { return &control; }

#ifndef FAKE_NO_retro_set_environment
FAKE_EXPORT void retro_set_environment(retro_environment_t cb) {
    note("retro_set_environment");
    control.environment = cb;
    if (control.variables[0].key)
        control.variables_accepted = cb(RETRO_ENVIRONMENT_SET_VARIABLES, control.variables);
}
#endif
#ifndef FAKE_NO_retro_set_video_refresh
FAKE_EXPORT void retro_set_video_refresh(retro_video_refresh_t cb) {
    note("retro_set_video_refresh");
    control.video_refresh = cb;
}
#endif
#ifndef FAKE_NO_retro_set_audio_sample
FAKE_EXPORT void retro_set_audio_sample(retro_audio_sample_t cb) {
    note("retro_set_audio_sample");
    control.audio_sample = cb;
}
#endif
#ifndef FAKE_NO_retro_set_audio_sample_batch
FAKE_EXPORT void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    note("retro_set_audio_sample_batch");
    control.audio_sample_batch = cb;
}
#endif
#ifndef FAKE_NO_retro_set_input_poll
FAKE_EXPORT void retro_set_input_poll(retro_input_poll_t cb) {
    note("retro_set_input_poll");
    control.input_poll = cb;
}
#endif
#ifndef FAKE_NO_retro_set_input_state
FAKE_EXPORT void retro_set_input_state(retro_input_state_t cb) {
    note("retro_set_input_state");
    control.input_state = cb;
}
#endif
#ifndef FAKE_NO_retro_init
FAKE_EXPORT void retro_init(void) { note("retro_init"); }
#endif
#ifndef FAKE_NO_retro_deinit
FAKE_EXPORT void retro_deinit(void) { note("retro_deinit"); }
#endif
#ifndef FAKE_NO_retro_load_game
FAKE_EXPORT bool retro_load_game(const retro_game_info* game) {
    note("retro_load_game");
    if (game) {
        std::snprintf(control.game_path, sizeof control.game_path, "%s", game->path ? game->path : "");
        control.game_has_data = game->data != nullptr;
        control.game_size = game->size;
        if (game->data)
            std::memcpy(control.game_bytes, game->data,
                        game->size < sizeof control.game_bytes ? game->size : sizeof control.game_bytes);
        control.game_meta = game->meta != nullptr;
        // What a core that reads its games from files would find there.
        if (FILE* f = game->path ? std::fopen(game->path, "rb") : nullptr) {
            control.game_file_read = true;
            control.game_file_size = std::fread(control.game_file_bytes, 1, sizeof control.game_file_bytes, f);
            while (std::fgetc(f) != EOF) ++control.game_file_size;
            std::fclose(f);
        }
    }
    for (int i = 0; i < 5 && control.variables[i].key; ++i) {
        retro_variable var{control.variables[i].key, nullptr};
        control.variables_answered[i] = control.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var);
        std::snprintf(control.variables_answer[i], sizeof control.variables_answer[i], "%s",
                      var.value ? var.value : "");
    }
    if (control.variables[0].key) {
        control.update_flag = true;
        control.update_answered = control.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &control.update_flag);
    }
    if (control.announce_format) {
        int format = control.format;
        control.format_accepted = control.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    }
    return !control.refuse_rom;
}
#endif
#ifndef FAKE_NO_retro_get_system_info
FAKE_EXPORT void retro_get_system_info(retro_system_info* info) {
    note("retro_get_system_info");
    info->library_name = "fake";
    info->library_version = "1";
    info->valid_extensions = "nes";
    info->need_fullpath = control.need_fullpath;
    info->block_extract = false;
}
#endif
#ifndef FAKE_NO_retro_unload_game
FAKE_EXPORT void retro_unload_game(void) { note("retro_unload_game"); }
#endif
#ifndef FAKE_NO_retro_get_system_av_info
FAKE_EXPORT void retro_get_system_av_info(retro_system_av_info* info) {
    note("retro_get_system_av_info");
    if (control.fill_timing) {
        info->timing.fps = control.fps;
        info->timing.sample_rate = control.sample_rate;
    }
}
#endif
#ifndef FAKE_NO_retro_run
FAKE_EXPORT void retro_run(void) {
    note("retro_run");
    if (control.on_run) control.on_run(&control);
}
#endif
#ifndef FAKE_NO_retro_reset
FAKE_EXPORT void retro_reset(void) { note("retro_reset"); }
#endif
#ifndef FAKE_NO_retro_serialize_size
FAKE_EXPORT size_t retro_serialize_size(void) {
    note("retro_serialize_size");
    return control.state_size;
}
#endif
#ifndef FAKE_NO_retro_serialize
FAKE_EXPORT bool retro_serialize(void* data, size_t size) {
    note("retro_serialize");
    if (control.serialize_fails || size < control.state_size || control.state_size > sizeof control.state)
        return false;
    std::memcpy(data, control.state, control.state_size);
    return true;
}
#endif
#ifndef FAKE_NO_retro_unserialize
FAKE_EXPORT bool retro_unserialize(const void* data, size_t size) {
    note("retro_unserialize");
    control.unserialized_size = size;
    std::memcpy(control.unserialized, data, size < sizeof control.unserialized ? size : sizeof control.unserialized);
    return !control.unserialize_refuses;
}
#endif
#ifndef FAKE_NO_retro_get_memory_data
FAKE_EXPORT void* retro_get_memory_data(unsigned id) {
    note("retro_get_memory_data");
    control.memory_id_asked = id;
    return control.has_memory ? control.memory : nullptr;
}
#endif
#ifndef FAKE_NO_retro_get_memory_size
FAKE_EXPORT size_t retro_get_memory_size(unsigned id) {
    note("retro_get_memory_size");
    control.memory_id_asked = id;
    return control.memory_size;
}
#endif
#ifndef FAKE_NO_retro_set_controller_port_device
FAKE_EXPORT void retro_set_controller_port_device(unsigned port, unsigned device) {
    note("retro_set_controller_port_device");
    if (port < 4) control.port_devices[port] = device;
}
#endif
