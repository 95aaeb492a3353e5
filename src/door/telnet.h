// SPDX-License-Identifier: GPL-2.0-or-later
// The telnet reader and writer of the door link, for a BBS that hands over the
// caller's raw telnet connection: commands and option talk are taken out of what
// the caller sends, and 0xFF bytes the door sends are doubled.
#pragma once

#include <cstddef>

// Where the reader stands between two pieces of input, so that a command split
// across reads is still recognised.
struct TelnetReader {
    int state = 0;
};

// Decodes n received bytes in place: IAC IAC gives one 0xFF; IAC NOP and the other
// two-byte commands, IAC WILL/WONT/DO/DONT x and IAC SB ... IAC SE are removed;
// CR NUL and CR LF give one CR. Returns how many data bytes are left at the start
// of data (never more than n).
int telnet_decode(TelnetReader* reader, unsigned char* data, int n);

// Copies up to n bytes of data into out (room for out_size bytes, at least 2) with
// every 0xFF doubled. Returns how many bytes of data were taken; *out_length holds
// the bytes written to out.
size_t telnet_encode(const unsigned char* data, size_t n, unsigned char* out, size_t out_size, size_t* out_length);
