// SPDX-License-Identifier: GPL-2.0-or-later
// A small FLAC encoder for the sound clips: one mono stream of 8-bit samples made
// into a complete FLAC file (STREAMINFO with the sample count, then frames whose
// subframe is constant, verbatim, a fixed predictor of order 0 to 4 or a linear
// predictor of order up to 32, with partitioned Rice residuals, whichever is
// smallest). Lossless: a decoder gives back exactly the samples given.
#pragma once

#include <cstddef>
#include <cstdint>

// Samples in one frame at most; a longer clip is cut into frames of this size and
// shorter powers of two, its last thousand samples or fewer in one frame (after a frame
// with a linear predictor, all the rest that fits). Frames of powers of two allow
// partitions of four residuals, which the NES's square waves need: their first
// differences are runs of zeros broken by one big step every few dozen samples.
inline constexpr int AUDIO_FLAC_MAX_BLOCK = 2048;

// The most bytes audio_flac_encode can write for count samples.
size_t audio_flac_bound(int count);
// Encodes count unsigned 8-bit samples (128 is the middle, as in an 8-bit WAV
// file) at rate Hz into out, which has room for audio_flac_bound(count) bytes.
// Returns the bytes written, or 0 when count is below 1 or rate is not one FLAC
// can record (1 to 655350 Hz). Allocates nothing.
size_t audio_flac_encode(const uint8_t* samples, int count, int rate, uint8_t* out);
