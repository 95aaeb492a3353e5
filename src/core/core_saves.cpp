// SPDX-License-Identifier: GPL-2.0-or-later
// Save states and battery RAM: the core's own bytes, written to and read from
// the caller's save files. A save goes into a temporary file beside the old one,
// is put on the disk, and only then takes the old one's name, so a full disk, a
// crash or a power cut while saving never costs the caller the save they had.
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "platform/platform.h"

namespace {

int write_file_replacing(const char* path, const void* data, size_t size) {
    if (!path) return 0;
    char temp[272];
    int n = std::snprintf(temp, sizeof temp, "%s.tmp", path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof temp) return 0;
    PlatFile* file = plat_file_create(temp);
    if (!file) return 0;
    // Flushed before the rename: otherwise a power cut can keep the new name
    // on a file whose bytes never reached the disk.
    bool written = plat_file_write(file, data, size) && plat_file_flush(file);
    written = plat_file_close(file) && written;
    if (!written || !plat_replace_file(temp, path)) {
        plat_file_remove(temp);
        return 0;
    }
    return 1;
}

// The battery RAM area, or nullptr when the core has none or cannot say.
unsigned char* sram_area(Core* core, size_t* size) {
    if (!core || !core->retro_get_memory_data || !core->retro_get_memory_size) return nullptr;
    auto* area = static_cast<unsigned char*>(core->retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
    *size = core->retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
    return area && *size ? area : nullptr;
}

}  // namespace

unsigned char* file_read_all(const char* path, size_t* size) {
    // A folder opens like a file on some systems and then claims an endless length.
    if (!path || plat_is_directory(path)) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    auto* data = static_cast<unsigned char*>(plat_malloc(static_cast<size_t>(length)));
    if (!data) {
        std::fclose(f);
        return nullptr;
    }
    if (std::fread(data, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
        plat_free(data);
        std::fclose(f);
        return nullptr;
    }
    std::fclose(f);
    if (size) *size = static_cast<size_t>(length);
    return data;
}

int core_save_state(Core* core, const char* path) {
    if (!core || !core->retro_serialize_size || !core->retro_serialize) return 0;
    size_t n = core->retro_serialize_size();
    if (n == 0) return 0;
    void* state = plat_malloc(n);
    if (!state) return 0;
    int saved = core->retro_serialize(state, n) ? write_file_replacing(path, state, n) : 0;
    plat_free(state);
    return saved;
}

int core_load_state(Core* core, const char* path) {
    if (!core || !core->retro_unserialize) return 0;
    size_t n = 0;
    unsigned char* state = file_read_all(path, &n);
    if (!state) return 0;
    int loaded = core->retro_unserialize(state, n) ? 1 : 0;
    plat_free(state);
    return loaded;
}

int core_save_sram(Core* core, const char* path) {
    size_t size = 0;
    unsigned char* area = sram_area(core, &size);
    return area ? write_file_replacing(path, area, size) : 0;
}

int core_load_sram(Core* core, const char* path) {
    size_t size = 0;
    unsigned char* area = sram_area(core, &size);
    if (!area) return 0;
    size_t length = 0;
    unsigned char* data = file_read_all(path, &length);
    if (!data) return 0;
    std::memcpy(area, data, length < size ? length : size);
    plat_free(data);
    return 1;
}
