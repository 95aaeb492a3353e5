// SPDX-License-Identifier: GPL-2.0-or-later
// Loading and driving the libretro core: the module and its entry points, the
// game it plays, and the per-frame calls the play loop makes.
#include "core/core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/core_internal.h"
#include "platform/platform.h"

Core* core_current = nullptr;

namespace {

char core_error[512];
char system_dir[260] = "system";

void core_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

void core_set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(core_error, sizeof core_error, format, args);
    va_end(args);
}

// Answered to the core's question for its system folder. Cores take it as it
// comes, so an absolute path keeps working if the working directory changes.
void build_system_directory() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    int n = -1;
    if (!ec) n = std::snprintf(system_dir, sizeof system_dir, "%s%csystem", cwd.string().c_str(), PLAT_SEP);
    if (n < 0 || static_cast<size_t>(n) >= sizeof system_dir)
        std::snprintf(system_dir, sizeof system_dir, "system");
}

// One row per entry point: its exported name and how to store what the module
// gives for it in the Core.
struct EntryPoint {
    const char* name;
    void (*store)(Core* core, void* symbol);
};

#define CORE_ENTRY(field)                                                   \
    EntryPoint {                                                            \
        #field, [](Core* core, void* symbol) {                              \
            core->field = reinterpret_cast<decltype(core->field)>(symbol);  \
        }                                                                   \
    }

constexpr EntryPoint required_entries[] = {
    CORE_ENTRY(retro_init),
    CORE_ENTRY(retro_deinit),
    CORE_ENTRY(retro_run),
    CORE_ENTRY(retro_load_game),
    CORE_ENTRY(retro_unload_game),
    CORE_ENTRY(retro_get_system_av_info),
    CORE_ENTRY(retro_set_environment),
    CORE_ENTRY(retro_set_video_refresh),
    CORE_ENTRY(retro_set_audio_sample),
    CORE_ENTRY(retro_set_audio_sample_batch),
    CORE_ENTRY(retro_set_input_poll),
    CORE_ENTRY(retro_set_input_state),
};

constexpr EntryPoint optional_entries[] = {
    CORE_ENTRY(retro_reset),
    CORE_ENTRY(retro_serialize_size),
    CORE_ENTRY(retro_serialize),
    CORE_ENTRY(retro_unserialize),
    CORE_ENTRY(retro_get_memory_data),
    CORE_ENTRY(retro_get_memory_size),
    CORE_ENTRY(retro_set_controller_port_device),
    CORE_ENTRY(retro_get_system_info),
};

#undef CORE_ENTRY

void release(Core* core) {
    plat_free(core->frame_raw);
    plat_free(core->frame_pixels);
    plat_free(core->audio_samples);
    plat_free(core->rom_data);
    plat_free(core);
    if (core_current == core) core_current = nullptr;
    core_options_clear();
}

// Whether the core reads its games only from files, as it tells.
int core_needs_file(Core* core) {
    if (!core->retro_get_system_info) return 0;
    retro_system_info info{};
    core->retro_get_system_info(&info);
    return info.need_fullpath ? 1 : 0;
}

int write_private(const char* path, const void* data, size_t size) {
    PlatFile* file = plat_file_create_private(path);
    if (!file) return 0;
    const int written = plat_file_write(file, data, size);
    if (plat_file_close(file) && written) return 1;
    plat_file_remove(path);
    return 0;
}

}  // namespace

const char* core_system_directory() { return system_dir; }

Core* core_open(const char* module_path, const char* rom_path) {
    return core_open_game(module_path, rom_path, nullptr, 0);
}

Core* core_open_game(const char* module_path, const char* game_path, unsigned char* data, size_t size,
                     const char* file_path) {
    // Without bytes the game's file is read once the core has started.
    const int read_file = data == nullptr;
    core_error[0] = '\0';
    auto* core = static_cast<Core*>(plat_calloc(1, sizeof(Core)));
    if (!core) {
        plat_free(data);
        core_set_error("Out of memory");
        return nullptr;
    }
    core->rom_data = data;
    core->rom_size = size;
    core_current = core;
    core_options_clear();
    build_system_directory();

    core->module = plat_module_load(module_path);
    if (!core->module) {
        char text[256] = {};
        unsigned long code = plat_module_error(text, sizeof text);
        // The same words on every system and whatever the module's name: callers and
        // sysops already know this message from the Windows door.
        core_set_error("%s failed (Win32 error %lu): %s", "LoadLibrary(fceumm_libretro.dll)", code, text);
        release(core);
        return nullptr;
    }
    for (const EntryPoint& entry : required_entries) {
        void* symbol = plat_module_symbol(core->module, entry.name);
        if (!symbol) {
            core_set_error("Missing required libretro export: %s", entry.name);
            plat_module_free(core->module);
            release(core);
            return nullptr;
        }
        entry.store(core, symbol);
    }
    for (const EntryPoint& entry : optional_entries)
        entry.store(core, plat_module_symbol(core->module, entry.name));

    core_register_callbacks(core);
    core->retro_init();

    // Most cores want the ROM's bytes rather than its path; when the file cannot
    // be read, the path alone still lets a core that reads files itself decide.
    if (read_file) core->rom_data = file_read_all(game_path, &core->rom_size);
    const char* load_path = game_path;
    const int spill = !read_file && file_path && core_needs_file(core);
    if (spill) {
        if (!write_private(file_path, core->rom_data, core->rom_size)) {
            core_set_error("Couldn't write the game for the core: %s", file_path);
            core->retro_deinit();
            plat_module_free(core->module);
            release(core);
            return nullptr;
        }
        load_path = file_path;
    }
    retro_game_info game{load_path, core->rom_data, core->rom_data ? core->rom_size : 0, nullptr};
    const bool loaded = core->retro_load_game(&game);
    // Read by now: the game stays in memory, never on disk.
    if (spill) plat_file_remove(file_path);
    if (!loaded) {
        core_set_error("retro_load_game rejected ROM: %s", game_path);
        core->retro_deinit();
        plat_module_free(core->module);
        release(core);
        return nullptr;
    }
    // The options are declared by now; a key the core does not know is only noted.
    core_options_report_unknown();
    // Without a device on a port some cores never read its joypad (nestopia leaves
    // the second one unplugged), so both get one whether or not a second player
    // ever comes: a joypad with nothing held is what a one-player game sees.
    if (core->retro_set_controller_port_device)
        for (unsigned port = 0; port < CORE_PORTS; ++port)
            core->retro_set_controller_port_device(port, RETRO_DEVICE_JOYPAD);

    retro_system_av_info av{};
    core->retro_get_system_av_info(&av);
    core->fps = av.timing.fps;
    core->sample_rate = av.timing.sample_rate;
    if (!(core->fps >= 1.0 && core->fps <= 1000.0)) core->fps = 60.0988;
    return core;
}

void core_close(Core* core) {
    if (!core) return;
    core->retro_unload_game();
    core->retro_deinit();
    plat_module_free(core->module);
    release(core);
}

int core_run_frame(Core* core) {
    if (!core) return 0;
    core->retro_run();
    return 1;
}

void core_set_buttons(Core* core, unsigned port, unsigned mask) {
    if (core && port < CORE_PORTS) core->buttons[port] = static_cast<uint16_t>(mask & 0xFFFFu);
}

double core_fps(Core* core) { return core ? core->fps : 0.0; }

double core_sample_rate(Core* core) { return core ? core->sample_rate : 0.0; }

void core_reset(Core* core) {
    if (core && core->retro_reset) core->retro_reset();
}

const char* core_last_error() { return core_error[0] ? core_error : "Unknown libretro error"; }

const unsigned char* core_sram(Core* core, size_t* size) {
    if (!core || !core->retro_get_memory_data || !core->retro_get_memory_size) return nullptr;
    const void* area = core->retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
    const size_t n = core->retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
    if (!area || n == 0) return nullptr;
    *size = n;
    return static_cast<const unsigned char*>(area);
}
