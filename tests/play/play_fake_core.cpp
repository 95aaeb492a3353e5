// SPDX-License-Identifier: GPL-2.0-or-later
// A tiny libretro core for the play-loop tests. Every frame it reads the joypad,
// records the buttons it saw, shows a small picture coloured by those buttons
// (its low bits counting the frames, unless the test wants a still game) and
// sends a frame's worth of quiet sound. The test reaches its record through
// play_fake_core_record(), keeping the module loaded across the core host's open
// and close, so what one game did can be read afterwards.
#include <cstdint>
#include <cstring>

#include "core/libretro.h"
#include "play_fake_core.h"

namespace {

PlayFakeCoreRecord record;
retro_environment_t environment;
retro_video_refresh_t video;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
retro_input_state_t input_state;
uint32_t game_frame;  // the console's own frame counter: saved, loaded and reset
unsigned char save_ram[16];

constexpr unsigned WIDTH = 32;
constexpr unsigned HEIGHT = 30;
uint32_t pixels[WIDTH * HEIGHT];
int16_t sound[800 * 2];

}  // namespace

extern "C" {

PlayFakeCoreRecord* play_fake_core_record() { return &record; }

unsigned retro_api_version(void) { return 1; }
void retro_set_environment(retro_environment_t cb) { environment = cb; }
void retro_set_video_refresh(retro_video_refresh_t cb) { video = cb; }
void retro_set_audio_sample(retro_audio_sample_t) {}
void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    audio_batch = cb;
}
void retro_set_input_poll(retro_input_poll_t cb) { input_poll = cb; }
void retro_set_input_state(retro_input_state_t cb) { input_state = cb; }
void retro_set_controller_port_device(unsigned, unsigned) {}

void retro_init(void) {
    int format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (environment) environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
}
void retro_deinit(void) {}

bool retro_load_game(const retro_game_info*) {
    game_frame = 0;
    return true;
}
void retro_unload_game(void) {}

void retro_get_system_av_info(retro_system_av_info* info) {
    info->geometry = {WIDTH, HEIGHT, WIDTH, HEIGHT, 0.0f};
    info->timing.fps = 60.0;
    info->timing.sample_rate = 48000.0;
}

void retro_run(void) {
    if (input_poll) input_poll();
    unsigned mask = 0;
    for (unsigned id = 0; id < 16; ++id)
        if (input_state && input_state(0, RETRO_DEVICE_JOYPAD, 0, id)) mask |= 1u << id;
    if (record.frames == 0) {
        std::memcpy(&record.ram_at_first_frame, save_ram, sizeof record.ram_at_first_frame);
        record.state_at_first_frame = game_frame;
    }
    unsigned mask2 = 0;
    for (unsigned id = 0; id < 16; ++id)
        if (input_state && input_state(1, RETRO_DEVICE_JOYPAD, 0, id)) mask2 |= 1u << id;
    if (record.frames < PLAY_FAKE_MAX_FRAMES) {
        record.masks[record.frames] = static_cast<uint16_t>(mask);
        record.masks2[record.frames] = static_cast<uint16_t>(mask2);
    }
    ++record.frames;
    ++game_frame;
    if (record.ram_frozen_after == 0 || record.frames <= record.ram_frozen_after)
        std::memcpy(save_ram, &game_frame, sizeof game_frame);
    const uint32_t colour = 0x202020u + (mask & 0xFFu) * 0x010000u + (mask >> 8) * 0x80u;
    for (uint32_t& p : pixels) p = colour;
    // A frame count in the low two bits of each channel: every picture differs, yet
    // each stays its buttons' colour within what sixel's percent colours round off.
    if (!record.still_picture)
        for (uint32_t& p : pixels)
            p = (p & ~0x030303u) | (game_frame & 3u) << 16 | (game_frame >> 2 & 3u) << 8 | (game_frame >> 4 & 3u);
    if (record.busy_picture)
        for (unsigned i = 0; i < WIDTH * HEIGHT; ++i) pixels[i] = ((i * 2654435761u) ^ game_frame * 40503u) & 0xFFFFFFu;
    if (video) video(pixels, WIDTH, HEIGHT, WIDTH * sizeof pixels[0]);
    // A square wave, three times as loud in a frame with any button held: the sound
    // shows when the caller pressed, as the picture does.
    const int16_t level = mask ? 9000 : 3000;
    for (size_t i = 0; i < sizeof sound / sizeof sound[0]; ++i) sound[i] = (i / 40) % 2 ? level : -level;
    if (audio_batch) audio_batch(sound, 800);
}

void retro_reset(void) {
    ++record.resets;
    game_frame = 0;
}

size_t retro_serialize_size(void) { return sizeof game_frame; }
bool retro_serialize(void* data, size_t size) {
    if (size < sizeof game_frame) return false;
    std::memcpy(data, &game_frame, sizeof game_frame);
    return true;
}
bool retro_unserialize(const void* data, size_t size) {
    if (size != sizeof game_frame) return false;
    std::memcpy(&game_frame, data, sizeof game_frame);
    ++record.state_loads;
    return true;
}

void* retro_get_memory_data(unsigned id) {
    return id == RETRO_MEMORY_SAVE_RAM ? save_ram : nullptr;
}
size_t retro_get_memory_size(unsigned id) {
    return id == RETRO_MEMORY_SAVE_RAM ? sizeof save_ram : 0;
}

}  // extern "C"
