// SPDX-License-Identifier: GPL-2.0-or-later
// What the caller's terminal can do: asked once at the start (device attributes,
// SyncTERM's own attributes, the screen size and the cell size in pixels; then,
// of a SyncTERM new enough, its own cell size, whether it draws JPEG XL and
// whether it decodes 8-bit FLAC) and kept for the whole run, so that pictures, sound and screen layouts go only where
// they work, in the form the terminal takes best.
#pragma once

#include <cstddef>

struct TermInfo {
    int answered;     // 1 when the terminal answered any query
    int sixel;        // 1 when it shows sixel pictures
    int syncterm;     // 1 when it named itself CTerm (SyncTERM)
    int cterm_major;  // its CTerm revision as a pair: 1 and 332 for 1.332; 0 and 0 when unknown
    int cterm_minor;
    int rows;         // screen size; 25 by 80 when the terminal did not tell
    int columns;
    int flac;         // 1 when SyncTERM said its sound decoder reads 8-bit FLAC
    int jxl;          // 1 when it said it draws JPEG XL, 0 when it said it cannot, -1 not asked or no answer
    // Pixels of one character cell, 4 to 64 a side: the terminal's cell size, or
    // its text area over the rows and columns; 0 when it told neither.
    int cell_width;
    int cell_height;
    int key_reports;  // 1 when SyncTERM listed 8 in its attributes: it reports keys going down and up
    int attributes_class;  // the first number of its device attributes (63 for a VT320 kind); 0 when not told
};

// Sends the queries and waits at most about a second in all for the answers,
// returning as soon as the answer to the last query (device attributes) is in. A
// SyncTERM of CTerm 1.329 or later is then asked, within the same second, for its
// cell size and whether it draws JPEG XL, and from 1.331 on whether it decodes
// FLAC; device attributes asked again close that round too. Keys typed
// before that are thrown away. 1 when the terminal answered; 0 when nothing came,
// and then what the door assumes of a silent terminal stands (sixel, sound, 80x25).
int term_probe();
// Asks for the screen size alone (the caller may have resized the window), waiting
// at most about a second; 1 when the terminal answered, 0 when the size stays as it was.
int term_ask_size();

// What was learnt; before term_probe, and after one that got no answer, the assumed terminal.
const TermInfo& term_info();
// 1 where the game's sound clips play: SyncTERM from CTerm revision 1.327 on, or a
// terminal that never answered (assumed to be one).
int term_plays_sound();
// 1 where the clips may be FLAC: the terminal said its decoder reads 8-bit FLAC.
int term_reads_flac();
// 1 where a clip can be loaded straight from its command, with nothing stored in
// the terminal's cache: SyncTERM from CTerm revision 1.329 on.
int term_loads_inline();

// 1 where the terminal can report physical keys going down and up ("ESC [ = 1 h").
int term_reports_keys();

// 1 where JPEG XL is worth asking about: SyncTERM from CTerm revision 1.329 on.
int term_may_draw_jxl(const TermInfo& info);

// Records one answer to the queries (its kind from keys.h and its parameter bytes,
// prefix included) into *info. 1 when it was the answer to device attributes, the
// last query of each round, 0 for any other answer.
int term_note_answer(int kind, const char* params, TermInfo* info);

// What the terminal answered, for the run log: one line such as "Terminal:
// SyncTERM (CTerm 1.332), screen 80x24, cells 8x16 px, sixel, JPEG XL no, FLAC
// yes, key reports" or "Terminal: device attributes class 63, screen 80x25,
// sixel", naming only what it was asked and told (screens are columns x rows);
// "Terminal: no answer (taken as screen 80x25, sixel, sound)" for one that told
// nothing. Cut at size - 1.
void term_describe(const TermInfo& info, char* out, size_t size);

// Back to the assumed terminal, for tests that probe many times in one process.
void term_reset();
