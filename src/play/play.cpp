// SPDX-License-Identifier: GPL-2.0-or-later
// One game: opens the core with the chosen ROM, then runs the real-time play loop
// on the program's only thread. Each pass measures the time since the last one,
// takes the terminal's answers and at most one key, runs the frames the frame
// clock owes, turns the core's sound into clips, sends the clips that are still
// fresh and then a picture when one is due and the caller has taken the last one,
// and sleeps until input arrives or the next frame falls due. Nothing waits for a
// slow caller: the game keeps its speed, pictures are skipped and stale clips
// dropped; a terminal that stops answering gets nothing new until it answers
// again, and then the whole picture at once (pacing.h). Battery RAM that changed
// is saved every few seconds as the game runs.
// Leaving (the caller's keys, or the door having to end: a signal, time up, an
// idle caller) always saves battery RAM and the state, even when the caller has
// hung up.
// Where SyncTERM reports keys going down and up, the reports are on for the game
// alone (the menus read keys as before), and each pass hands them to the pad after
// its key, so a button is held exactly as long as its key.
// A game opened to a second caller has one more step a pass, for the other doors
// (play_host.h): player 2's keys hold the second joypad, and each guest gets the
// frames it asks for. A door that joined another's game runs no core: the same
// loop draws and plays what the host sends (play_guest.h), for its own caller.
#include "play/play.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "core/core.h"
#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "library/rom_zip.h"
#include "library/roms.h"
#include "picture/picture.h"
#include "picture/picture_room.h"
#include "picture/picture_screen.h"
#include "platform/platform.h"
#include "play/autosave.h"
#include "play/clip_schedule.h"
#include "play/pacing.h"
#include "play/pad.h"
#include "play/play_guest.h"
#include "play/play_host.h"
#include "play/play_screen.h"
#include "play/save_names.h"
#include "shell/config.h"
#include "shell/log.h"
#include "sixel/sixel.h"

namespace {

constexpr int PICTURE_ROW = 2;  // the picture's top-left character cell
constexpr int PICTURE_COLUMN = 12;
constexpr unsigned AUDIO_BLOCK_FRAMES = 8192;
constexpr uint32_t ESC_PAIR_MS = 600;  // the second Esc must follow the first within this
// Clips waiting to go: more than a stale clip's age holds is never needed.
constexpr int CLIP_QUEUE_SIZE = static_cast<int>(PACE_CLIP_STALE_MS / (AUDIO_CLIP_SECONDS * 1000)) + 1;
// Device Status Report: every target terminal answers "ESC [ 0 n", after it has
// taken in everything sent before, so the answer says the caller has the picture.
constexpr char STATUS_QUERY[] = "\x1b[5n";
// SyncTERM's physical key reports on and off. Never "ESC [ = 2 h" (no usual key
// bytes): a door that died with it set would leave the caller unable to type.
constexpr char KEY_REPORTS_ON[] = "\x1b[=1h";
constexpr char KEY_REPORTS_OFF[] = "\x1b[=1l";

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
    int64_t first_counter;
    int picture_owed;  // a picture fell due and has not gone yet
    PadHold pad;       // the caller's joypad, the first
    PadHold pad2;      // player 2's joypad, the second, in a game opened to one
    PaceState pace;
    PictureTarget target;  // the caller's picture format
    PictureSize picture_size;  // the game picture's, fitted to the caller's screen
    AudioClip clips[CLIP_QUEUE_SIZE];  // made, not sent yet, oldest first
    int clip_count;
    int flush_owed;  // clips were dropped: the terminal's queue is stale
    ClipSchedule schedule;  // the terminal's queue of clips, as reckoned from what went
    int level_sent;  // the clips' channel level went out, before the first clip
    uint32_t shown_changes;  // the core's count of frame changes at the last picture sent; 0: none sent
    PaceTimes answer_times;
    PlaySummary counts;
    SramAutosave autosave;
    PlayHost* host;    // a game opened to player 2: its guests; nullptr otherwise
    PlayGuest* guest;  // this door is player 2 or a watcher of another door's game
    int key_reports;   // the terminal reports keys going down and up, for this game
    int16_t audio[AUDIO_BLOCK_FRAMES * 2];
};

void make_save_folders(const GameNames& names) {
    // Both fail harmlessly when the folder already exists; saves fail later if not.
    plat_make_directory("saves");
    plat_make_directory(names.caller_dir);
}

// A zipped game is unpacked into memory and handed to the core as its bytes,
// named as the zip and the game in it ("roms/Game.zip#Game.nes").
// nullptr with *why set when the core or the game cannot be had.
Core* open_core(const GameNames& names, const char** why) {
    *why = nullptr;
    if (!rom_is_zip(names.rom_path)) return core_open(config().module, names.rom_path);
    size_t size = 0;
    char member[260] = "";
    unsigned char* data = rom_zip_read(names.rom_path, &size, member, sizeof member);
    if (!data) {
        log_printf("roms: %s could not be unpacked", names.rom_path);
        *why = "The game's zip could not be unpacked";
        return nullptr;
    }
    char path[sizeof names.rom_path + sizeof member + 1];
    std::snprintf(path, sizeof path, "%s#%s", names.rom_path, member);
    // For a core that reads only files: in the caller's own folder, never in roms.
    char file[sizeof names.caller_dir + sizeof names.save_name + 16];
    std::snprintf(file, sizeof file, "%s%c%s-unzipped.nes", names.caller_dir, PLAT_SEP, names.save_name);
    return core_open_game(config().module, path, data, size, file);
}

void show_load_failure(const char* why) {
    play_screen_load_failure(why ? why : core_last_error());
    plat_sleep_ms(3000);
}

void start_clocks(Game* g) {
    g->frequency = plat_counter_frequency();
    g->last_counter = plat_counter();
    g->first_counter = g->last_counter;
    play_quit = 0;
    pad_clear(&g->pad);
    pad_clear(&g->pad2);
    g->frame_period = 1.0 / (g->guest ? g->guest->fps : core_fps(g->core));
    g->render_period = 1.0 / config().render_fps;
    g->frame_clock = 0;
    // A picture is due in the first pass.
    g->render_clock = g->render_period;
    g->target = picture_target_now();
    g->picture_size = picture_game_size_now(g->target.format);
    picture_forget();  // the play screen was just drawn
    g->counts.picture_format = picture_format_name(g->target.format);
}

void measure_time(Game* g) {
    const int64_t now = plat_counter();
    const double elapsed = play_elapsed(g->last_counter, now, g->frequency);
    g->last_counter = now;
    g->frame_clock += elapsed;
    g->render_clock += elapsed;
}

// Everything that reaches the caller during a game goes through here, and counts.
int send_bytes(Game* g, const void* data, size_t length) {
    g->counts.bytes_sent += length;
    pace_sent(&g->pace, length, plat_ticks_ms());
    return door_send(data, length);
}

// The terminal's answer to the query after a picture: the caller has that picture.
// An answer much later than the one before tells that the terminal read late:
// the clips in flight reached it late and together, so its queue is out of step
// and is flushed before the next clip. The game's first answer counts too: SyncTERM
// opens its sound device at the first command for the clips' channel and reads
// nothing for a second or more meanwhile.
void note_answer(Game* g, const KeyAnswer& answer) {
    if (answer.kind != ANSWER_STATUS) return;
    uint32_t delay_ms = 0;
    const uint32_t delay_before = g->pace.last_delay_ms;
    if (!pace_answered(&g->pace, answer.at_ms, &delay_ms)) return;
    pace_times_add(&g->answer_times, delay_ms);
    if (clip_schedule_read_late(delay_ms, delay_before)) g->flush_owed = 1;
}

// Reads what the caller sent: every answer goes to the pacing, and at most one key
// is taken a pass; keys that come faster wait in the key queue.
int take_input(Game* g) {
    const int key = key_read_now();
    KeyAnswer answer;
    while (key_answer_take(&answer)) note_answer(g, answer);
    return key;
}

// Counts Escs towards leaving; 1 when this Esc was the second of a pair.
int count_esc(uint32_t now) {
    ++esc_count;
    esc_last_ms = now;
    if (esc_count < 2) return 0;
    esc_count = 0;
    return 1;
}

void drop_clips(Game* g) {
    for (int i = 0; i < g->clip_count; ++i) audio_clip_free(&g->clips[i]);
    g->clip_count = 0;
}

// Sound off: what the terminal has queued and what waits here is thrown away.
void silence_clips(Game* g) {
    drop_clips(g);
    g->flush_owed = 0;
    send_bytes(g, audio_flush_command(), audio_flush_command_length());
    clip_schedule_flushed(&g->schedule);
}

// M: the sound off and on, where there is sound to switch.
void toggle_sound(Game* g) {
    if (!term_plays_sound()) {
        play_screen_message("No sound in this terminal");
        return;
    }
    if (config().volume == 0) {
        play_screen_message("Sound is off on this BBS");
        return;
    }
    if (audio_toggle(g->stream)) {
        play_screen_message("SOUND ON");
        return;
    }
    if (g->stream) silence_clips(g);
    play_screen_message("SOUND OFF");
}

void handle_guest_key(Game* g, int key, uint32_t now);

void handle_key(Game* g, int key) {
    const uint32_t now = plat_ticks_ms();
    if (esc_count != 0 && now - esc_last_ms > ESC_PAIR_MS) esc_count = 0;
    if (key <= 0) return;
    if (g->guest) {
        handle_guest_key(g, key, now);
        return;
    }
    if (key == KEY_ESC) {
        if (count_esc(now)) {
            play_quit = 1;
            pad_clear(&g->pad);
        }
        return;
    }
    esc_count = 0;
    switch (key) {
    case KEY_CTRL_Q:
        play_quit = 1;
        pad_clear(&g->pad);
        break;
    case KEY_CTRL_R:
        core_reset(g->core);
        pad_clear(&g->pad);
        pad_clear(&g->pad2);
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
    case 'm': toggle_sound(g); break;
    default:
        pad_press(&g->pad, key);
        break;
    }
}

// The key reports of the pass, after its key: the caller's pad follows them, or
// player 2's door hands them to the host. Reports while they are off (stale ones
// of a game before) are thrown away.
void take_key_edges(Game* g) {
    KeyEdge edge;
    while (key_edge_take(&edge)) {
        if (!g->key_reports) continue;
        if (g->guest) play_guest_edge(g->guest, edge.code, edge.down, plat_ticks_ms());
        else pad_report(&g->pad, edge.code, edge.down);
    }
}

// Reports on for a game where the terminal gives them and this caller has a pad.
void key_reports_on(Game* g) {
    take_key_edges(g);
    if (!term_reports_keys() || (g->guest && g->guest->role != ROLE_PLAYER2)) return;
    g->key_reports = 1;
    send_bytes(g, KEY_REPORTS_ON, sizeof KEY_REPORTS_ON - 1);
}

// Off again on every way out of the game, before anything else is drawn.
void key_reports_off(Game* g) {
    if (!g->key_reports) return;
    g->key_reports = 0;
    send_bytes(g, KEY_REPORTS_OFF, sizeof KEY_REPORTS_OFF - 1);
}

void set_buttons(Game* g) {
    core_set_buttons(g->core, 0, pad_mask(g->pad));
    core_set_buttons(g->core, 1, pad_mask(g->pad2));
}

void run_frames(Game* g) {
    const int frames = play_frames_due(&g->frame_clock, g->frame_period);
    for (int i = 0; i < frames; ++i) {
        core_run_frame(g->core);
        pad_count_down(&g->pad);
        pad_count_down(&g->pad2);
        set_buttons(g);
    }
    g->counts.frames += frames;
}

// The game's sound: the core's, or what the host sent to this guest.
unsigned take_sound(Game* g) {
    return g->guest ? play_guest_take_audio(g->guest, g->audio, AUDIO_BLOCK_FRAMES)
                    : core_take_audio(g->core, g->audio, AUDIO_BLOCK_FRAMES);
}

void drop_oldest_clip(Game* g) {
    audio_clip_free(&g->clips[0]);
    std::memmove(g->clips, g->clips + 1, static_cast<size_t>(g->clip_count - 1) * sizeof g->clips[0]);
    --g->clip_count;
}

// The core's sound into the audio stream, and every whole clip of it into the queue.
void make_clips(Game* g) {
    unsigned n;
    while ((n = take_sound(g)) > 0) {
        if (g->host) play_host_audio(g->host, g->audio, n, plat_ticks_ms());
        audio_push(g->stream, g->audio, static_cast<int>(n));
    }
    AudioClip clip;
    while (audio_take_clip(g->stream, &clip)) {
        if (g->clip_count == CLIP_QUEUE_SIZE) {
            drop_oldest_clip(g);
            ++g->counts.clips_dropped;
            g->flush_owed = 1;
        }
        g->clips[g->clip_count++] = clip;
    }
}

// Adds the query whose answer tells that the terminal has read all sent before
// it behind what *out holds, to leave in the same write: a query of its own is a
// short write, which the system may hold until the caller acknowledges what went
// before. 0 when the buffer cannot grow; then nothing is asked.
int ask_terminal(Game* g, ByteBuffer* out) {
    if (!byte_buffer_append(out, STATUS_QUERY, sizeof STATUS_QUERY - 1)) return 0;
    pace_asked(&g->pace, plat_ticks_ms(), out->length);
    return 1;
}

// SyncTERM opens the clips' channel 12 dB down; set once a game, before its first
// clip, the channel plays each clip at its own volume (or lower, as the sysop set).
// 0 when the buffer cannot grow; then the level is still owed.
int add_level(Game* g, ByteBuffer* out) {
    char level[64];
    const size_t n = audio_level_command(config().volume, level, sizeof level);
    if (n && !byte_buffer_append(out, level, n)) return 0;
    g->level_sent = 1;
    return 1;
}

// A clip too old to send is dropped, and the terminal's queue, now stale, is
// flushed before the next.
void drop_stale_clips(Game* g, uint32_t now) {
    while (g->clip_count > 0 && pace_clip_stale(g->clips[0].made_ms, now)) {
        drop_oldest_clip(g);
        ++g->counts.clips_dropped;
        g->flush_owed = 1;
    }
}

// The flush the terminal is owed, and from then on its queue is empty. 0 when
// the buffer cannot grow; then the flush is still owed.
int add_flush(Game* g, ByteBuffer* out) {
    if (!byte_buffer_append(out, audio_flush_command(), audio_flush_command_length())) return 0;
    g->flush_owed = 0;
    clip_schedule_flushed(&g->schedule);
    return 1;
}

// Into an empty queue only the newest clip goes: the older ones would play
// behind it late for good, the queue that much deeper.
void keep_newest_clip(Game* g) {
    while (g->clip_count > 1) {
        drop_oldest_clip(g);
        ++g->counts.clips_dropped;
    }
}

// The oldest clip, behind the lead of silence an empty queue needs (clip_schedule.h).
// 0 when the buffer cannot grow; then neither goes and the clip waits.
int add_clip(Game* g, ByteBuffer* out, uint32_t now) {
    const AudioClip& clip = g->clips[0];
    const unsigned lead_ms = clip_schedule_lead_ms(g->schedule, clip.made_ms, now);
    char lead[128];
    const size_t lead_length = audio_silence_command(lead_ms, lead, sizeof lead);
    const size_t before = out->length;
    if (!byte_buffer_append(out, lead, lead_length) || !byte_buffer_append(out, clip.bytes, clip.length)) {
        out->length = before;
        return 0;
    }
    clip_schedule_sent(&g->schedule, now, lead_length ? lead_ms : 0, clip.sound_us);
    drop_oldest_clip(g);
    return 1;
}

// Clips go first and only while fresh; after dropping any, while the terminal is
// silent (what it takes in when it reads again comes all at once), and once after
// its sound device started, the terminal's own queue is flushed before the next,
// so the caller hears the game as it is now. A pass's clips and the query after them leave in one write.
void send_clips(Game* g) {
    const uint32_t now = plat_ticks_ms();
    drop_stale_clips(g, now);
    if (pace_terminal_silent(g->pace, now) || clip_schedule_settle_due(&g->schedule, now)) g->flush_owed = 1;
    ByteBuffer out;
    long sent = 0;
    while (g->clip_count > 0) {
        // What this pass has gathered counts as unsent already.
        if (!pace_clip_may_go(g->pace, now, door_unsent() + out.length)) break;
        if (!g->level_sent && !add_level(g, &out)) break;
        if (g->flush_owed && !add_flush(g, &out)) break;
        if (clip_schedule_empty(g->schedule, now)) keep_newest_clip(g);
        // A clip that finds no room waits for the next pass.
        if (!add_clip(g, &out, now)) break;
        ++sent;
    }
    if (sent > 0 && pace_query_after_clips(g->pace)) ask_terminal(g, &out);
    if (out.length > 0) send_bytes(g, out.data, out.length);
    g->counts.clips_sent += sent;
    byte_buffer_free(&out);
}

// The game's frames: the core's, or the newest the host sent to this guest.
uint32_t frame_changes(const Game& g) { return g.guest ? g.guest->changes : core_frame_changes(g.core); }

const unsigned char* newest_frame(Game* g, unsigned* width, unsigned* height) {
    if (!g->guest) return core_get_frame(g->core, width, height);
    *width = g->guest->width;
    *height = g->guest->height;
    return g->guest->changes ? g->guest->frame : nullptr;
}

// 1 when the frame is the one the last picture showed.
int frame_already_shown(const Game& g) {
    // A picture needs a frame, and the first frame counts as a change: 0 means none was sent.
    return g.shown_changes != 0 && g.shown_changes == frame_changes(g);
}

// The newest frame as a picture in the terminal's format at its place on the play
// screen, followed by the query whose answer says the caller has it, all in one
// write. 0 when the link failed.
int send_picture(Game* g, const unsigned char* frame, unsigned width, unsigned height) {
    ByteBuffer out;
    int sent = 1;
    if (picture_append_update(g->target, frame, static_cast<int>(width), static_cast<int>(height),
                              g->picture_size.width, g->picture_size.height, PICTURE_ROW, PICTURE_COLUMN, &out)) {
        g->pace.picture_bytes = out.length;
        g->counts.picture_bytes += out.length;
        if (pace_query_wanted(g->pace)) ask_terminal(g, &out);
        sent = send_bytes(g, out.data, out.length);
        if (!sent) picture_forget();
        g->shown_changes = frame_changes(*g);
        if (picture_last_update() == PICTURE_UPDATE_WHOLE) pace_whole_picture_sent(&g->pace, plat_ticks_ms());
        ++g->counts.pictures_sent;
    }
    byte_buffer_free(&out);
    return sent;
}

// A picture falls due by the render clock and goes once the caller has taken the
// last one; one that is still owed when the next falls due is skipped, as is one
// that would show nothing new, unless the caller's screen wants repairing. 0 when
// the link failed.
int send_picture_when_due(Game* g) {
    if (play_picture_due(&g->render_clock, g->render_period)) {
        if (g->picture_owed) ++g->counts.pictures_skipped;
        g->picture_owed = 1;
    }
    if (!g->picture_owed || !pace_picture_may_go(g->pace, plat_ticks_ms(), door_unsent())) return 1;
    g->picture_owed = 0;
    const int repaint = pace_repaint_due(g->pace, plat_ticks_ms());
    if (frame_already_shown(*g) && !repaint) {
        ++g->counts.pictures_skipped;
        return 1;
    }
    if (repaint) picture_forget();  // the caller's screen may be spoiled: this picture goes whole
    unsigned width = 0;
    unsigned height = 0;
    const unsigned char* frame = newest_frame(g, &width, &height);
    // No frame yet: the next picture is one render period on.
    return frame ? send_picture(g, frame, width, height) : 1;
}

// Sleeps until the caller's input arrives, held output can move, or the next
// frame or picture falls due. After a key, more may be queued: no sleep.
void wait_for_work(Game* g, int took_key) {
    if (took_key) return;
    const double seconds = play_wait_seconds(g->frame_clock, g->frame_period, g->render_clock, g->render_period);
    if (seconds <= 0) return;
    door_wait(g->last_counter + static_cast<int64_t>(seconds * static_cast<double>(g->frequency)));
}

// A failed save is logged and the game goes on; the next period tries again.
void autosave_if_due(Game* g) {
    if (sram_autosave_run(&g->autosave, g->core, g->names.sram_path, g->last_counter) == SRAM_AUTOSAVE_FAILED)
        log_printf("Battery RAM autosave failed: %s", g->names.sram_path);
}

// ---- A game shared with other doors ----------------------------------------

// The play screen's top line, for the host's caller, as guests come and go.
void show_host_message(const char* text, void*) { play_screen_message(text); }

// Player 2's keys hold the second joypad's buttons, as the caller's hold the first's.
void press_for_player2(int key, void* ctx) { pad_press(&static_cast<Game*>(ctx)->pad2, key); }
void report_for_player2(int code, int down, void* ctx) { pad_report(&static_cast<Game*>(ctx)->pad2, code, down); }

// One more step of the pass for the other doors: the host takes its guests'
// keys and sends them frames; a guest takes the host's frames and sound, and asks
// for the next frame so that it comes just before its own next picture is due.
void share_step(Game* g) {
    const uint32_t now = plat_ticks_ms();
    PlatSocket watched[PLAT_WATCH_MAX];
    int count = 0;
    if (g->host) {
        unsigned width = 0;
        unsigned height = 0;
        const unsigned char* frame = core_get_frame(g->core, &width, &height);
        play_host_step(g->host, frame, width, height, core_frame_changes(g->core), now);
        // A player 2 who left lets go of every button.
        if (play_host_count(*g->host, ROLE_PLAYER2) == 0) pad_clear(&g->pad2);
        count = play_host_sockets(*g->host, watched, PLAT_WATCH_MAX);
    }
    if (PlayGuest* guest = g->guest) {
        play_guest_step(guest, now);
        if (guest->end) return;
        if (guest->names_changed) {
            guest->names_changed = 0;
            char line[PEER_NAME_MAX + 16];
            if (guest->player2[0]) std::snprintf(line, sizeof line, "%s is player 2", guest->player2);
            if (guest->player2[0]) play_screen_message(line);
            else play_screen_message_stays("Waiting for player 2");
        }
        if (g->render_clock + g->frame_period >= g->render_period && pace_picture_may_go(g->pace, now, door_unsent()))
            play_guest_want(guest, now);
        watched[count++] = guest->peer.socket;
    }
    plat_wait_watch(watched, count);
}

// Player 2 leaves as the host does and plays its pad on the host's core; the
// state is the host's, so saving, loading and resetting are not player 2's. A
// watcher has no pad: only Ctrl+Q does something.
void handle_guest_key(Game* g, int key, uint32_t now) {
    if (key == KEY_CTRL_Q) {
        play_quit = 1;
        esc_count = 0;
        return;
    }
    if (g->guest->role != ROLE_PLAYER2) return;
    if (key == KEY_ESC) {
        if (count_esc(now)) play_quit = 1;
        return;
    }
    esc_count = 0;
    switch (key) {
    case KEY_CTRL_R:
    case KEY_CTRL_S:
    case KEY_CTRL_L: break;
    case 'M':
    case 'm': toggle_sound(g); break;
    default: play_guest_key(g->guest, key, now); break;
    }
}

void run_loop(Game* g) {
    door_set_waiting(0);
    while (door_connected()) {
        measure_time(g);
        const int key = take_input(g);
        handle_key(g, key);
        take_key_edges(g);
        set_buttons(g);
        run_frames(g);
        share_step(g);
        make_clips(g);
        if (!door_pump()) break;
        send_clips(g);
        if (!send_picture_when_due(g)) break;
        autosave_if_due(g);
        play_screen_tick();
        // A warning shares the top line with the messages, and gives it back to the title as they do.
        if (const char* warning = door_end_warning()) play_screen_message(warning);
        // The door having to end leaves the game as Ctrl+Q does.
        if (play_quit || door_end_reason() || (g->guest && g->guest->end)) break;
        wait_for_work(g, key > 0);
    }
    door_set_waiting(1);
    plat_wait_watch(nullptr, 0);
}

// One line in the run log for the sysop: how the game went over this link.
void log_summary(Game* g) {
    PlaySummary& s = g->counts;
    s.game_seconds = static_cast<double>(s.frames) * g->frame_period;
    s.wall_seconds = static_cast<double>(plat_counter() - g->first_counter) / static_cast<double>(g->frequency);
    s.answers = g->answer_times.count;
    s.answer_median_ms = pace_times_median(g->answer_times);
    s.answer_worst_ms = g->answer_times.worst_ms;
    char line[320];
    play_summary_text(s, line, sizeof line);
    log_printf("%s", line);
}

void end_game(Game* g) {
    sram_autosave_end(&g->autosave);
    core_save_sram(g->core, g->names.sram_path);
    core_save_state(g->core, g->names.state_path);
    if (g->host) {
        play_host_close(g->host);
        g->host = nullptr;
    }
    log_summary(g);
    drop_clips(g);
    exit_trace("play: audio_destroy begin");
    if (g->stream) door_send(audio_flush_command(), audio_flush_command_length());
    audio_destroy(g->stream);
    exit_trace("play: audio_destroy end");
    exit_trace("play: core_close begin");
    core_close(g->core);
    exit_trace("play: core_close end");
    exit_trace("play: drain begin");
    key_drain();
    exit_trace("play: returning to ROM menu");
}

// How long a guest's caller reads why the game ended before the menu returns.
constexpr unsigned GUEST_END_PAUSE_MS = 1000;

void end_guest_game(Game* g) {
    PlayGuest* guest = g->guest;
    const int end = guest->end;
    play_guest_leave(guest);
    log_summary(g);
    drop_clips(g);
    if (g->stream) door_send(audio_flush_command(), audio_flush_command_length());
    audio_destroy(g->stream);
    if (end) {
        char line[PEER_NAME_MAX + 32];
        if (end == GUEST_HOST_ENDED) std::snprintf(line, sizeof line, "%s ended the game", guest->host_name);
        play_screen_message(end == GUEST_HOST_ENDED ? line : "The game has ended");
        plat_sleep_ms(GUEST_END_PAUSE_MS);
    }
    exit_trace("play: drain begin");
    key_drain();
    exit_trace("play: returning to ROM menu");
}

// 1 where this caller hears the game: a terminal that plays the clips, and a sysop
// who has not turned the sound all the way down.
int wants_sound() {
    return term_plays_sound() && config().volume > 0;
}

// The clips in the form and the loading this caller's terminal takes. No stream, so
// no clips and no commands, where the caller would not hear them.
void open_stream(Game* g, double sample_rate) {
    if (!wants_sound()) return;
    g->stream = audio_create(sample_rate, AUDIO_OUTPUT_RATE, AUDIO_VOLUME, AUDIO_GAIN, AUDIO_CLIP_SECONDS);
    audio_set_delivery(g->stream, term_reads_flac() ? AUDIO_FLAC : AUDIO_WAV,
                       term_loads_inline() ? AUDIO_LOAD_BLOB : AUDIO_STORE_LOAD);
}

// Opens the game to player 2 and the watchers; without it the game goes on alone.
void open_to_guests(Game* g, const char* file_name) {
    static PlayHost host;
    const PlayHostHooks hooks{press_for_player2, show_host_message, g, report_for_player2};
    if (!play_host_open(&host, door_user_name(), g->names.title, file_name, core_fps(g->core),
                        core_sample_rate(g->core), hooks)) {
        play_screen_message("Couldn't open the game to player 2");
        return;
    }
    g->host = &host;
    play_screen_message_stays("Waiting for player 2");
}

}  // namespace

void play_choice_text(char* out, size_t size) {
    const char* sound = wants_sound()        ? (term_reads_flac() ? "FLAC" : "WAV")
                        : term_plays_sound() ? "none: volume 0"
                                             : "none: the terminal plays none";
    const int format = picture_target_now().format;
    const PictureSize picture = picture_game_size_now(format);
    std::snprintf(out, size, "Chose: pictures as %s %dx%d, sound as %s", format == PICTURE_JXL ? "JPEG XL" : "sixel",
                  picture.width, picture.height, sound);
}

void play_join(const OpenGame& open_game, int as_player2) {
    static Game game;
    static PlayGuest guest;
    Game* g = &game;
    *g = Game{};
    const char* why = "";
    if (!play_guest_join(&guest, open_game, as_player2, door_user_name(), wants_sound(), &why)) {
        play_screen_draw(open_game.title);
        play_screen_message(std::strcmp(why, "full") == 0 ? "That game is full" : "The game has ended");
        plat_sleep_ms(GUEST_END_PAUSE_MS);
        key_drain();
        return;
    }
    g->guest = &guest;
    std::snprintf(g->names.title, sizeof g->names.title, "%s", open_game.title);
    if (guest.sample_rate > 0) open_stream(g, guest.sample_rate);
    play_screen_draw(g->names.title);
    char line[2 * PEER_NAME_MAX + 32];
    if (as_player2) std::snprintf(line, sizeof line, "You are player 2 with %s", guest.host_name);
    else std::snprintf(line, sizeof line, "Watching - Ctrl+Q = back to the list");
    play_screen_message(line);
    start_clocks(g);
    key_reports_on(g);
    plat_timer_precise_begin();
    run_loop(g);
    key_reports_off(g);
    plat_timer_precise_end();
    end_guest_game(g);
}

void play(const char* file_name, int open, int resume) {
    static Game game;  // too big for a comfortable stack frame; one game at a time
    Game* g = &game;
    *g = Game{};
    play_names_build(file_name, door_user_name(), &g->names);
    make_save_folders(g->names);
    const char* why = nullptr;
    g->core = open_core(g->names, &why);
    if (!g->core) {
        show_load_failure(why);
        return;
    }
    core_load_sram(g->core, g->names.sram_path);
    // A state the core refuses leaves the game as it powered on.
    const int resumed = !resume || core_load_state(g->core, g->names.state_path);
    open_stream(g, core_sample_rate(g->core));
    play_screen_draw(g->names.title);
    if (!resumed) play_screen_message("Couldn't load your saved spot");
    if (open) open_to_guests(g, file_name);
    start_clocks(g);
    if (!sram_autosave_begin(&g->autosave, g->core, config().sram_autosave_seconds, g->last_counter, g->frequency))
        log_printf("Battery RAM autosave off: no memory for its copy");
    key_reports_on(g);
    plat_timer_precise_begin();
    run_loop(g);
    key_reports_off(g);
    plat_timer_precise_end();
    end_game(g);
}
