// Pacing rules of the play loop (see pacing.h).
#include "play/pacing.h"

#include <cmath>

double play_elapsed(int64_t before, int64_t now, int64_t frequency) {
    const double elapsed = static_cast<double>(now - before) / static_cast<double>(frequency);
    if (elapsed < 0) return 0;
    if (elapsed > PLAY_MAX_ELAPSED) return PLAY_MAX_ELAPSED;
    return elapsed;
}

int play_frames_due(double* frame_clock, double frame_period) {
    int frames = 0;
    while (*frame_clock >= frame_period && frames < PLAY_MAX_FRAMES) {
        *frame_clock -= frame_period;
        ++frames;
    }
    // After a stall, resume at normal speed instead of catching up.
    if (frames == PLAY_MAX_FRAMES && *frame_clock > PLAY_MAX_FRAMES * frame_period)
        *frame_clock = frame_period;
    return frames;
}

int play_picture_due(double* render_clock, double render_period) {
    if (*render_clock < render_period) return 0;
    *render_clock = std::fmod(*render_clock, render_period);
    return 1;
}

int play_sleep_ms(double frame_clock, double frame_period) {
    if (frame_clock >= frame_period) return -1;
    return frame_period - frame_clock > 0.002 ? 1 : 0;
}
