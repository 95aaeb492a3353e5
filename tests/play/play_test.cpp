// SPDX-License-Identifier: GPL-2.0-or-later
// The play loop as a whole, driven by the fake clock: a fake core counts the frames
// it runs and records the buttons it reads, a caller on a real loopback socket
// types keys at given fake times and collects everything the door sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "platform/platform.h"
#include "play/clip_schedule.h"
#include "play/pacing.h"
#include "play/play.h"
#include "play/play_host.h"
#include "play/peer.h"
#include "library/open_games.h"
#include "play_fake_core.h"
#include "shell/config.h"
#include "shell/log.h"
#include "support/jxl_decode.h"
#include "support/screen_rows.h"
#include "support/socket_probe.h"
#include "support/terminal_answers.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t MS = 1000;  // fake time runs in microseconds

// A key (or a hang-up, with empty bytes) that the caller sends at a fake time.
struct Typed {
    uint64_t at_ms;
    std::string bytes;
};

struct Caller {
    Loopback* link = nullptr;
    std::vector<Typed> script;
    size_t next = 0;
    std::string received;
    bool hung_up = false;
    // The caller's terminal stops reading from stop_ms until resume_ms.
    uint64_t stop_ms = UINT64_MAX;
    uint64_t resume_ms = UINT64_MAX;
    size_t received_at_resume = std::string::npos;
    // A terminal that answers each status query answer_ms after it read it; split
    // answers come in two packets 4 ms apart, and the first answer after
    // key_with_answer_ms carries key_with_answer behind it. From silent_from_ms it
    // reads on but answers nothing (as SyncTERM with its own menu open), until at
    // silent_until_ms it answers all it read meanwhile.
    uint64_t answer_ms = UINT64_MAX;
    uint64_t silent_from_ms = UINT64_MAX;
    uint64_t silent_until_ms = UINT64_MAX;
    bool split_answers = false;
    uint64_t key_with_answer_ms = UINT64_MAX;
    std::string key_with_answer;
    std::vector<Typed> answers;  // due, oldest first
    size_t scanned = 0;          // received bytes already looked at for queries
    std::vector<std::pair<uint64_t, size_t>> arrivals;  // (ms, bytes received by then)
    uint64_t read_us = 0;  // when the caller last read
    uint64_t read_every_us = MS;  // reading once a fake millisecond keeps long games quick
    std::function<void(uint64_t now_ms)> on_time;  // a test's own look at every moment of fake time
};

void caller_answer(Caller* c, uint64_t now_ms) {
    if (now_ms >= c->silent_from_ms && now_ms < c->silent_until_ms) return;
    for (size_t at = c->received.find("\x1b[5n", c->scanned); at != std::string::npos;
         at = c->received.find("\x1b[5n", at + 1)) {
        if (c->answer_ms == UINT64_MAX) continue;
        const uint64_t due = now_ms + c->answer_ms;
        std::string rest = "0n";
        if (due >= c->key_with_answer_ms) {
            rest += c->key_with_answer;
            c->key_with_answer_ms = UINT64_MAX;
        }
        if (c->split_answers) {
            c->answers.push_back({due, "\x1b["});
            c->answers.push_back({due + 4, rest});
        } else {
            c->answers.push_back({due, "\x1b[" + rest});
        }
    }
    c->scanned = c->received.size() >= 3 ? c->received.size() - 3 : 0;
    while (!c->answers.empty() && c->answers.front().at_ms <= now_ms) {
        peer_write(c->link->peer_fd, c->answers.front().bytes);
        c->answers.erase(c->answers.begin());
    }
}

void caller_hook(uint64_t now_us, void* ctx) {
    Caller* c = static_cast<Caller*>(ctx);
    while (c->next < c->script.size() && c->script[c->next].at_ms * MS <= now_us) {
        const std::string& bytes = c->script[c->next++].bytes;
        if (bytes.empty()) {
            loopback_close_peer(c->link);
            c->hung_up = true;
        } else if (!c->hung_up) {
            peer_write(c->link->peer_fd, bytes);
        }
    }
    const bool reading = now_us < c->stop_ms * MS || now_us >= c->resume_ms * MS;
    if (reading && now_us >= c->resume_ms * MS && c->received_at_resume == std::string::npos)
        c->received_at_resume = c->received.size();
    if (!c->hung_up && reading && (now_us - c->read_us >= c->read_every_us || now_us < c->read_us)) {
        const size_t before = c->received.size();
        c->received += peer_read(c->link->peer_fd, 0);
        // Fake time stands still while the system moves the door's bytes in real
        // time (wine does it on threads of its own): while the door's side is full,
        // give it the time to bring them, so the door finds the room this read made.
        for (int i = 0; i < 20 && !socket_wait_writable(c->link->door_fd, 5); ++i)
            c->received += peer_read(c->link->peer_fd, 0);
        c->read_us = now_us;
        if (c->received.size() != before) c->arrivals.push_back({now_us / MS, c->received.size()});
    }
    if (!c->hung_up && reading) caller_answer(c, now_us / MS);
    if (c->on_time) c->on_time(now_us / MS);
}

// Pictures whose first byte reached the caller from from_ms up to before to_ms.
size_t pictures_between(const Caller& c, uint64_t from_ms, uint64_t to_ms) {
    size_t n = 0;
    for (size_t at = c.received.find("\x1b[2;12H\x1bP"); at != std::string::npos;
         at = c.received.find("\x1b[2;12H\x1bP", at + 1)) {
        auto when = std::find_if(c.arrivals.begin(), c.arrivals.end(), [&](const auto& a) { return a.second > at; });
        if (when != c.arrivals.end() && when->first >= from_ms && when->first < to_ms) ++n;
    }
    return n;
}

const std::string play_screen =
    "\x1b[0m\x1b[2J\x1b[H\x1b[?25l"
    "\x1b[1;12H\x1b[1;32mTest Game"
    "\x1b[4;1H\x1b[1;32mCONTROLS"
    "\x1b[6;1H\x1b[1;37mArrows\x1b[7;1Hor WASD\x1b[8;2H\x1b[0;37mmove"
    "\x1b[10;1H\x1b[1;37mX / Space\x1b[11;2H\x1b[0;37mA button"
    "\x1b[13;1H\x1b[1;37mZ\x1b[14;2H\x1b[0;37mB button"
    "\x1b[16;1H\x1b[1;37mEnter\x1b[17;2H\x1b[0;37mStart"
    "\x1b[19;1H\x1b[1;37mTab\x1b[20;2H\x1b[0;37mSelect"
    "\x1b[4;71H\x1b[1;31mTO QUIT"
    "\x1b[6;71H\x1b[1;37mCtrl+Q"
    "\x1b[7;71H\x1b[0;37mor"
    "\x1b[8;71H\x1b[1;37mEsc Esc"
    "\x1b[11;71H\x1b[1;32mSOUND"
    "\x1b[12;71H\x1b[1;37mM on/off"
    "\x1b[15;71H\x1b[1;32mSAVE"
    "\x1b[16;71H\x1b[1;37mCtrl+S"
    "\x1b[18;71HCtrl+L"
    "\x1b[20;71HCtrl+R"
    "\x1b[17;72H\x1b[0;37msave\x1b[19;72Hload\x1b[21;72Hreset";

const char* const exit_lines[] = {
    "play: audio_destroy begin", "play: audio_destroy end", "play: core_close begin",
    "play: core_close end",      "play: drain begin",       "play: returning to ROM menu",
};

const std::string flush_apc = "\x1b_SyncTERM:A;Flush;C=2\x1b\\";
const std::string clip_store = "\x1b_SyncTERM:C;S;nesa";
// A clip's queue command (its sound slots are 200 to 207), and the silence the
// terminal makes itself and queues in slot 199.
const std::string clip_queue = "\x1b_SyncTERM:A;Queue;C=2;S=20";
const std::string silence_head = "\x1b_SyncTERM:A;Synth;S=199;W=SILENCE;T=";
const std::string silence_queue = "\x1b_SyncTERM:A;Queue;C=2;S=199\x1b\\";

// The milliseconds of the silence queued at `at` in out, and where it ends; -1 when
// no silence stands there.
long silence_at(const std::string& out, size_t at, size_t* end = nullptr) {
    if (out.compare(at, silence_head.size(), silence_head) != 0) return -1;
    const size_t close = out.find("\x1b\\", at);
    if (close == std::string::npos || out.compare(close + 2, silence_queue.size(), silence_queue) != 0) return -1;
    if (end) *end = close + 2 + silence_queue.size();
    return std::stol(out.substr(at + silence_head.size(), close - at - silence_head.size()));
}

// The counts of a game's run-log line; all -1 when the line does not read so.
struct LoggedGame {
    long frames = -1, pictures_sent = -1, pictures_skipped = -1, clips_sent = -1, clips_dropped = -1;
    long answers = -1, median_ms = -1, worst_ms = -1;
    char format[8] = "";
    double picture_bytes = -1;  // each
};

LoggedGame read_logged_game(const std::string& line) {
    LoggedGame g;
    double seconds = 0, rate = 0;
    if (std::sscanf(line.c_str(),
                    "play: %lf game s, %ld frames, pictures %ld sent %ld skipped, %7s %lf bytes each, "
                    "clips %ld sent %ld dropped, %lf bytes/s, answers %ld median %ld ms worst %ld ms",
                    &seconds, &g.frames, &g.pictures_sent, &g.pictures_skipped, g.format, &g.picture_bytes,
                    &g.clips_sent, &g.clips_dropped, &rate, &g.answers, &g.median_ms, &g.worst_ms) != 12)
        return LoggedGame{};
    return g;
}

std::string message(const std::string& text) { return "\x1b[1;1H\x1b[2K\x1b[1;33m" + text + "\x1b[0m"; }

size_t count_of(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// The mean length of the pictures in what the door sent, each from its head to its end.
double picture_bytes_each(const std::string& sent, const std::string& head, const std::string& end) {
    size_t total = 0, count = 0;
    for (size_t at = sent.find(head); at != std::string::npos; at = sent.find(head, at + 1)) {
        const size_t last = sent.find(end, at);
        if (last == std::string::npos) break;
        total += last + end.size() - at;
        ++count;
    }
    return count ? double(total) / double(count) : 0.0;
}

// The frames in which the core saw every bit of want held.
int frames_holding(const PlayFakeCoreRecord& r, uint16_t want) {
    int n = 0;
    for (int f = 0; f < r.frames && f < PLAY_FAKE_MAX_FRAMES; ++f)
        if ((r.masks[f] & want) == want) ++n;
    return n;
}

class PlayLoop : public ::testing::Test {
protected:
    TempDir dir{true};
    Loopback link = loopback_open();
    Caller caller;
    void* module = nullptr;
    PlayFakeCoreRecord* record = nullptr;

    void SetUp() override {
        dir.write("roms/Test_Game.nes", "not a real ROM; the fake core ignores it");
        // Held open by the test too, so the record outlives the game's core_close.
        module = plat_module_load(PLAY_FAKE_CORE_PATH);
        ASSERT_NE(module, nullptr);
        auto get = reinterpret_cast<PlayFakeCoreRecord* (*)()>(plat_module_symbol(module, "play_fake_core_record"));
        ASSERT_NE(get, nullptr);
        record = get();
        std::memset(record, 0, sizeof *record);
        Config c;
        std::snprintf(c.module, sizeof c.module, "%s", PLAY_FAKE_CORE_PATH);
        config_set(c);
        ASSERT_TRUE(door_open_on_socket(link.door_fd, dir.path(), "Ann ONeil-2"));
        caller.link = &link;
    }

    void TearDown() override {
        term_reset();
        key_reset();
        plat_fake_clock_set_hook(nullptr, nullptr);
        door_end_start(0, 0);
        log_close();
        door_close();
        loopback_close(&link);
        config_set(Config{});
        if (module) plat_module_free(module);
    }

    // Plays the game under the fake clock with the caller's script; returns the
    // fake time, in ms, at which play returned.
    uint64_t play_game(std::vector<Typed> script, int minutes_left = 0, int idle_minutes = 0, int open = 0,
                       int resume = 0) {
        caller.script = std::move(script);
        log_close();  // the run log of this test's folder
        FakeClock clock(5000, 20);
        door_end_start(minutes_left, idle_minutes);
        plat_fake_clock_set_hook(caller_hook, &caller);
        play("Test_Game.nes", open, resume);
        caller.read_us = 0;
        caller_hook(plat_fake_clock_now_us() + MS, &caller);
        plat_fake_clock_set_hook(nullptr, nullptr);
        return clock.now_ms();
    }

    // Asks the terminal as the door does at the start, the caller answering as terminal does.
    void probe_as(const TerminalAnswers& terminal) {
        term_reset();
        key_reset();
        // All the answers at once, as a terminal that answers quickly gives them.
        if (!terminal.bytes.empty()) peer_write(link.peer_fd, terminal.bytes + terminal.second);
        FakeClock clock(1000);
        term_probe();
        peer_read(link.peer_fd, 0);  // the queries
    }

    // The game's line in the run log.
    std::string run_log_line() {
        log_close();
        const std::string log = dir.read("tolvane.log");
        const size_t at = log.rfind("play: ");
        return at == std::string::npos ? "" : log.substr(at, log.find("\r\n", at) - at);
    }

    std::vector<std::string> exit_trace_texts() {
        std::vector<std::string> texts;
        std::string log = dir.read("tolvane-exit.log");
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find("\r\n", at);
            if (end == std::string::npos) break;
            texts.push_back(log.substr(at + 13, end - at - 13));  // after "hh:mm:ss.mmm "
            at = end + 2;
        }
        return texts;
    }
};

TEST_F(PlayLoop, DrawsThePlayScreenThenPicturesAtTheRenderRateWhileTheCoreRunsAtItsOwn) {
    const uint64_t ended = play_game({{2000, "\x11"}});
    EXPECT_EQ(caller.received.substr(0, play_screen.size()), play_screen);
    // Two seconds of game at 60 frames and 20 pictures a second; the quit key
    // lands in the pass after 2000 ms.
    EXPECT_NEAR(record->frames, 120, 1);
    EXPECT_NEAR(static_cast<double>(count_of(caller.received, "\x1b[2;12H\x1bP")), 40, 1);
    // The drain waits six empty reads of 25 ms after the last key.
    EXPECT_GE(ended, 2000u + 150u);
    EXPECT_LT(ended, 2000u + 200u);
}

TEST_F(PlayLoop, TheFirstPictureWaitsARenderPeriodWhenNoFrameWasReady) {
    // The first pass wants a picture but no frame has run; the next is due 50 ms
    // later, not as soon as a frame exists (about 17 ms in).
    struct Case {
        uint64_t quit_ms;
        size_t pictures;
    };
    constexpr Case cases[] = {{40, 0}, {70, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quit at " << c.quit_ms << " ms");
        std::memset(record, 0, sizeof *record);
        caller.received.clear();
        caller.next = 0;
        play_game({{c.quit_ms, "\x11"}});
        EXPECT_GE(record->frames, 2);
        EXPECT_EQ(count_of(caller.received, "\x1b[2;12H"), c.pictures);
        if (c.pictures) {
            EXPECT_EQ(caller.received.find("\x1b[2;12H"), play_screen.size());
        }
    }
}

TEST_F(PlayLoop, LeavingSavesBatteryRamAndStateAndTracesTheWayOut) {
    dir.write("saves/Ann_ONeil-2/Test_Game.srm", std::string("\x2a\0\0\0", 4) + std::string(12, '\0'));
    play_game({{500, "\x11"}});
    EXPECT_EQ(record->ram_at_first_frame, 42u) << "battery RAM is loaded before the first frame";
    const std::string srm = dir.read("saves/Ann_ONeil-2/Test_Game.srm");
    const std::string state = dir.read("saves/Ann_ONeil-2/Test_Game.state");
    ASSERT_EQ(srm.size(), 16u);
    ASSERT_EQ(state.size(), 4u);
    uint32_t frame_in_srm = 0;
    uint32_t frame_in_state = 0;
    std::memcpy(&frame_in_srm, srm.data(), 4);
    std::memcpy(&frame_in_state, state.data(), 4);
    EXPECT_EQ(frame_in_srm, static_cast<uint32_t>(record->frames));
    EXPECT_EQ(frame_in_state, static_cast<uint32_t>(record->frames));
    EXPECT_EQ(exit_trace_texts(), std::vector<std::string>(std::begin(exit_lines), std::end(exit_lines)));
}

TEST_F(PlayLoop, TwoEscsWithin600MsEndTheGameAndOthersDoNot) {
    struct Case {
        const char* name;
        std::vector<Typed> keys;
        uint64_t ends_before_ms;  // the game must have ended by then (plus the drain)
        uint64_t ends_after_ms;
    };
    const Case cases[] = {
        {"Esc then Esc 300 ms later", {{500, "\x1b"}, {800, "\x1b"}}, 900, 800},
        {"Esc then Esc 700 ms later", {{500, "\x1b"}, {1200, "\x1b"}}, 3100, 3000},
        {"Esc, 700 ms, Esc, Esc: the count started again", {{500, "\x1b"}, {1200, "\x1b"}, {1500, "\x1b"}},
         1600, 1500},
        {"Esc X Esc", {{500, "\x1b"}, {600, "x"}, {700, "\x1b"}}, 3100, 3000},
        {"two Escs in one packet", {{500, "\x1b\x1b"}}, 700, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(record, 0, sizeof *record);
        caller.next = 0;
        std::vector<Typed> keys = c.keys;
        keys.push_back({3000, "\x11"});  // Ctrl+Q ends a game that goes on
        const uint64_t ended = play_game(keys);
        const uint64_t drain = 150;
        EXPECT_GE(ended, c.ends_after_ms + drain);
        EXPECT_LT(ended, c.ends_before_ms + drain + 50);
    }
}

TEST_F(PlayLoop, PadKeysHoldTheirButtonsForTheirFramesAndCommandsReleaseThem) {
    Config c = config();
    c.dpad_hold_frames = 20;
    c.start_hold_frames = 6;
    config_set(c);
    // Right, later Start; then Left, and Ctrl+R five frames into its hold.
    play_game({{300, "d"}, {800, "\r"}, {1200, "\x1b[D"}, {1290, "\x12"}, {1800, "\x11"}});
    EXPECT_EQ(frames_holding(*record, 0x0080), 20);
    EXPECT_EQ(frames_holding(*record, 0x0008), 6);
    EXPECT_GE(frames_holding(*record, 0x0040), 4);
    EXPECT_LE(frames_holding(*record, 0x0040), 7) << "Ctrl+R releases the held Left at once";
    EXPECT_EQ(record->resets, 1);
    EXPECT_NE(caller.received.find(message("RESET pressed - saves untouched")), std::string::npos);
}

TEST_F(PlayLoop, CommandKeysAnswerOnRowOne) {
    play_game({{200, "\x0c"}, {400, "\x13"}, {600, "\x0c"}, {800, "M"}, {1000, "m"}, {1200, "\x11"}});
    const std::string& out = caller.received;
    const std::string flush = "\x1b_SyncTERM:A;Flush;C=2\x1b\\";
    const std::string in_order[] = {message("No saved spot yet"), message("Game saved - Ctrl+L loads it"),
                                    message("Loaded your saved spot"), flush + message("SOUND OFF"),
                                    message("SOUND ON")};
    size_t at = 0;
    for (const std::string& want : in_order) {
        const size_t found = out.find(want, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << want.substr(0, 40);
        at = found + want.size();
    }
    EXPECT_EQ(record->state_loads, 1);
}

// Continue: the saved spot is loaded before the first frame, with the battery RAM
// as always; without one, or with one the core refuses, the game starts from
// power-on and says so.
TEST_F(PlayLoop, ContinuingLoadsTheSavedSpotBeforeTheFirstFrame) {
    const std::string state_file = "saves/Ann_ONeil-2/Test_Game.state";
    const std::string refused = message("Couldn't load your saved spot");
    struct Case {
        const char* what;
        bool first_game;        // a game played and left before, which saves the state
        const char* ctrl_s_at;  // or a state saved with Ctrl+S in it (then left)
        const char* written;    // or this written as the state file; nullptr: none
        int resume;
        bool loads;
    };
    const Case cases[] = {
        {"left, then continued", true, nullptr, nullptr, 1, true},
        {"saved with Ctrl+S, then continued", true, "\x13", nullptr, 1, true},
        {"left, then started with Enter", true, nullptr, nullptr, 0, false},
        {"no saved spot", false, nullptr, nullptr, 1, false},
        {"a corrupt saved spot", false, nullptr, "bad", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("saves"));
        uint32_t saved = 0;
        uint32_t ram = 0;  // the battery RAM saved on leaving
        auto fresh_caller = [&] {
            caller.received.clear();
            caller.next = 0;
            caller.arrivals.clear();
        };
        fresh_caller();
        if (c.first_game) {
            std::vector<Typed> script;
            if (c.ctrl_s_at) script.push_back({500, c.ctrl_s_at});
            script.push_back({1000, "\x11"});
            // After Ctrl+S the save on leaving cannot be written (a folder stands
            // where its new file would go), so the spot is the one Ctrl+S saved.
            const std::string blocker = dir.file(state_file + ".tmp");
            caller.on_time = [&](uint64_t now_ms) {
                if (c.ctrl_s_at && now_ms >= 700) std::filesystem::create_directories(blocker);
            };
            play_game(script);
            caller.on_time = nullptr;
            std::filesystem::remove_all(blocker);
            const std::string state = dir.read(state_file);
            ASSERT_EQ(state.size(), sizeof saved);
            std::memcpy(&saved, state.data(), sizeof saved);
            ASSERT_GT(saved, 20u);
            if (c.ctrl_s_at) {
                EXPECT_LT(saved, static_cast<uint32_t>(record->frames) - 20) << "the spot Ctrl+S saved";
            }
            const std::string srm = dir.read("saves/Ann_ONeil-2/Test_Game.srm");
            ASSERT_GE(srm.size(), sizeof ram);
            std::memcpy(&ram, srm.data(), sizeof ram);
        }
        if (c.written) dir.write(state_file, c.written);
        std::memset(record, 0, sizeof *record);
        fresh_caller();
        play_game({{500, "\x11"}}, 0, 0, 0, c.resume);
        EXPECT_EQ(record->state_loads, c.loads ? 1 : 0);
        EXPECT_EQ(record->state_at_first_frame, c.loads ? saved : 0u);
        if (c.first_game) {
            EXPECT_EQ(record->ram_at_first_frame, ram) << "battery RAM as before";
        }
        EXPECT_EQ(caller.received.find(refused) != std::string::npos, c.resume && !c.loads);
    }
}

// When the byte at offset reached the caller, in ms since the game's clock started.
uint64_t arrival_ms(const Caller& c, size_t offset) {
    for (const auto& a : c.arrivals)
        if (a.second > offset) return a.first;
    return UINT64_MAX;
}

TEST_F(PlayLoop, AMessageGivesTheTopLineBackToTheTitleAfterFourSeconds) {
    // SOUND OFF at 200 ms would end at 4200, but SOUND ON at 3000 starts its own four seconds.
    play_game({{200, "M"}, {3000, "m"}, {9000, "\x11"}});
    const std::string& out = caller.received;
    const std::string title = "\x1b[1;1H\x1b[2K\x1b[1;12H\x1b[1;32mTest Game\x1b[0m";
    const size_t on = out.find(message("SOUND ON"));
    const size_t back = out.find(title);
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(back, std::string::npos);
    EXPECT_LT(on, back);
    EXPECT_EQ(count_of(out, title), 1u) << "the first message's time ended with the second";
    const uint64_t on_ms = arrival_ms(caller, on);
    const uint64_t back_ms = arrival_ms(caller, back);
    EXPECT_GE(back_ms, on_ms + 4000);
    EXPECT_LE(back_ms, on_ms + 4100);
}

TEST_F(PlayLoop, WaitingForPlayerTwoStaysUntilSomeoneJoins) {
    play_game({{9000, "\x11"}}, 0, 0, 1);
    const std::string& out = caller.received;
    ASSERT_NE(out.find(message("Waiting for player 2")), std::string::npos);
    EXPECT_EQ(out.find("\x1b[1;1H\x1b[2K\x1b[1;12H"), std::string::npos) << "the title came back over it";
}

TEST_F(PlayLoop, SoundGoesOnlyToTerminalsThatPlayIt) {
    struct Case {
        TerminalAnswers terminal;
        bool sound;
    };
    const Case cases[] = {{SYNCTERM_1332, true}, {SYNCTERM_1326, false}, {XTERM_VT340, false},
                          {XTERM_PLAIN, false}, {MLTERM, false}, {SILENT, true}};
    const std::string flush = "\x1b_SyncTERM:A;Flush;C=2\x1b\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal.name);
        probe_as(c.terminal);
        std::memset(record, 0, sizeof *record);
        caller.received.clear();
        caller.next = 0;
        play_game({{1000, "M"}, {1400, "m"}, {2000, "\x11"}});
        const std::string& out = caller.received;
        EXPECT_EQ(out.substr(0, play_screen.size()), play_screen);
        // Clips while the sound is on, each queued.
        const size_t clips = count_of(out, clip_queue);
        if (c.sound) {
            EXPECT_GE(clips, 30u);
            EXPECT_NE(out.find(flush + message("SOUND OFF")), std::string::npos);
            EXPECT_NE(out.find(message("SOUND ON")), std::string::npos);
            EXPECT_EQ(out.find("No sound in this terminal"), std::string::npos);
        } else {
            EXPECT_EQ(clips, 0u);
            EXPECT_EQ(out.find("\x1b_"), std::string::npos) << "no audio command of any kind";
            EXPECT_EQ(count_of(out, message("No sound in this terminal")), 2u);
            EXPECT_EQ(out.find("SOUND O"), std::string::npos);
        }
        EXPECT_NEAR(record->frames, 120, 1) << "the game itself runs the same";
    }
}

TEST_F(PlayLoop, PicturesGoInTheFormatTheSettingAndTheTerminalChoose) {
    struct Case {
        TerminalAnswers terminal;
        int setting;
        bool jxl;
    };
    const Case cases[] = {{SYNCTERM_110_JXL, VIDEO_FORMAT_AUTO, true},   {SYNCTERM_110_JXL, VIDEO_FORMAT_SIXEL, false},
                          {SYNCTERM_1332, VIDEO_FORMAT_AUTO, false},     {SYNCTERM_1332, VIDEO_FORMAT_JXL, false},
                          {SYNCTERM_110_MUTE, VIDEO_FORMAT_JXL, true},   {XTERM_VT340, VIDEO_FORMAT_JXL, false},
                          {SYNCTERM_110_JXL_9X14, VIDEO_FORMAT_AUTO, true}};
    const std::string sixel_head = "\x1b[2;12H\x1bP";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal.name) + " format " + std::to_string(c.setting));
        probe_as(c.terminal);
        Config settings = config();
        settings.format = c.setting;
        config_set(settings);
        std::memset(record, 0, sizeof *record);
        record->still_picture = 1;
        caller.received.clear();
        caller.next = 0;
        play_game({{1000, "x"}, {2000, "\x11"}});
        // The picture's top-left pixel is that of row 2, column 12, as the sixel's cursor move puts it.
        const TermInfo& t = term_info();
        const int cell_width = t.cell_width ? t.cell_width : 8, cell_height = t.cell_height ? t.cell_height : 16;
        const std::string jxl_head = "\x1b_SyncTERM:C;DrawJXLBlob;DX=" + std::to_string(11 * cell_width) +
                                     ";DY=" + std::to_string(cell_height) + ";";
        const std::string& out = caller.received;
        EXPECT_EQ(count_of(out, c.jxl ? jxl_head : sixel_head), 3u) << "the same pictures, unchanged ones skipped";
        EXPECT_EQ(count_of(out, c.jxl ? sixel_head : "DrawJXLBlob"), 0u);
        const LoggedGame logged = read_logged_game(run_log_line());
        EXPECT_EQ(logged.pictures_sent, 3);
        EXPECT_STREQ(logged.format, c.jxl ? "jxl" : "sixel");
        EXPECT_NEAR(logged.picture_bytes,
                    picture_bytes_each(out, c.jxl ? jxl_head : sixel_head, "\x1b\\"), 0.5);
        if (c.jxl) {
            const size_t at = out.find(jxl_head) + jxl_head.size();
            std::string codestream;
            ASSERT_TRUE(base64_decode(out.substr(at, out.find("\x1b\\", at) - at), &codestream));
            ASSERT_GE(codestream.size(), 2u);
            EXPECT_EQ(codestream.substr(0, 2), "\xff\x0a");
        }
    }
}

// Each terminal that plays sound gets the channel's level once, before the first
// clip, and then its clips in the best form it takes: FLAC where SyncTERM said its
// decoder reads it, loaded inline from revision 1.329, stored and loaded before.
TEST_F(PlayLoop, EachSyncTermGetsTheLevelThenClipsInTheFormItTakesBest) {
    struct Case {
        const char* name;
        std::string revision;  // empty: a terminal that never answers
        std::string flac_answer;
        std::string first_clip;  // how the first clip begins, to the first base64 characters of its file
        bool inline_load;
    };
    const std::string flac = "ZkxhQ";  // "fLaC" in base64
    const std::string wav = "UklGR";   // "RIFF"
    const Case cases[] = {
        {"FlacYes", "1;332", "\x1b[=7;101;23;1;1n", "\x1b_SyncTERM:A;LoadBlob;S=200;" + flac, true},
        {"FlacNo", "1;332", "\x1b[=7;101;23;1;0n", "\x1b_SyncTERM:A;LoadBlob;S=200;" + wav, true},
        {"InlineWithoutQuery", "1;329", "", "\x1b_SyncTERM:A;LoadBlob;S=200;" + wav, true},
        {"StoredAndLoaded", "1;328", "", "\x1b_SyncTERM:C;S;nesa0.wav;" + wav, false},
        {"NeverAnswers", "", "", "\x1b_SyncTERM:C;S;nesa0.wav;" + wav, false},
    };
    const std::string level = "\x1b_SyncTERM:A;Volume;C=2;V=100\x1b\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answers;
        if (!c.revision.empty()) {
            const std::string attributes = "\x1b[=67;84;101;114;109;" + c.revision + "c";
            answers = "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c" + attributes + c.flac_answer + attributes;
        }
        probe_as({c.name, answers});
        std::memset(record, 0, sizeof *record);
        caller.received.clear();
        caller.next = 0;
        play_game({{2000, "\x11"}});
        const std::string& out = caller.received;
        EXPECT_EQ(count_of(out, level), 1u);
        const size_t first_apc = out.find("\x1b_");
        ASSERT_NE(first_apc, std::string::npos);
        EXPECT_EQ(out.substr(first_apc, level.size()), level) << "the level goes before any clip";
        size_t first_clip = 0;
        EXPECT_GT(silence_at(out, first_apc + level.size(), &first_clip), 0) << "a lead of silence";
        EXPECT_EQ(out.substr(first_clip, c.first_clip.size()), c.first_clip);
        const size_t clips = count_of(out, clip_queue);
        EXPECT_GE(clips, 40u);
        EXPECT_EQ(count_of(out, "\x1b_SyncTERM:A;LoadBlob;S="), c.inline_load ? clips : 0u);
        EXPECT_EQ(count_of(out, clip_store), c.inline_load ? 0u : clips);
    }
}

// The sysop's level goes to the channel; at 0 no sound goes out at all, and M says so.
TEST_F(PlayLoop, TheSoundSettingSetsTheLevelAndZeroSendsNoSound) {
    struct Case {
        int volume;
        bool sound;
    };
    for (const Case& c : {Case{37, true}, Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.volume);
        Config settings = config();
        settings.volume = c.volume;
        config_set(settings);
        probe_as(SILENT);
        std::memset(record, 0, sizeof *record);
        caller.received.clear();
        caller.next = 0;
        play_game({{1000, "M"}, {1400, "m"}, {2000, "\x11"}});
        const std::string& out = caller.received;
        if (c.sound) {
            const std::string level = "\x1b_SyncTERM:A;Volume;C=2;V=" + std::to_string(c.volume) + "\x1b\\";
            EXPECT_EQ(out.find("\x1b_"), out.find(level));
            EXPECT_EQ(count_of(out, level), 1u);
            EXPECT_NE(out.find(message("SOUND OFF")), std::string::npos);
        } else {
            EXPECT_EQ(out.find("\x1b_"), std::string::npos) << "no audio command of any kind";
            EXPECT_EQ(count_of(out, message("Sound is off on this BBS")), 2u);
            EXPECT_EQ(out.find("SOUND O"), std::string::npos);
        }
        EXPECT_NEAR(record->frames, 120, 1) << "the game itself runs the same";
    }
}

TEST_F(PlayLoop, ThePlayScreenAndItsPicturesFitInSyncTermsTwentyFourRows) {
    play_game({{300, "\x11"}});
    ASSERT_GE(count_of(caller.received, "\x1b[2;12H\x1bP"), 1u);
    EXPECT_LE(screen_last_row(caller.received, 16), 24);
}

TEST_F(PlayLoop, SavesThatCannotBeWrittenSaySoAndTheGameGoesOn) {
    dir.write("saves", "a file where the folder should be");
    play_game({{300, "\x13"}, {600, "\x11"}});
    EXPECT_NE(caller.received.find(message("Couldn't save game")), std::string::npos);
    EXPECT_NEAR(record->frames, 36, 1);
    EXPECT_EQ(exit_trace_texts().size(), 6u);
}

TEST_F(PlayLoop, ACallerWhoHangsUpStillGetsTheGameSaved) {
    const uint64_t ended = play_game({{700, ""}});
    EXPECT_LT(ended, 1000u);
    EXPECT_EQ(dir.read("saves/Ann_ONeil-2/Test_Game.srm").size(), 16u);
    EXPECT_EQ(dir.read("saves/Ann_ONeil-2/Test_Game.state").size(), 4u);
    EXPECT_EQ(exit_trace_texts(), std::vector<std::string>(std::begin(exit_lines), std::end(exit_lines)));
}

TEST_F(PlayLoop, ACoreThatWillNotLoadShowsWhyPausesAndSavesNothing) {
    Config c = config();
    std::snprintf(c.module, sizeof c.module, "%s", (dir.path() + "/no_such_core.so").c_str());
    config_set(c);
    const uint64_t ended = play_game({});
    const std::string head = "\x1b[2J\x1b[H\x1b[1;31mCORE LOAD FAILED\r\n";
    ASSERT_EQ(caller.received.substr(0, head.size()), head);
    EXPECT_GT(caller.received.size(), head.size()) << "the error text follows";
    EXPECT_EQ(caller.received.find("\x1b[?25l"), std::string::npos) << "no play screen";
    EXPECT_GE(ended, 3000u);
    EXPECT_LT(ended, 3100u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("saves/Ann_ONeil-2")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("saves/Ann_ONeil-2")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("tolvane-exit.log")));
    EXPECT_EQ(record->frames, 0);
}

TEST_F(PlayLoop, AStillGameSendsNoPictureTwiceAndLogsTheSkippedOnes) {
    record->still_picture = 1;
    // A held for 20 frames changes the picture; letting go changes it back.
    play_game({{1000, "x"}, {2000, "\x11"}});
    EXPECT_EQ(count_of(caller.received, "\x1b[2;12H\x1bP"), 3u);
    EXPECT_NEAR(record->frames, 120, 1) << "frames are never skipped";
    const std::string line = run_log_line();
    const LoggedGame logged = read_logged_game(line);
    EXPECT_EQ(logged.frames, record->frames) << line;
    EXPECT_EQ(logged.pictures_sent, 3) << line;
    EXPECT_NEAR(logged.pictures_skipped, 37, 2) << "40 fell due: " << line;
    EXPECT_EQ(logged.clips_dropped, 0) << line;
    EXPECT_NEAR(logged.clips_sent, 50, 1) << "two seconds of sound in clips of 40 ms: " << line;
    EXPECT_STREQ(logged.format, "sixel") << line;
    EXPECT_NEAR(logged.picture_bytes, picture_bytes_each(caller.received, "\x1b[2;12H\x1bP", "\x1b\\"), 0.5) << line;
    // The game's last word to the terminal is the flush of its sound.
    ASSERT_GE(caller.received.size(), flush_apc.size());
    EXPECT_EQ(caller.received.substr(caller.received.size() - flush_apc.size()), flush_apc);
}

TEST_F(PlayLoop, ACallerWhoStopsReadingKeepsTheGameAndThenHearsItAsItIsNow) {
    // A small receive buffer, so the link backs up soon after the caller stops.
    socket_set_receive_buffer(link.peer_fd, 32768);
    caller.stop_ms = 1000;
    caller.resume_ms = 9000;
    const uint64_t ended = play_game({{11000, "\x11"}});
    EXPECT_LT(ended, 11300u) << "the game was never held up by the caller";
    EXPECT_NEAR(record->frames, 660, 2) << "full speed all along";
    const std::string line = run_log_line();
    const LoggedGame logged = read_logged_game(line);
    // Of the eight seconds of sound made during the stall, what the system's socket
    // buffers still took left; how much that is differs between systems (Linux
    // drops four seconds or more here, Windows about two and a half).
    EXPECT_GE(logged.clips_dropped, 50) << "two seconds of sound or more could not leave in time: " << line;
    // Eleven seconds of sound in clips of 40 ms: all sent or dropped but the last
    // few, still fresh at the end.
    EXPECT_LE(logged.clips_sent + logged.clips_dropped, 275) << line;
    EXPECT_GE(logged.clips_sent + logged.clips_dropped, 260) << line;

    // After the stall: the terminal's stale queue is flushed before new clips.
    ASSERT_NE(caller.received_at_resume, std::string::npos);
    const std::string after = caller.received.substr(caller.received_at_resume);
    const size_t flush = after.find(flush_apc);
    ASSERT_NE(flush, std::string::npos);
    // Then a lead of silence and a clip: the queue starts again as a game does.
    size_t first_clip = 0;
    EXPECT_GT(silence_at(after, flush + flush_apc.size(), &first_clip), 0) << "a lead of silence after the flush";
    EXPECT_EQ(after.compare(first_clip, clip_store.size(), clip_store), 0) << "sound goes on after the flush";
    EXPECT_GE(count_of(after.substr(flush), clip_store), 40u) << "about two seconds of fresh sound";
    EXPECT_GE(count_of(after, "\x1b[2;12H\x1bP"), 20u) << "pictures go on too";
}

// ---- The sound as SyncTERM plays it --------------------------------------------

// SyncTERM takes sound from a channel's queue about this long before it is heard:
// its PulseAudio stream's target of 2048 frames at 44.1 kHz and the pull that fills it.
constexpr double SYNCTERM_OUTPUT_MS = 53;

// One thing queued on the clips' channel, as the terminal got it and played it.
struct Queued {
    double arrived_ms = 0;
    double length_ms = 0;
    std::string samples;  // a clip's 8-bit samples at 16 kHz; empty for silence
    double start_ms = 0;  // when the channel began to play it
    bool first = false;   // the first queued in the game or after a flush
};

// The clips' channel as SyncTERM plays it, from what reached the caller and when:
// each sound queued plays from the later of its arrival and the end of the one
// before; a flush stops the one playing and drops those behind it. Clips are WAV
// files, stored and loaded or loaded inline; silence is the terminal's own.
std::vector<Queued> syncterm_channel(const Caller& c) {
    const std::string& out = c.received;
    std::map<std::string, std::string> cache;  // stored files by name
    std::map<int, Queued> slots;
    std::vector<Queued> played;
    double end = -1e18;
    bool flushed = true;
    const std::string apc = "\x1b_SyncTERM:";
    for (size_t at = out.find(apc); at != std::string::npos; at = out.find(apc, at + 1)) {
        const size_t close = out.find("\x1b\\", at);
        if (close == std::string::npos) break;
        const std::string text = out.substr(at + apc.size(), close - at - apc.size());
        const double arrived = static_cast<double>(arrival_ms(c, close + 1));
        const auto field = [&](const std::string& key) {
            const size_t k = text.find(";" + key + "=");
            return k == std::string::npos ? -1 : std::atoi(text.c_str() + k + key.size() + 2);
        };
        const auto clip_of = [](const std::string& file) {
            Queued q;
            q.samples = file.size() > 44 ? file.substr(44) : "";
            q.length_ms = static_cast<double>(q.samples.size()) / 16.0;
            return q;
        };
        std::string file;
        if (text.rfind("C;S;", 0) == 0) {
            const size_t semi = text.find(';', 4);
            EXPECT_TRUE(base64_decode(text.substr(semi + 1), &file));
            cache[text.substr(4, semi - 4)] = file;
        } else if (text.rfind("A;Load;", 0) == 0) {
            slots[field("S")] = clip_of(cache[text.substr(text.rfind(';') + 1)]);
        } else if (text.rfind("A;LoadBlob;", 0) == 0) {
            const size_t semi = text.find(';', text.find("S="));
            EXPECT_TRUE(base64_decode(text.substr(semi + 1), &file));
            slots[field("S")] = clip_of(file);
        } else if (text.rfind("A;Synth;", 0) == 0) {
            EXPECT_NE(text.find(";W=SILENCE;"), std::string::npos) << text;
            Queued q;
            q.length_ms = field("T");
            slots[field("S")] = q;
        } else if (text.rfind("A;Queue;C=2;", 0) == 0) {
            Queued q = slots[field("S")];
            slots.erase(field("S"));
            q.arrived_ms = arrived;
            q.start_ms = std::max(arrived, end);
            q.first = flushed;
            flushed = false;
            end = q.start_ms + q.length_ms;
            played.push_back(q);
        } else if (text == "A;Flush;C=2") {
            while (!played.empty() && played.back().start_ms >= arrived) played.pop_back();
            if (!played.empty() && played.back().start_ms + played.back().length_ms > arrived)
                played.back().length_ms = arrived - played.back().start_ms;
            end = arrived;
            flushed = true;
        }
    }
    return played;
}

// When the caller hears the first sound of a frame with a button held (three times
// as loud, see the fake core) that reached it from from_ms on; -1 when none did.
double heard_loud_from(const std::vector<Queued>& played, double from_ms) {
    for (const Queued& q : played) {
        if (q.arrived_ms < from_ms) continue;
        for (size_t i = 0; i < q.samples.size(); ++i)
            if (std::abs(static_cast<uint8_t>(q.samples[i]) - 127) > 55)
                return q.start_ms + static_cast<double>(i) / 16.0 + SYNCTERM_OUTPUT_MS;
    }
    return -1;
}

// What a game's sound did as SyncTERM played it: the channel, and the frames
// the core ran by each moment, to tell when a press first showed.
struct HeardGame {
    std::vector<Queued> played;
    std::vector<std::pair<uint64_t, int>> frames_by;  // (ms, frames run by then)
};

// Every clip that reached the caller from from_ms up to before to_ms followed the
// one before with no gap and at least 20 ms before its turn; returns how many.
size_t clips_in_step(const std::vector<Queued>& played, double from_ms, double to_ms) {
    size_t clips = 0;
    for (size_t i = 1; i < played.size(); ++i) {
        const Queued& q = played[i];
        if (q.arrived_ms < from_ms || q.arrived_ms >= to_ms) continue;
        EXPECT_FALSE(q.samples.empty()) << "no silence in steady play, at " << q.arrived_ms;
        EXPECT_DOUBLE_EQ(q.start_ms, played[i - 1].start_ms + played[i - 1].length_ms)
            << "no gap before the clip that came at " << q.arrived_ms;
        EXPECT_GE(q.start_ms - q.arrived_ms, 20.0) << "slack of the clip that came at " << q.arrived_ms;
        ++clips;
    }
    return clips;
}

// How long after the first frame that held A from at_ms on ran the caller heard
// it (the frame's picture cannot have been shown before); -1 when it never was.
double heard_after_frame(const HeardGame& game, const PlayFakeCoreRecord& record, uint64_t at_ms) {
    auto by = std::find_if(game.frames_by.begin(), game.frames_by.end(), [&](const auto& f) { return f.first >= at_ms; });
    if (by == game.frames_by.end()) return -1;
    int frame = by->second;
    while (frame < record.frames && frame < PLAY_FAKE_MAX_FRAMES && !(record.masks[frame] & 1u << 8)) ++frame;
    const auto ran = std::find_if(game.frames_by.begin(), game.frames_by.end(), [&](const auto& f) { return f.second > frame; });
    if (ran == game.frames_by.end()) return -1;
    const double heard = heard_loud_from(game.played, static_cast<double>(ran->first));
    return heard < 0 ? -1 : heard - static_cast<double>(ran->first);
}

// The leads of silence, each at the head of an empty queue (first in the game or
// after a flush), and silence nowhere else: when each arrived.
std::vector<double> leads_of(const std::vector<Queued>& played) {
    std::vector<double> leads;
    for (const Queued& q : played) {
        EXPECT_EQ(q.first, q.samples.empty()) << "silence first after a flush and only there, at " << q.arrived_ms;
        if (q.first) {
            EXPECT_GT(q.length_ms, 0);
            leads.push_back(q.arrived_ms);
        }
    }
    return leads;
}

class PlayLoopHeard : public PlayLoop {
protected:
    // Plays the script to a caller that answers as SyncTERM does, reading at once.
    HeardGame play_heard(std::vector<Typed> script) {
        HeardGame game;
        caller.answer_ms = 1;
        caller.on_time = [&](uint64_t now) {
            if (game.frames_by.empty() || game.frames_by.back().second != record->frames)
                game.frames_by.push_back({now, record->frames});
        };
        std::sort(script.begin(), script.end(), [](const Typed& a, const Typed& b) { return a.at_ms < b.at_ms; });
        play_game(script);
        caller.on_time = nullptr;
        game.played = syncterm_channel(caller);
        return game;
    }
};

// A minute of steady play as SyncTERM plays it, modelled from when each byte
// reached the caller: every clip arrives 20 ms or more before its turn, with no
// gap between clips, after a lead of silence at the start and one more when the
// queue is started afresh, in case SyncTERM's sound device started late; a press
// is heard at most 150 ms after the frame that shows it ran, so no later behind
// its picture.
TEST_F(PlayLoopHeard, InSteadyPlayEveryClipIsInTimeAndThePressIsHeardWithItsPicture) {
    std::vector<Typed> script{{61000, "\x11"}};
    for (uint64_t at = 3000; at < 60000; at += 5000) script.push_back({at, "x"});
    const HeardGame game = play_heard(script);
    ASSERT_GT(record->frames, 3600);
    const std::vector<double> leads = leads_of(game.played);
    ASSERT_EQ(leads.size(), 2u);
    EXPECT_LT(leads[0], 1000);
    EXPECT_GE(leads[1], leads[0] + CLIP_SETTLE_MS);
    EXPECT_LT(leads[1], leads[0] + CLIP_SETTLE_MS + 100);
    EXPECT_GE(clips_in_step(game.played, 2000, 61000), 1455u) << "59 s of 40 ms clips";
    for (uint64_t at = 3000; at < 60000; at += 5000) {
        SCOPED_TRACE(testing::Message() << "pressed at " << at);
        const double lag = heard_after_frame(game, *record, at);
        EXPECT_GE(lag, 0.0);
        EXPECT_LE(lag, 150.0);
    }
}

// After the sound was switched off and on, a stall of 5 s (SyncTERM's own menu
// open) and one of 0.3 s (too short to drop a clip, but the clips sent meanwhile
// arrive together): the queue starts afresh behind a lead of silence, and 2 s on
// the clips are in time again and a press is heard with its picture.
TEST_F(PlayLoopHeard, AfterMOrAStallTheSoundIsBackInStepWithinTwoSeconds) {
    struct Case {
        const char* name;
        std::vector<Typed> keys;
        uint64_t stop_ms, resume_ms;
        uint64_t over_ms;  // when the upset is over
    };
    const Case cases[] = {
        {"M off and on", {{4000, "m"}, {5000, "M"}}, UINT64_MAX, UINT64_MAX, 5000},
        {"a 5 s stall", {}, 4000, 9000, 9000},
        {"a 0.3 s stall", {}, 4000, 4300, 4300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(record, 0, sizeof *record);
        caller = Caller{};
        caller.link = &link;
        caller.stop_ms = c.stop_ms;
        caller.resume_ms = c.resume_ms;
        const uint64_t back = c.over_ms + 2000;
        std::vector<Typed> script = c.keys;
        script.push_back({back, "x"});
        script.push_back({back + 5000, "\x11"});
        const HeardGame game = play_heard(script);
        const std::vector<double> leads = leads_of(game.played);
        ASSERT_EQ(leads.size(), 3u) << "at the start, once settled, after the upset";
        EXPECT_GE(leads[2], static_cast<double>(c.over_ms));
        EXPECT_LT(leads[2], static_cast<double>(c.over_ms) + 600) << "the lead comes when the sound goes on";
        EXPECT_GE(clips_in_step(game.played, 2000, 4000), 45u) << "in step before";
        EXPECT_GE(clips_in_step(game.played, static_cast<double>(back), static_cast<double>(back) + 5000), 120u);
        const double lag = heard_after_frame(game, *record, back);
        EXPECT_GE(lag, 0.0);
        EXPECT_LE(lag, 150.0);
    }
}

// A terminal that answers each query: pictures go as fast as the answers allow,
// never faster than the render rate, and the game keeps its own speed.
TEST_F(PlayLoop, TheTerminalsAnswersPaceThePictures) {
    struct Case {
        const char* name;
        uint64_t answer_ms;
        size_t pictures_min, pictures_max;
        long median_ms;
    };
    const Case cases[] = {
        // Quick answers: every picture due goes, two may be out at once.
        {"answers in 30 ms", 30, 39, 41, 30},
        // Slow answers: one picture at a time, each as soon as the last is answered;
        // before the first answer the socket paced them (up to six in 300 ms, fewer
        // where the system's socket holds more of them).
        {"answers in 300 ms", 300, 7, 14, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(record, 0, sizeof *record);
        caller = Caller{};
        caller.link = &link;
        caller.answer_ms = c.answer_ms;
        caller.read_every_us = 0;  // reads as bytes arrive: the socket paces as it would for a real terminal
        play_game({{2000, "\x11"}});
        const LoggedGame logged = read_logged_game(run_log_line());
        EXPECT_NEAR(record->frames, 120, 1);
        EXPECT_GE(static_cast<size_t>(logged.pictures_sent), c.pictures_min);
        EXPECT_LE(static_cast<size_t>(logged.pictures_sent), c.pictures_max);
        EXPECT_EQ(count_of(caller.received, "\x1b[2;12H\x1bP"), static_cast<size_t>(logged.pictures_sent));
        EXPECT_GE(logged.answers, 2);
        EXPECT_NEAR(logged.median_ms, c.median_ms, 2);
        EXPECT_LE(logged.worst_ms, c.median_ms + 2);
    }
}

// Every send the system took from the door's socket, as it took it.
struct Writes {
    int fd;
    std::vector<std::string> taken;
};

void note_write(PlatSocket s, const void* data, int length, void* ctx) {
    auto* w = static_cast<Writes*>(ctx);
    if (static_cast<int>(s) == w->fd) w->taken.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
}

// The query after a picture or a pass's clips leaves in the same write as what it
// follows: on a write of its own the system may hold it until the caller
// acknowledges the picture, which a caller does only after its delayed
// acknowledgement's time.
TEST_F(PlayLoop, EachQueryLeavesInOneWriteWithThePictureOrClipsItFollows) {
    struct Case {
        const char* name;
        int still;
        const char* follows;  // what the writes with queries carry
    };
    const Case cases[] = {{"moving picture", 0, "\x1b[2;12H\x1bP"}, {"still picture", 1, "\x1b_SyncTERM:A;Queue;"}};
    const std::string query = "\x1b[5n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(record, 0, sizeof *record);
        record->still_picture = c.still;
        caller = Caller{};
        caller.link = &link;
        caller.answer_ms = 30;
        caller.read_every_us = 0;
        Writes writes{link.door_fd, {}};
        plat_socket_set_send_hook(note_write, &writes);
        play_game({{2000, "\x11"}});
        plat_socket_set_send_hook(nullptr, nullptr);
        std::string joined;
        for (const std::string& w : writes.taken) joined += w;
        ASSERT_EQ(joined, caller.received) << "the hook saw every byte the caller got";

        size_t queries = 0, following = 0;
        for (const std::string& w : writes.taken) {
            for (size_t at = w.find(query); at != std::string::npos; at = w.find(query, at + 1)) {
                ++queries;
                // What ends just before it in the same write: a picture or a clip.
                EXPECT_TRUE(at >= 2 && w.compare(at - 2, 2, "\x1b\\") == 0)
                    << "a query at byte " << at << " of a write of " << w.size();
            }
            if (w.find(query) != std::string::npos && w.find(c.follows) != std::string::npos) ++following;
        }
        EXPECT_EQ(queries, count_of(caller.received, query));
        EXPECT_GE(following, c.still ? 3u : 20u);
    }
}

// Bytes that reached the caller from from_ms up to before to_ms.
size_t bytes_between(const Caller& c, uint64_t from_ms, uint64_t to_ms) {
    size_t before = 0, by_end = 0;
    for (const auto& [ms, total] : c.arrivals) {
        if (ms < from_ms) before = total;
        if (ms < to_ms) by_end = total;
    }
    return by_end - before;
}

// A terminal that answered and then goes quiet while it still reads: nothing
// beyond what may be in flight goes however long the silence, and when the
// answers come back the game goes on as it is now, the picture whole at once.
TEST_F(PlayLoop, ATerminalThatStopsAnsweringIsWaitedForThenGetsTheGameAsItIsNow) {
    caller.answer_ms = 20;
    caller.silent_from_ms = 1000;
    caller.silent_until_ms = 11000;
    play_game({{13000, "\x11"}});
    EXPECT_NEAR(record->frames, 780, 1) << "the game keeps its speed";
    EXPECT_GE(pictures_between(caller, 100, 1000), 17u) << "answered: the render rate";
    EXPECT_LE(pictures_between(caller, 1000, 11000), static_cast<size_t>(PACE_MAX_UNANSWERED)) << "silent";
    EXPECT_LE(bytes_between(caller, 1000, 11000), PACE_MAX_IN_FLIGHT) << "silent";
    EXPECT_GE(pictures_between(caller, 11000, 11100), 1u) << "the picture as soon as the answers are in";
    EXPECT_GE(pictures_between(caller, 12000, 13000), 19u) << "the render rate again";
    const LoggedGame logged = read_logged_game(run_log_line());
    EXPECT_GE(logged.clips_dropped, 45) << "the sound of the silence is dropped, not queued";
    const size_t stale = caller.received.find(flush_apc, caller.received.size() - bytes_between(caller, 11000, 14000));
    EXPECT_NE(stale, std::string::npos) << "and the terminal's own queue flushed";
}

// A still game's picture goes again, whole, when the answers come back after a
// silence (the terminal's menu may have drawn over it) and every five seconds.
TEST_F(PlayLoop, AStillPictureIsRepairedAfterASilenceAndEveryFiveSeconds) {
    record->still_picture = 1;
    caller.answer_ms = 20;
    caller.silent_from_ms = 2000;
    caller.silent_until_ms = 3500;
    play_game({{15000, "\x11"}});
    std::vector<uint64_t> at;
    for (uint64_t ms = 0; ms < 15000; ms += 10)
        for (size_t n = pictures_between(caller, ms, ms + 10); n > 0; --n) at.push_back(ms);
    ASSERT_GE(at.size(), 2u);
    EXPECT_LT(at[0], 100u);
    EXPECT_GE(at[1], 3500u) << "nothing changed, nothing wrong: no picture";
    EXPECT_LT(at[1], 3600u) << "repaired as soon as the answers are in";
    for (size_t i = 1; i < at.size(); ++i) EXPECT_LE(at[i] - at[i - 1], PACE_REPAINT_MS + 60) << "picture " << i;
    EXPECT_GE(at.size(), 4u) << "at 3.5 s, then every five seconds";
    EXPECT_LE(at.size(), 5u);
}

// A terminal that never answered, read by a relay that takes everything at once
// (the socket never fills): no more pictures a second than the render rate and
// no more bytes than its rate allows, so the caller's keys never wait behind
// more than about a second of game.
TEST_F(PlayLoop, ATerminalThatNeverAnsweredGetsNoMoreThanItsRateOfBytes) {
    record->busy_picture = 1;
    caller.read_every_us = 0;
    play_game({{10000, "\x11"}});
    EXPECT_NEAR(record->frames, 600, 1);
    const double each = picture_bytes_each(caller.received, "\x1b[2;12H\x1bP", "\x1b\\");
    for (uint64_t from = 0; from + 1000 <= 10000; from += 250) {
        SCOPED_TRACE(testing::Message() << "the second from " << from << " ms");
        EXPECT_LE(pictures_between(caller, from, from + 1000), static_cast<size_t>(config().render_fps));
        EXPECT_LE(bytes_between(caller, from, from + 1000), PACE_UNANSWERED_BYTES_PER_S + each + PACE_MIN_ROOM);
    }
    EXPECT_GE(pictures_between(caller, 9000, 10000), 1u) << "pictures still go";
    EXPECT_GE(bytes_between(caller, 0, 10000), 9 * (PACE_UNANSWERED_BYTES_PER_S - PACE_UNANSWERED_BURST))
        << "and the rate is used";
}

// Answers arrive split across packets and with a key right behind them: each is
// still recognised, and the key still reaches the game.
TEST_F(PlayLoop, AnswersSplitAndFollowedByAKeyAreAnswersAndTheKeyCounts) {
    caller.answer_ms = 10;
    caller.split_answers = true;
    caller.key_with_answer_ms = 500;
    caller.key_with_answer = "x";  // A
    play_game({{1500, "\x11"}});
    const LoggedGame logged = read_logged_game(run_log_line());
    EXPECT_EQ(frames_holding(*record, 0x0100), 20) << "A, held its 20 frames";
    EXPECT_GE(logged.pictures_sent, 28);
    EXPECT_GE(logged.answers, logged.pictures_sent - 1) << "every answer but perhaps the last";
    EXPECT_NEAR(logged.median_ms, 14, 1) << "an answer counts when its last byte is in";
}

// A battery RAM write seen during a game: when, the frame count the file holds,
// and the frames the core had run by then.
struct SramWrite {
    uint64_t at_ms;
    uint32_t in_file;
    int frames;
};

class Autosave : public PlayLoop {
protected:
    const std::string srm = "saves/Ann_ONeil-2/Test_Game.srm";
    std::vector<SramWrite> writes;

    void SetUp() override {
        PlayLoop::SetUp();
        if (HasFatalFailure()) return;
        set_period(1);
    }

    void set_period(int seconds) {
        Config c = config();
        c.sram_autosave_seconds = seconds;
        config_set(c);
    }

    // Notes every battery RAM file that appears while the game runs, and removes
    // it, so that the next write shows too.
    void watch_writes() {
        caller.on_time = [this](uint64_t now_ms) {
            const std::string path = dir.file(srm);
            if (!std::filesystem::is_regular_file(path)) return;
            const std::string bytes = dir.read(srm);
            uint32_t in_file = 0;
            if (bytes.size() >= 4) std::memcpy(&in_file, bytes.data(), 4);
            writes.push_back({now_ms, in_file, record->frames});
            std::filesystem::remove(path);
        };
    }

    size_t run_log_count(const std::string& text) { return count_of(dir.read("tolvane.log"), text); }
};

TEST_F(Autosave, WritesChangedBatteryRamEveryPeriodOnThePlayLoopsClock) {
    watch_writes();
    play_game({{3500, "\x11"}});
    // Three autosaves at 1, 2 and 3 s, each holding the game as it was then, and
    // the save on leaving.
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(writes[i].at_ms, 1000 * (i + 1));
        EXPECT_LT(writes[i].at_ms, 1000 * (i + 1) + 5);
        EXPECT_EQ(writes[i].in_file, static_cast<uint32_t>(writes[i].frames));
        EXPECT_NEAR(writes[i].frames, 60 * static_cast<int>(i + 1), 1);
    }
    EXPECT_EQ(writes[3].in_file, static_cast<uint32_t>(record->frames));
    EXPECT_EQ(dir.read("saves/Ann_ONeil-2/Test_Game.state").size(), 4u) << "the state is saved on leaving";
}

TEST_F(Autosave, NeverRewritesBatteryRamThatDidNotChange) {
    record->ram_frozen_after = 30;
    watch_writes();
    play_game({{3500, "\x11"}});
    // Changed once, in the first half second: one autosave, then only the save on leaving.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_GE(writes[0].at_ms, 1000u);
    EXPECT_LT(writes[0].at_ms, 1005u);
    EXPECT_EQ(writes[0].in_file, 30u);
    EXPECT_GE(writes[1].at_ms, 3500u);
}

TEST_F(Autosave, LeavesTheStateToCtrlSAndLeaving) {
    // The state file's frame whenever it changes: none, Ctrl+S at 1.5 s, leaving.
    std::vector<uint32_t> states = {0};
    caller.on_time = [&](uint64_t) {
        const std::string state = dir.read("saves/Ann_ONeil-2/Test_Game.state");
        uint32_t frame = 0;
        if (state.size() == 4) std::memcpy(&frame, state.data(), 4);
        if (states.back() != frame) states.push_back(frame);
    };
    play_game({{1500, "\x13"}, {3500, "\x11"}});
    ASSERT_EQ(states.size(), 3u);
    EXPECT_NEAR(states[1], 90, 1);
    EXPECT_EQ(states[2], static_cast<uint32_t>(record->frames));
    EXPECT_EQ(dir.read(srm).size(), 16u);
}

TEST_F(Autosave, IsOffAtZero) {
    set_period(0);
    watch_writes();
    play_game({{3500, "\x11"}});
    ASSERT_EQ(writes.size(), 1u) << "only the save on leaving";
    EXPECT_GE(writes[0].at_ms, 3500u);
}

TEST_F(Autosave, AFailedSaveIsLoggedTheGameGoesOnAndTheNextPeriodTriesAgain) {
    // A folder where the battery RAM file should go: saving it fails until the
    // folder is gone at 2.5 s.
    std::filesystem::create_directories(dir.file(srm));
    caller.on_time = [this](uint64_t now_ms) {
        if (now_ms >= 2500 && std::filesystem::is_directory(dir.file(srm))) std::filesystem::remove(dir.file(srm));
        if (now_ms >= 2500 && writes.empty() && std::filesystem::is_regular_file(dir.file(srm)))
            writes.push_back({now_ms, 0, record->frames});
    };
    play_game({{3500, "\x11"}});
    log_close();
    EXPECT_EQ(run_log_count("Battery RAM autosave failed: saves"), 2u) << dir.read("tolvane.log");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_GE(writes[0].at_ms, 3000u) << "written at the third period";
    EXPECT_LT(writes[0].at_ms, 3005u);
    EXPECT_NEAR(record->frames, 210, 1) << "the game went on";
    EXPECT_EQ(exit_trace_texts(), std::vector<std::string>(std::begin(exit_lines), std::end(exit_lines)));
}

// Notes each moment at which one more copy of text reached the caller. Only the
// bytes that arrived since the last look are searched: a long game sends megabytes.
std::function<void(uint64_t)> note_arrivals(const Caller& caller, const std::string& text,
                                            std::vector<uint64_t>* at_ms) {
    auto searched = std::make_shared<size_t>(0);
    return [&caller, text, at_ms, searched](uint64_t now_ms) {
        const std::string& got = caller.received;
        size_t from = *searched >= text.size() ? *searched - text.size() + 1 : 0;
        for (size_t at = got.find(text, from); at != std::string::npos; at = got.find(text, at + 1))
            at_ms->push_back(now_ms);
        *searched = got.size();
    };
}

// Long games on the fake clock: one picture a second keeps the caller's bytes few.
void slow_pictures() {
    Config c = config();
    c.render_fps = 1;
    config_set(c);
}

TEST_F(PlayLoop, TheCallersTimeRunningOutWarnsOnRowOneThenLeavesWithTheGameSaved) {
    slow_pictures();
    std::vector<uint64_t> warned_at;
    caller.on_time = note_arrivals(caller, message("1 minute left"), &warned_at);
    const uint64_t ended = play_game({}, 1, 0);
    EXPECT_EQ(door_end_reason(), DOOR_END_TIME);
    ASSERT_EQ(warned_at.size(), 1u);
    EXPECT_LT(warned_at[0], 50u) << "the minutes left, at the start";
    EXPECT_GE(ended, 60000u + 150u);
    EXPECT_LT(ended, 60000u + 250u);
    EXPECT_NEAR(record->frames, 3600, 2);
    std::string srm = dir.read("saves/Ann_ONeil-2/Test_Game.srm");
    ASSERT_EQ(srm.size(), 16u);
    uint32_t frame_in_srm = 0;
    std::memcpy(&frame_in_srm, srm.data(), 4);
    EXPECT_EQ(frame_in_srm, static_cast<uint32_t>(record->frames));
    EXPECT_EQ(dir.read("saves/Ann_ONeil-2/Test_Game.state").size(), 4u);
    EXPECT_EQ(exit_trace_texts(), std::vector<std::string>(std::begin(exit_lines), std::end(exit_lines)));
}

TEST_F(PlayLoop, AWarningGivesTheTopLineBackToTheTitleAsAMessageDoes) {
    slow_pictures();
    std::vector<uint64_t> warned_at;
    caller.on_time = note_arrivals(caller, message("Still there? Press any key"), &warned_at);
    play_game({{10000, "x"}}, 0, 1);
    ASSERT_EQ(warned_at.size(), 1u);
    const std::string& out = caller.received;
    const std::string title = "\x1b[1;1H\x1b[2K\x1b[1;12H\x1b[1;32mTest Game\x1b[0m";
    const size_t back = out.find(title, out.find(message("Still there? Press any key")));
    ASSERT_NE(back, std::string::npos) << "the warning took the title's place for good";
    EXPECT_GE(arrival_ms(caller, back), warned_at[0] + 4000);
    EXPECT_LE(arrival_ms(caller, back), warned_at[0] + 4100);
}

TEST_F(PlayLoop, AnIdleCallerIsWarnedThenTheGameIsLeftAndSaved) {
    slow_pictures();
    std::vector<uint64_t> warned_at;
    caller.on_time = note_arrivals(caller, message("Still there? Press any key"), &warned_at);
    // A pad key at 10 s starts the idle minute again: warned at 40 s, out at 70 s.
    const uint64_t ended = play_game({{10000, "x"}}, 0, 1);
    EXPECT_EQ(door_end_reason(), DOOR_END_IDLE);
    ASSERT_EQ(warned_at.size(), 1u);
    EXPECT_GE(warned_at[0], 40000u);
    EXPECT_LT(warned_at[0], 40050u);
    EXPECT_GE(ended, 70000u + 150u);
    EXPECT_LT(ended, 70000u + 250u);
    EXPECT_EQ(dir.read("saves/Ann_ONeil-2/Test_Game.srm").size(), 16u);
    EXPECT_EQ(dir.read("saves/Ann_ONeil-2/Test_Game.state").size(), 4u);
    EXPECT_EQ(exit_trace_texts(), std::vector<std::string>(std::begin(exit_lines), std::end(exit_lines)));
}

}  // namespace

namespace {

// Player 2 as the host door sees it: a peer on loopback that joins with the
// secret from the open-games folder, asks for pictures and presses keys at set
// moments of the host's fake time.
struct RawPlayer2 {
    Peer peer;
    bool joined = false;
    bool welcomed = false;
    bool key_sent = false;
    int frames = 0;
    unsigned width = 0;
    std::vector<std::pair<uint64_t, std::string>> edges;  // key edges (code low, high, down) to send at times
    void at(uint64_t now_ms, uint64_t join_ms, uint64_t key_ms, uint64_t leave_ms) {
        const uint32_t now = static_cast<uint32_t>(now_ms);
        if (!joined && now_ms >= join_ms) {
            OpenGame games[OPEN_GAMES_MAX];
            if (open_games_list(games, OPEN_GAMES_MAX) != 1) return;
            const PlatSocket s = plat_connect_local(games[0].port);
            if (s == PLAT_INVALID_SOCKET) return;
            peer_start(&peer, s, now);
            unsigned char hello[PEER_SECRET_SIZE + 4];
            std::memcpy(hello, games[0].secret, PEER_SECRET_SIZE);
            hello[PEER_SECRET_SIZE] = ROLE_PLAYER2;
            std::memcpy(hello + PEER_SECRET_SIZE + 1, "Bob", 3);
            peer_send(&peer, PEER_HELLO, hello, sizeof hello, now);
            joined = true;
        }
        if (!joined || !peer_up(peer)) return;
        PeerMessage m;
        while (peer_receive(&peer, &m, now) == 1) {
            if (m.type == PEER_WELCOME) {
                welcomed = true;
                peer_send(&peer, PEER_WANT, nullptr, 0, now);
            }
            if (m.type == PEER_FRAME) {
                ++frames;
                width = m.body[0] | m.body[1] << 8;
            }
        }
        if (welcomed && !key_sent && now_ms >= key_ms) {
            const unsigned char x[4] = {'x', 0, 0, 0};
            peer_send(&peer, PEER_KEY, x, sizeof x, now);
            key_sent = true;
        }
        while (welcomed && !edges.empty() && now_ms >= edges.front().first) {
            peer_send(&peer, PEER_KEY_EDGE, edges.front().second.data(), edges.front().second.size(), now);
            edges.erase(edges.begin());
        }
        peer_flush(&peer, now);
        if (now_ms >= leave_ms) peer_close(&peer);
    }
};

}  // namespace

TEST_F(PlayLoop, AnOpenGameTakesPlayerTwosKeysOnTheSecondJoypadAndSaysWhoCameAndWent) {
    RawPlayer2 bob;
    caller.on_time = [&](uint64_t now_ms) { bob.at(now_ms, 300, 800, 1500); };
    play_game({{2000, "\x11"}}, 0, 0, 1);
    const std::string& got = caller.received;
    const size_t waiting = got.find(message("Waiting for player 2"));
    const size_t joined = got.find(message("Bob is player 2"));
    const size_t left = got.find(message("Bob left"));
    ASSERT_NE(waiting, std::string::npos);
    ASSERT_NE(joined, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(waiting, joined);
    EXPECT_LT(joined, left);
    EXPECT_TRUE(bob.welcomed);
    EXPECT_GE(bob.frames, 1);
    EXPECT_GT(bob.width, 0u);
    // Player 2's X held A on the second joypad only, for the configured frames.
    int held2 = 0;
    int held1 = 0;
    for (int f = 0; f < record->frames && f < PLAY_FAKE_MAX_FRAMES; ++f) {
        if (record->masks2[f] & 0x100) ++held2;
        if (record->masks[f] & 0x100) ++held1;
    }
    EXPECT_EQ(held2, config().button_hold_frames);
    EXPECT_EQ(held1, 0);
    // The game is no longer listed once its host has left.
    OpenGame games[OPEN_GAMES_MAX];
    EXPECT_EQ(open_games_list(games, OPEN_GAMES_MAX), 0);
}

TEST_F(PlayLoop, PlayerTwoLeavingLetsGoOfItsButtons) {
    RawPlayer2 bob;
    // Bob leaves a few frames after his X, long before its hold would run out.
    caller.on_time = [&](uint64_t now_ms) { bob.at(now_ms, 300, 800, 850); };
    play_game({{1500, "\x11"}}, 0, 0, 1);
    ASSERT_TRUE(bob.key_sent);
    int held2 = 0;
    for (int f = 0; f < record->frames && f < PLAY_FAKE_MAX_FRAMES; ++f)
        if (record->masks2[f] & 0x100) ++held2;
    EXPECT_GT(held2, 0);
    EXPECT_LT(held2, config().button_hold_frames);
}

namespace {

const std::string reports_on = "\x1b[=1h";
const std::string reports_off = "\x1b[=1l";

// The frame the core was about to run when the caller's bytes of at_ms went out.
struct FrameAt {
    uint64_t at_ms;
    int frame = -1;
};

std::function<void(uint64_t)> note_frames(const PlayFakeCoreRecord* record, std::vector<FrameAt>* marks) {
    return [record, marks](uint64_t now_ms) {
        for (FrameAt& m : *marks)
            if (m.frame < 0 && now_ms >= m.at_ms) m.frame = record->frames;
    };
}

// The frames, first to last, in which the core saw every bit of want held on a pad.
std::vector<int> frames_held(const PlayFakeCoreRecord& r, uint16_t want, bool second = false) {
    std::vector<int> out;
    for (int f = 0; f < r.frames && f < PLAY_FAKE_MAX_FRAMES; ++f)
        if (((second ? r.masks2[f] : r.masks[f]) & want) == want) out.push_back(f);
    return out;
}

bool in_one_run(const std::vector<int>& frames) {
    return !frames.empty() && frames.back() - frames.front() + 1 == static_cast<int>(frames.size());
}

}  // namespace

// Where SyncTERM lists key reports they are on from the game's first bytes after
// its screen, and off again as the first thing sent once it is over, however it ends.
TEST_F(PlayLoop, KeyReportsAreOnForTheGameAloneAndOffOnEveryWayOut) {
    struct Case {
        const char* name;
        std::vector<Typed> script;
        int minutes_left, idle_minutes;
        int reason;
    };
    const Case cases[] = {
        {"Ctrl+Q as SyncTERM sends it",
         {{500, "\x1b[=29K"}, {520, "\x11\x1b[=16K"}, {560, "\x1b[=16k"}, {580, "\x1b[=29k"}}, 0, 0, DOOR_END_NONE},
        {"Esc Esc as SyncTERM sends them", {{500, "\x1b\x1b[=1K"}, {550, "\x1b[=1k"}, {700, "\x1b\x1b[=1K"}}, 0, 0,
         DOOR_END_NONE},
        {"time up", {{500, "x\x1b[=45K"}}, 1, 0, DOOR_END_TIME},
        {"an idle caller", {}, 0, 1, DOOR_END_IDLE},
    };
    slow_pictures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe_as(SYNCTERM_110A);
        std::memset(record, 0, sizeof *record);
        caller.received.clear();
        caller.next = 0;
        play_game(c.script, c.minutes_left, c.idle_minutes);
        EXPECT_EQ(door_end_reason(), c.reason);
        const std::string& got = caller.received;
        ASSERT_EQ(got.substr(0, play_screen.size()), play_screen);
        EXPECT_EQ(got.substr(play_screen.size(), reports_on.size()), reports_on);
        EXPECT_EQ(count_of(got, reports_on), 1u);
        ASSERT_EQ(count_of(got, reports_off), 1u);
        const std::string after = got.substr(got.find(reports_off) + reports_off.size());
        EXPECT_TRUE(after.empty() || after == flush_apc) << "sent after the reports went off: " << after.size()
                                                         << " bytes";
        EXPECT_EQ(got.find("\x1b[=2h"), std::string::npos) << "the usual key bytes are never switched off";
        // X, pressed in the game that runs out of time, is held to its end: a key
        // never let go is held to the end of its game (the next starts up).
        const std::vector<int> a = frames_held(*record, 0x0100);
        if (c.reason == DOOR_END_TIME) {
            ASSERT_TRUE(in_one_run(a));
            EXPECT_EQ(a.back(), record->frames - 1);
        } else {
            EXPECT_TRUE(a.empty());
        }
    }
}

TEST_F(PlayLoop, TerminalsThatListNoKeyReportsGetNoneAndTheHoldsOfBefore) {
    for (const TerminalAnswers& t : {SYNCTERM_1332, SYNCTERM_110_JXL, SYNCTERM_1326, XTERM_VT340, MLTERM, SILENT}) {
        SCOPED_TRACE(t.name);
        probe_as(t);
        std::memset(record, 0, sizeof *record);
        caller.received.clear();
        caller.next = 0;
        // A report such a terminal would never send changes nothing either.
        play_game({{300, "x"}, {320, "\x1b[=45K"}, {1500, "\x11"}});
        EXPECT_EQ(caller.received.find("\x1b[="), std::string::npos);
        EXPECT_EQ(frames_held(*record, 0x0100).size(), static_cast<size_t>(config().button_hold_frames));
    }
}

TEST_F(PlayLoop, WithKeyReportsAPadButtonIsHeldFromItsPressToItsRelease) {
    probe_as(SYNCTERM_110A);
    std::vector<FrameAt> marks = {{300}, {10300}, {13000}, {14000}, {14500}};
    caller.on_time = note_frames(record, &marks);
    std::vector<Typed> script = {{300, "x\x1b[=45K"}};
    // The terminal's repeats of the held X, after its repeat delay.
    for (uint64_t t = 800; t < 10300; t += 33) script.push_back({t, "x"});
    script.push_back({10300, "\x1b[=45k"});
    script.push_back({12000, "z"});  // a usual byte with no report: the hold of before
    script.push_back({13000, "\x1b[A\x1b[=103K"});
    script.push_back({13010, "z\x1b[=44K"});
    script.push_back({14000, "\x1b[=44k"});
    script.push_back({14500, "\x1b[=103k"});
    script.push_back({15000, "m\x1b[=50K"});  // commands still come from the usual bytes
    script.push_back({15050, "\x1b[=50k"});
    script.push_back({16000, "\x1b[=29K"});
    script.push_back({16020, "\x11\x1b[=16K"});
    play_game(script);
    for (const FrameAt& m : marks) ASSERT_GE(m.frame, 0);
    // Ten seconds of A, from the frame after the press came to the one after the release.
    const std::vector<int> a = frames_held(*record, 0x0100);
    ASSERT_TRUE(in_one_run(a));
    EXPECT_GE(a.front(), marks[0].frame);
    EXPECT_LE(a.front(), marks[0].frame + 1);
    EXPECT_GE(a.back() + 1, marks[1].frame);
    EXPECT_LE(a.back() + 1, marks[1].frame + 1);
    EXPECT_GT(a.size(), static_cast<size_t>(20 * config().button_hold_frames)) << "far beyond any hold";
    // B: the lone z held its frames; then Z held beside Up until its release.
    const std::vector<int> b = frames_held(*record, 0x0001);
    const std::vector<int> up = frames_held(*record, 0x0010);
    const std::vector<int> both = frames_held(*record, 0x0011);
    ASSERT_TRUE(in_one_run(up));
    EXPECT_LE(std::abs(up.front() - marks[2].frame), 1);
    EXPECT_LE(std::abs(up.back() + 1 - marks[4].frame), 1);
    ASSERT_TRUE(in_one_run(both));
    EXPECT_LE(std::abs(both.back() + 1 - marks[3].frame), 1);
    EXPECT_EQ(b.size(), config().button_hold_frames + both.size());
    EXPECT_NE(caller.received.find(message("SOUND OFF")), std::string::npos);
    EXPECT_EQ(record->masks[record->frames - 1], 0) << "nothing held at the end";
}

TEST_F(PlayLoop, AKeyHeldAsAGameEndsIsUpInTheNextGame) {
    probe_as(SYNCTERM_110A);
    // Its release never comes; another press arrives as the door leaves the game.
    play_game({{300, "\x1b[=57K"}, {600, "\x11"}, {640, "\x1b[=45K"}});
    EXPECT_FALSE(frames_held(*record, 0x0100).empty());
    std::memset(record, 0, sizeof *record);
    caller.next = 0;
    play_game({{1000, "\x11"}});
    EXPECT_GT(record->frames, 0);
    EXPECT_TRUE(frames_held(*record, 0x0100).empty());
}

TEST_F(PlayLoop, PlayerTwosKeyReportsHoldTheSecondJoypadFromPressToRelease) {
    struct Case {
        const char* name;
        uint64_t release_ms;  // 0: none comes
        uint64_t leave_ms;
    };
    const Case cases[] = {{"released", 2800, 4000}, {"gone with the key down", 0, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(record, 0, sizeof *record);
        caller.next = 0;
        RawPlayer2 bob;
        bob.edges.push_back({800, std::string("\x2d\x00\x01", 3)});  // 45, X, down
        if (c.release_ms) bob.edges.push_back({c.release_ms, std::string("\x2d\x00\x00", 3)});
        std::vector<FrameAt> marks = {{800}, {c.release_ms ? c.release_ms : c.leave_ms}};
        auto note = note_frames(record, &marks);
        caller.on_time = [&](uint64_t now_ms) {
            bob.at(now_ms, 300, UINT64_MAX, c.leave_ms);
            note(now_ms);
        };
        play_game({{4500, "\x11"}}, 0, 0, 1);
        const std::vector<int> a2 = frames_held(*record, 0x0100, true);
        ASSERT_TRUE(in_one_run(a2));
        EXPECT_GE(a2.front(), marks[0].frame);
        EXPECT_GE(a2.back() + 1, marks[1].frame);
        EXPECT_LE(a2.back() + 1, marks[1].frame + 3) << "let go within a pass or two of the host hearing it";
        EXPECT_GT(a2.size(), static_cast<size_t>(config().button_hold_frames));
        EXPECT_TRUE(frames_held(*record, 0x0100).empty()) << "the host's own pad stays up";
    }
}
