// SPDX-License-Identifier: GPL-2.0-or-later
// The six functions the libretro core calls while it runs: they keep each video
// frame, queue the sound as 16-bit stereo samples, and answer joypad queries from
// the button mask. Also core_get_frame, which converts the kept frame to RGB when
// it is asked for, and core_take_audio, which drains the sound queue for the play
// loop.
#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "core/core_internal.h"
#include "platform/platform.h"

namespace {

// n-bit channel value to 8 bits as v * 255 / max, truncated, computed once
// rather than divided per pixel.
template <unsigned Max>
struct Widen {
    unsigned char to8[Max + 1];
    constexpr Widen() : to8() {
        for (unsigned v = 0; v <= Max; ++v) to8[v] = static_cast<unsigned char>(v * 255 / Max);
    }
};
constexpr Widen<31> widen5;
constexpr Widen<63> widen6;

// Pixel words are read through memcpy: a core may hand rows at any pitch, so a
// word need not be aligned.
uint16_t word16(const unsigned char* p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint32_t word32(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void convert_row(int32_t format, const unsigned char* src, unsigned char* dst, unsigned width) {
    switch (format) {
    case RETRO_PIXEL_FORMAT_XRGB8888:
        for (unsigned x = 0; x < width; ++x, src += 4, dst += 3) {
            uint32_t w = word32(src);
            dst[0] = static_cast<unsigned char>(w >> 16);
            dst[1] = static_cast<unsigned char>(w >> 8);
            dst[2] = static_cast<unsigned char>(w);
        }
        break;
    case RETRO_PIXEL_FORMAT_RGB565:
        for (unsigned x = 0; x < width; ++x, src += 2, dst += 3) {
            uint16_t w = word16(src);
            dst[0] = widen5.to8[w >> 11];
            dst[1] = widen6.to8[(w >> 5) & 63];
            dst[2] = widen5.to8[w & 31];
        }
        break;
    default:  // 0RGB1555, and what to make of a code we do not know
        for (unsigned x = 0; x < width; ++x, src += 2, dst += 3) {
            uint16_t w = word16(src);
            dst[0] = widen5.to8[(w >> 10) & 31];
            dst[1] = widen5.to8[(w >> 5) & 31];
            dst[2] = widen5.to8[w & 31];
        }
        break;
    }
}

bool environment(unsigned cmd, void* data) {
    Core* core = core_current;
    if (!core || !data) return false;
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool*>(data) = true;
        return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        *static_cast<const char**>(data) = core_system_directory();
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        int32_t format;
        std::memcpy(&format, data, sizeof format);
        core->pixel_format = format;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        return core_options_declare(static_cast<const retro_variable*>(data));
    case RETRO_ENVIRONMENT_GET_VARIABLE:
        return core_options_answer(static_cast<retro_variable*>(data));
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        // The options are fixed while a game runs.
        *static_cast<bool*>(data) = false;
        return true;
    default:
        // GET_CORE_OPTIONS_VERSION among them: unanswered, cores declare the plain form.
        return false;
    }
}

unsigned bytes_per_pixel(int32_t format) { return format == RETRO_PIXEL_FORMAT_XRGB8888 ? 4 : 2; }

// Grows *buffer to hold size bytes; false (buffer as it was) without memory.
bool reserve(unsigned char** buffer, size_t* capacity, size_t size) {
    if (size <= *capacity) return true;
    void* grown = plat_realloc(*buffer, size);
    if (!grown) return false;
    *buffer = static_cast<unsigned char*>(grown);
    *capacity = size;
    return true;
}

// 1 when the core hands the frame it handed last time.
bool same_frame(const Core& core, const unsigned char* src, unsigned width, unsigned height, size_t pitch,
                size_t row) {
    if (!core.frame_raw || width != core.frame_width || height != core.frame_height ||
        core.pixel_format != core.frame_raw_format)
        return false;
    for (unsigned y = 0; y < height; ++y)
        if (std::memcmp(core.frame_raw + y * row, src + y * pitch, row) != 0) return false;
    return true;
}

// The frame is kept as it comes, which costs far less than converting it (the
// core's buffer is only valid during the call); one like the last is not even
// copied.
void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch) {
    Core* core = core_current;
    if (!core || !data || width == 0 || height == 0) return;  // no data: the last frame repeats
    const int32_t format = core->pixel_format;
    const size_t row = static_cast<size_t>(width) * bytes_per_pixel(format);
    if (pitch < row || height > SIZE_MAX / 4 / width) return;
    const auto* src = static_cast<const unsigned char*>(data);
    if (same_frame(*core, src, width, height, pitch, row)) return;
    if (!reserve(&core->frame_raw, &core->frame_raw_capacity, row * height)) return;
    for (unsigned y = 0; y < height; ++y) std::memcpy(core->frame_raw + y * row, src + y * pitch, row);
    ++core->frame_changes;
    core->frame_raw_format = format;
    core->frame_width = width;
    core->frame_height = height;
    core->frame_converted = 0;
}

// Makes room for `needed` samples: from 16384, doubling. On failure the queue is
// left exactly as it was.
bool audio_reserve(Core* core, uint64_t needed) {
    if (needed <= core->audio_capacity) return true;
    uint64_t capacity = core->audio_capacity ? uint64_t{core->audio_capacity} * 2 : 16384;
    while (capacity < needed) capacity *= 2;
    if (capacity > UINT32_MAX || capacity > SIZE_MAX / sizeof(int16_t)) return false;
    void* samples = plat_realloc(core->audio_samples, static_cast<size_t>(capacity) * sizeof(int16_t));
    if (!samples) return false;
    core->audio_samples = static_cast<int16_t*>(samples);
    core->audio_capacity = static_cast<uint32_t>(capacity);
    return true;
}

void audio_sample(int16_t left, int16_t right) {
    Core* core = core_current;
    if (!core || !audio_reserve(core, uint64_t{core->audio_count} + 2)) return;
    core->audio_samples[core->audio_count] = left;
    core->audio_samples[core->audio_count + 1] = right;
    core->audio_count += 2;
}

// The core is always told that every frame was taken; what does not fit is lost.
size_t audio_sample_batch(const int16_t* data, size_t frames) {
    Core* core = core_current;
    if (!core || !data || frames == 0 || frames > UINT32_MAX) return frames;
    if (!audio_reserve(core, uint64_t{core->audio_count} + uint64_t{frames} * 2)) return frames;
    std::memcpy(core->audio_samples + core->audio_count, data, frames * 2 * sizeof(int16_t));
    core->audio_count += static_cast<uint32_t>(frames * 2);
    return frames;
}

// The mask is already in place: the play loop sets it before every frame.
void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned /*index*/, unsigned id) {
    Core* core = core_current;
    if (!core || port >= CORE_PORTS || device != RETRO_DEVICE_JOYPAD || id > 15) return 0;
    return static_cast<int16_t>((core->buttons[port] >> id) & 1u);
}

}  // namespace

void core_register_callbacks(Core* core) {
    core->retro_set_environment(environment);
    core->retro_set_video_refresh(video_refresh);
    core->retro_set_audio_sample(audio_sample);
    core->retro_set_audio_sample_batch(audio_sample_batch);
    core->retro_set_input_poll(input_poll);
    core->retro_set_input_state(input_state);
}

unsigned core_take_audio(Core* core, int16_t* dst, unsigned max_frames) {
    if (!core || !dst) return 0;
    unsigned n = core->audio_count / 2;
    if (max_frames < n) n = max_frames;
    if (n == 0) return 0;
    std::memcpy(dst, core->audio_samples, static_cast<size_t>(n) * 2 * sizeof(int16_t));
    core->audio_count -= n * 2;
    std::memmove(core->audio_samples, core->audio_samples + n * 2, core->audio_count * sizeof(int16_t));
    return n;
}

const unsigned char* core_get_frame(Core* core, unsigned* width, unsigned* height) {
    if (!core || !core->frame_raw) return nullptr;
    const unsigned w = core->frame_width;
    const unsigned h = core->frame_height;
    if (!core->frame_converted) {
        if (!reserve(&core->frame_pixels, &core->frame_pixels_capacity, static_cast<size_t>(w) * h * 3))
            return nullptr;
        const size_t row = static_cast<size_t>(w) * bytes_per_pixel(core->frame_raw_format);
        for (unsigned y = 0; y < h; ++y)
            convert_row(core->frame_raw_format, core->frame_raw + y * row,
                        core->frame_pixels + static_cast<size_t>(y) * w * 3, w);
        core->frame_converted = 1;
    }
    if (width) *width = w;
    if (height) *height = h;
    return core->frame_pixels;
}

uint32_t core_frame_changes(Core* core) { return core ? core->frame_changes : 0; }
