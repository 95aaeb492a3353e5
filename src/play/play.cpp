// One game: opens the core with the chosen ROM, then runs the real-time play loop
// on the program's only thread. Each pass measures the time since the last one,
// takes at most one key, runs the frames the frame clock owes, moves the core's
// sound to the audio stream, sends a picture when the render clock says so, and
// sleeps when there is time to spare. Battery RAM that changed is saved every few
// seconds as the game runs. Leaving (the caller's keys, or the door having to end:
// a signal, time up, an idle caller) always saves battery RAM and the state, even
// when the caller has hung up.
#include "play/play.h"

#include <cstdint>

#include "audio/audio.h"
#include "core/core.h"
#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "platform/platform.h"
#include "play/autosave.h"
#include "play/pacing.h"
#include "play/pad.h"
#include "play/play_screen.h"
#include "play/save_names.h"
#include "shell/config.h"
#include "shell/log.h"
#include "sixel/sixel.h"

namespace {

constexpr int PICTURE_WIDTH = 461;
constexpr int PICTURE_HEIGHT = 360;
constexpr unsigned AUDIO_BLOCK_FRAMES = 8192;
constexpr uint32_t ESC_PAIR_MS = 600;  // the second Esc must follow the first within this

int play_quit = 0;
// Kept across games on purpose: each way out of a game with the link up leaves it 0.
int esc_count = 0;
uint32_t esc_last_ms = 0;

struct Game {
    GameNames names;
    Core* core;
    AudioStream* stream;
    double frame_period;
    double render_period;
    double frame_clock;
    double render_clock;
    int64_t frequency;
    int64_t last_counter;
    SramAutosave autosave;
    int16_t audio[AUDIO_BLOCK_FRAMES * 2];
};

void make_save_folders(const GameNames& names) {
    // Both fail harmlessly when the folder already exists; saves fail later if not.
    plat_make_directory("saves");
    plat_make_directory(names.caller_dir);
}

void show_load_failure() {
    play_screen_load_failure(core_last_error());
    plat_sleep_ms(3000);
}

void start_clocks(Game* g) {
    g->frequency = plat_counter_frequency();
    g->last_counter = plat_counter();
    play_quit = 0;
    pad_clear();
    g->frame_period = 1.0 / core_fps(g->core);
    g->render_period = 1.0 / config().render_fps;
    g->frame_clock = 0;
    // A picture is due in the first pass.
    g->render_clock = g->render_period;
}

void measure_time(Game* g) {
    const int64_t now = plat_counter();
    const double elapsed = play_elapsed(g->last_counter, now, g->frequency);
    g->last_counter = now;
    g->frame_clock += elapsed;
    g->render_clock += elapsed;
}

// Counts Escs towards leaving; 1 when this Esc was the second of a pair.
int count_esc(uint32_t now) {
    ++esc_count;
    esc_last_ms = now;
    if (esc_count < 2) return 0;
    esc_count = 0;
    return 1;
}

void handle_key(Game* g, int key) {
    const uint32_t now = plat_ticks_ms();
    if (esc_count != 0 && now - esc_last_ms > ESC_PAIR_MS) esc_count = 0;
    if (key <= 0) return;
    if (key == KEY_ESC) {
        if (count_esc(now)) {
            play_quit = 1;
            pad_clear();
        }
        return;
    }
    esc_count = 0;
    switch (key) {
    case KEY_CTRL_Q:
        play_quit = 1;
        pad_clear();
        break;
    case KEY_CTRL_R:
        core_reset(g->core);
        pad_clear();
        play_screen_message("RESET pressed - saves untouched");
        break;
    case KEY_CTRL_S:
        play_screen_message(core_save_state(g->core, g->names.state_path) ? "Game saved - Ctrl+L loads it"
                                                                           : "Couldn't save game");
        break;
    case KEY_CTRL_L:
        play_screen_message(core_load_state(g->core, g->names.state_path) ? "Loaded your saved spot"
                                                                           : "No saved spot yet");
        break;
    case 'M':
    case 'm':
        if (!term_plays_sound())
            play_screen_message("No sound in this terminal");
        else
            play_screen_message(audio_toggle(g->stream) ? "SOUND ON" : "SOUND OFF");
        break;
    default:
        pad_press(key);
        break;
    }
}

void run_frames(Game* g) {
    const int frames = play_frames_due(&g->frame_clock, g->frame_period);
    for (int i = 0; i < frames; ++i) {
        core_run_frame(g->core);
        pad_count_down();
        core_set_buttons(g->core, pad_mask());
    }
}

void move_sound(Game* g) {
    unsigned n;
    while ((n = core_take_audio(g->core, g->audio, AUDIO_BLOCK_FRAMES)) > 0)
        audio_push(g->stream, g->audio, static_cast<int>(n));
    audio_pump(g->stream);
}

// 0 when a picture could not be sent: the caller is gone.
int send_picture_if_due(Game* g) {
    if (!play_picture_due(&g->render_clock, g->render_period)) return 1;
    unsigned width = 0;
    unsigned height = 0;
    const unsigned char* frame = core_get_frame(g->core, &width, &height);
    if (!frame) return 1;
    ByteBuffer picture;
    int sent = 1;
    if (sixel_encode_scaled(frame, static_cast<int>(width), static_cast<int>(height), PICTURE_WIDTH,
                            PICTURE_HEIGHT, &picture)) {
        door_printf("\x1b[2;12H");
        sent = door_send(picture.data, picture.length);
    }
    byte_buffer_free(&picture);
    return sent;
}

// A failed save is logged and the game goes on; the next period tries again.
void autosave_if_due(Game* g) {
    if (sram_autosave_run(&g->autosave, g->core, g->names.sram_path, g->last_counter) == SRAM_AUTOSAVE_FAILED)
        log_printf("Battery RAM autosave failed: %s", g->names.sram_path);
}

void sleep_if_early(const Game& g) {
    const int ms = play_sleep_ms(g.frame_clock, g.frame_period);
    if (ms >= 0) plat_sleep_ms(static_cast<unsigned>(ms));
}

void run_loop(Game* g) {
    while (door_connected()) {
        measure_time(g);
        // At most one key a pass; keys that come faster wait in the key queue.
        handle_key(g, key_read_now());
        core_set_buttons(g->core, pad_mask());
        run_frames(g);
        move_sound(g);
        if (!send_picture_if_due(g)) break;
        autosave_if_due(g);
        door_end_warn();
        sleep_if_early(*g);
        // The door having to end leaves the game as Ctrl+Q does.
        if (play_quit || door_end_reason()) break;
    }
}

void end_game(Game* g) {
    sram_autosave_end(&g->autosave);
    core_save_sram(g->core, g->names.sram_path);
    core_save_state(g->core, g->names.state_path);
    exit_trace("play: audio_destroy begin");
    audio_destroy(g->stream);
    exit_trace("play: audio_destroy end");
    exit_trace("play: core_close begin");
    core_close(g->core);
    exit_trace("play: core_close end");
    exit_trace("play: drain begin");
    key_drain();
    exit_trace("play: returning to ROM menu");
}

}  // namespace

void play(const char* file_name) {
    static Game game;  // too big for a comfortable stack frame; one game at a time
    Game* g = &game;
    *g = Game{};
    play_names_build(file_name, door_user_name(), &g->names);
    make_save_folders(g->names);
    g->core = core_open(config().module, g->names.rom_path);
    if (!g->core) {
        show_load_failure();
        return;
    }
    core_load_sram(g->core, g->names.sram_path);
    // No stream, so no clips and no commands, where the terminal would throw them away.
    if (term_plays_sound()) g->stream = audio_create(core_sample_rate(g->core), 16000, 70, 2.5, 0.2);
    play_screen_draw(g->names.title);
    start_clocks(g);
    if (!sram_autosave_begin(&g->autosave, g->core, config().sram_autosave_seconds, g->last_counter, g->frequency))
        log_printf("Battery RAM autosave off: no memory for its copy");
    plat_timer_precise_begin();
    run_loop(g);
    plat_timer_precise_end();
    end_game(g);
}
