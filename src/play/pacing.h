// The arithmetic that paces a game: the frame clock that owes emulated time to the
// core and the render clock that owes pictures to the caller. Kept apart from the
// loop so that every rule can be checked on its own.
#pragma once

#include <cstdint>

// Longest time one pass may count, so a stall does not make the game race.
inline constexpr double PLAY_MAX_ELAPSED = 0.1;
// Most frames one pass runs.
inline constexpr int PLAY_MAX_FRAMES = 5;

// Seconds between two counter readings, clamped to 0 .. PLAY_MAX_ELAPSED.
double play_elapsed(int64_t before, int64_t now, int64_t frequency);
// How many frames run now for the time the frame clock owes, and the clock after
// them: whole periods are taken off one by one, at most PLAY_MAX_FRAMES; when more
// than that many periods are still owed after the last one, the clock drops to
// one period.
int play_frames_due(double* frame_clock, double frame_period);
// 1 when a picture is due; the render clock then keeps only its fraction of a
// period, so several missed pictures make one and the clock keeps its phase.
int play_picture_due(double* render_clock, double render_period);
// How long to sleep after a pass: -1 not at all (a frame is due), else 1 or 0 ms.
int play_sleep_ms(double frame_clock, double frame_period);
