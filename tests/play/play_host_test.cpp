// SPDX-License-Identifier: GPL-2.0-or-later
// A host and its guests in one process, over real loopback sockets and a real
// open-games folder: who may join, what each side hears, and how a game ends for
// the guests when the host leaves or dies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/open_games.h"
#include "platform/platform.h"
#include "play/play_guest.h"
#include "play/play_host.h"
#include "support/test_support.h"

namespace {

struct Heard {
    std::vector<int> keys;
    std::vector<std::string> lines;
};

void heard_key(int key, void* ctx) { static_cast<Heard*>(ctx)->keys.push_back(key); }
void heard_line(const char* text, void* ctx) { static_cast<Heard*>(ctx)->lines.emplace_back(text); }

class SharedGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plat_net_startup(), 1);
        frame_.assign(256 * 240 * 3, 0);
        ASSERT_EQ(play_host_open(&host_, "Ann", "Test Game", "Test_Game.nes", 60.0988, 44100.0,
                                 PlayHostHooks{heard_key, heard_line, &heard_}),
                  1);
        OpenGame list[OPEN_GAMES_MAX];
        ASSERT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
        game_ = list[0];
    }
    void TearDown() override { play_host_close(&host_); }

    void host_step() { play_host_step(&host_, frame_.data(), 256, 240, changes_, plat_ticks_ms()); }
    // Joins as a guest door would, the host taking its passes while the join waits.
    int join(PlayGuest* guest, int as_player2, const char* name, const char** why, const OpenGame& game);

    // Passes of both sides until done() or about two seconds.
    template <typename Done>
    bool run_until(PlayGuest* guest, Done done) {
        for (int i = 0; i < 400; ++i) {
            host_step();
            if (guest) play_guest_step(guest, plat_ticks_ms());
            if (done()) return true;
            plat_sleep_ms(5);
        }
        return false;
    }

    // Fake time throughout: the silences that count are stepped over, never slept.
    FakeClock clock_{5000};
    TempDir dir_{true};
    PlayHost host_{};
    OpenGame game_{};
    Heard heard_;
    std::vector<unsigned char> frame_;
    uint32_t changes_ = 1;
};

// The join waits for the host's answer, which only a host pass gives: the host
// is stepped from the fake clock's hook each time the join's wait moves time on.
int SharedGame::join(PlayGuest* guest, int as_player2, const char* name, const char** why, const OpenGame& game) {
    plat_fake_clock_set_hook([](uint64_t, void* ctx) { static_cast<SharedGame*>(ctx)->host_step(); }, this);
    const int joined = play_guest_join(guest, game, as_player2, name, 1, why);
    plat_fake_clock_set_hook(nullptr, nullptr);
    return joined;
}

PlayGuest* new_guest() {
    auto* g = static_cast<PlayGuest*>(plat_calloc(1, sizeof(PlayGuest)));
    g->peer = Peer{};
    return g;
}

void free_guest(PlayGuest* g) {
    play_guest_leave(g);
    plat_free(g);
}

TEST_F(SharedGame, PlayerTwoJoinsPlaysAndLeaves) {
    PlayGuest* bob = new_guest();
    const char* why = "";
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    EXPECT_STREQ(bob->host_name, "Ann");
    EXPECT_NEAR(bob->fps, 60.0988, 0.001);
    EXPECT_NEAR(bob->sample_rate, 44100.0, 0.001);
    ASSERT_TRUE(run_until(bob, [&] { return !heard_.lines.empty(); }));
    EXPECT_EQ(heard_.lines.back(), "Bob is player 2");
    EXPECT_EQ(play_host_count(host_, ROLE_PLAYER2), 1);

    // The menus now offer the game to watch, not to join.
    OpenGame list[OPEN_GAMES_MAX];
    ASSERT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
    EXPECT_STREQ(list[0].player2, "Bob");

    for (int key : {int{'x'}, 1001, 13}) play_guest_key(bob, key, plat_ticks_ms());
    ASSERT_TRUE(run_until(bob, [&] { return heard_.keys.size() == 3; }));
    EXPECT_EQ(heard_.keys, (std::vector<int>{'x', 1001, 13}));

    play_guest_leave(bob);
    ASSERT_TRUE(run_until(nullptr, [&] { return heard_.lines.back() == "Bob left"; }));
    ASSERT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
    EXPECT_STREQ(list[0].player2, "");
    plat_free(bob);
}

TEST_F(SharedGame, FramesGoOnlyWhenAskedAndChanged) {
    PlayGuest* bob = new_guest();
    const char* why = "";
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    // Not asked: nothing comes.
    run_until(bob, [&] { return false; });
    EXPECT_EQ(bob->changes, 0u);
    for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = static_cast<unsigned char>(i * 13);
    play_guest_want(bob, plat_ticks_ms());
    ASSERT_TRUE(run_until(bob, [&] { return bob->changes == 1; }));
    EXPECT_EQ(bob->width, 256u);
    EXPECT_EQ(bob->height, 240u);
    EXPECT_EQ(std::memcmp(bob->frame, frame_.data(), frame_.size()), 0);
    // Asked again, but the core shows the same frame: nothing until it changes.
    play_guest_want(bob, plat_ticks_ms());
    run_until(bob, [&] { return false; });
    EXPECT_EQ(bob->changes, 1u);
    frame_[0] ^= 0xFF;
    ++changes_;
    ASSERT_TRUE(run_until(bob, [&] { return bob->changes == 2; }));
    EXPECT_EQ(bob->frame[0], frame_[0]);
    free_guest(bob);
}

TEST_F(SharedGame, SoundGoesToGuestsThatPlayIt) {
    PlayGuest* bob = new_guest();
    const char* why = "";
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    std::vector<int16_t> sound(800 * 2);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<int16_t>(i * 37 - 20000);
    play_host_audio(&host_, sound.data(), 800, plat_ticks_ms());
    ASSERT_TRUE(run_until(bob, [&] { return bob->audio_frames == 800; }));
    std::vector<int16_t> got(800 * 2);
    EXPECT_EQ(play_guest_take_audio(bob, got.data(), 800), 800u);
    EXPECT_EQ(got, sound);
    EXPECT_EQ(bob->audio_frames, 0u);
    free_guest(bob);
}

TEST_F(SharedGame, OnePlayerTwoAndSixWatchers) {
    std::vector<PlayGuest*> guests;
    const char* why = "";
    PlayGuest* bob = new_guest();
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    guests.push_back(bob);
    PlayGuest* second = new_guest();
    EXPECT_EQ(join(second, 1, "Carl", &why, game_), 0);
    EXPECT_STREQ(why, "full");
    plat_free(second);
    for (int i = 0; i < OPEN_GAME_WATCHERS_MAX; ++i) {
        PlayGuest* w = new_guest();
        const std::string name = "Watcher " + std::to_string(i);
        ASSERT_EQ(join(w, 0, name.c_str(), &why, game_), 1) << i << why;
        guests.push_back(w);
    }
    EXPECT_EQ(play_host_count(host_, ROLE_WATCHER), OPEN_GAME_WATCHERS_MAX);
    PlayGuest* seventh = new_guest();
    EXPECT_EQ(join(seventh, 0, "Late", &why, game_), 0);
    EXPECT_STREQ(why, "full");
    plat_free(seventh);
    OpenGame list[OPEN_GAMES_MAX];
    ASSERT_EQ(open_games_list(list, OPEN_GAMES_MAX), 1);
    EXPECT_EQ(list[0].watchers, OPEN_GAME_WATCHERS_MAX);
    // A watcher's keys never reach the game.
    play_guest_key(guests[1], 'x', plat_ticks_ms());
    run_until(guests[1], [&] { return false; });
    EXPECT_TRUE(heard_.keys.empty());
    for (PlayGuest* g : guests) free_guest(g);
}

TEST_F(SharedGame, WrongSecretIsDropped) {
    OpenGame forged = game_;
    forged.secret[7] ^= 0x40;
    PlayGuest* eve = new_guest();
    const char* why = "";
    EXPECT_EQ(join(eve, 1, "Eve", &why, forged), 0);
    EXPECT_STREQ(why, "no answer");
    plat_free(eve);
    EXPECT_EQ(play_host_count(host_, ROLE_PLAYER2), 0);
    EXPECT_TRUE(heard_.lines.empty());
}

TEST_F(SharedGame, GarbageFromAConnectionCostsTheHostNothing) {
    PlayGuest* bob = new_guest();
    const char* why = "";
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    const PlatSocket junk = plat_connect_local(game_.port);
    ASSERT_NE(junk, PLAT_INVALID_SOCKET);
    const std::string garbage(4096, '\xAB');
    plat_socket_send(junk, garbage.data(), static_cast<int>(garbage.size()));
    // The junk connection goes; Bob plays on.
    run_until(bob, [&] { return false; });
    char byte;
    int r = 0;
    for (int i = 0; i < 200 && (r = plat_socket_recv(junk, &byte, 1)) == PLAT_IO_WOULD_BLOCK; ++i) plat_sleep_ms(5);
    EXPECT_LE(r, 0);  // closed or reset by the host
    plat_socket_close(junk);
    play_guest_key(bob, 'z', plat_ticks_ms());
    ASSERT_TRUE(run_until(bob, [&] { return heard_.keys.size() == 1; }));
    EXPECT_EQ(heard_.keys[0], 'z');
    EXPECT_EQ(play_host_count(host_, ROLE_PLAYER2), 1);
    free_guest(bob);
}

TEST_F(SharedGame, HostLeavingEndsTheGameForItsGuests) {
    PlayGuest* bob = new_guest();
    PlayGuest* watcher = new_guest();
    const char* why = "";
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    ASSERT_EQ(join(watcher, 0, "Cy", &why, game_), 1) << why;
    play_host_close(&host_);
    for (PlayGuest* g : {bob, watcher}) {
        for (int i = 0; i < 200 && !g->end; ++i) {
            play_guest_step(g, plat_ticks_ms());
            plat_sleep_ms(5);
        }
        EXPECT_EQ(g->end, GUEST_HOST_ENDED);
    }
    OpenGame list[OPEN_GAMES_MAX];
    EXPECT_EQ(open_games_list(list, OPEN_GAMES_MAX), 0);
    free_guest(bob);
    free_guest(watcher);
}

TEST_F(SharedGame, LostHostEndsTheGameWithoutAGoodbye) {
    PlayGuest* bob = new_guest();
    const char* why = "";
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    // The host's sockets close as the system closes them for a killed process.
    for (HostGuest& g : host_.guests) {
        plat_socket_close(g.peer.socket);
        g.peer.socket = PLAT_INVALID_SOCKET;
    }
    for (int i = 0; i < 200 && !bob->end; ++i) {
        play_guest_step(bob, plat_ticks_ms());
        plat_sleep_ms(5);
    }
    EXPECT_EQ(bob->end, GUEST_LOST);
    free_guest(bob);
}

TEST_F(SharedGame, SilentHostEndsTheGameAfterTenSeconds) {
    PlayGuest* bob = new_guest();
    const char* why = "";
    ASSERT_EQ(join(bob, 1, "Bob", &why, game_), 1) << why;
    const uint32_t now = plat_ticks_ms();
    // What the host sent with its welcome is read now; from here on it says nothing.
    play_guest_step(bob, now);
    play_guest_step(bob, now + PEER_SILENT_MS - 100);
    EXPECT_EQ(bob->end, GUEST_PLAYING);
    play_guest_step(bob, now + PEER_SILENT_MS + 100);
    EXPECT_EQ(bob->end, GUEST_LOST);
    free_guest(bob);
}

TEST_F(SharedGame, NobodyListeningIsNoAnswer) {
    OpenGame gone = game_;
    play_host_close(&host_);
    PlayGuest* bob = new_guest();
    const char* why = "";
    EXPECT_EQ(play_guest_join(bob, gone, 1, "Bob", 0, &why), 0);
    EXPECT_STREQ(why, "no answer");
    plat_free(bob);
}

}  // namespace
