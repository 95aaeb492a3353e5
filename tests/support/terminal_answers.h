// SPDX-License-Identifier: GPL-2.0-or-later
// What real terminals answer to the door's start-up queries (cursor position
// after the move to 999;999, then SyncTERM's attributes, then device attributes;
// then a recent SyncTERM's cell size, JPEG XL and FLAC answers, closed by its
// device attributes again), as the scripted caller sends them. xterm (patch 379)
// and mlterm (3.9.0) answers were read from the terminals themselves; SyncTERM's
// follow CTerm's own format, with its revision as two numbers (1;332 is revision 1.332).
#pragma once

#include <cstdint>
#include <string>

struct TerminalAnswers {
    const char* name;
    std::string bytes;  // everything the terminal sends back, in order
    // What it answers to the second round of queries (a SyncTERM of 1.329 on),
    // device attributes last; empty: it says nothing more.
    std::string second = "";
};

// The query the door asks last in each round, which every terminal answers.
inline const std::string DEVICE_ATTRIBUTES_QUERY = "\x1b[c";
// What a SyncTERM of CTerm 1.329 or later is asked after that, within the same second.
inline const std::string JXL_QUERY = "\x1b_SyncTERM:Q;JXL\x1b\\";

// CTerm's device attributes for a revision given as "1;332".
inline std::string cterm_attributes(const std::string& revision) {
    return "\x1b[=67;84;101;114;109;" + revision + "c";
}

// Built without libjxl and with a libsndfile that has no FLAC: it tells its cell
// size and that it can do neither.
inline const TerminalAnswers SYNCTERM_1332 = {
    "SyncTERM_1_332", "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c" + cterm_attributes("1;332"),
    "\x1b[=3;16;8n\x1b[=1;0-n\x1b[=7;101;23;1;0n" + cterm_attributes("1;332")};
// SyncTERM 1.10 with the libjxl it loads: draws JPEG XL, in cells of 8 x 16 pixels.
inline const TerminalAnswers SYNCTERM_110_JXL = {"SyncTERM_1_10_jxl",
                                                 "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c" + cterm_attributes("1;329"),
                                                 "\x1b[=3;16;8n\x1b[=1;1-n" + cterm_attributes("1;329")};
// The same in a screen mode with another font: cells of 9 x 14 pixels.
inline const TerminalAnswers SYNCTERM_110_JXL_9X14 = {"SyncTERM_1_10_jxl_9x14",
                                                      "\x1b[25;80R\x1b[<0;1;2;3;4;5;6;7c" + cterm_attributes("1;329"),
                                                      "\x1b[=3;14;9n\x1b[=1;1-n" + cterm_attributes("1;329")};
// One whose answers to the second round never come (lost on the way).
inline const TerminalAnswers SYNCTERM_110_MUTE = {
    "SyncTERM_1_10_mute", "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c" + cterm_attributes("1;329"), ""};
// SyncTERM 1.10a (CTerm 1.332) as tried here: its 8 says it reports physical keys
// going down and up.
inline const TerminalAnswers SYNCTERM_110A = {
    "SyncTERM_1_10a", "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7;8c" + cterm_attributes("1;332"),
    "\x1b[=3;16;8n\x1b[=1;0-n\x1b[=7;101;23;1;0n" + cterm_attributes("1;332")};
inline const TerminalAnswers SYNCTERM_1326 = {
    "SyncTERM_1_326", "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;1;326c"};
// A SyncTERM of before sixel: no pixel operations among its attributes.
inline const TerminalAnswers SYNCTERM_OLD = {"SyncTERM_old",
                                             "\x1b[25;80R\x1b[<0;1;2;3;5c\x1b[=67;84;101;114;109;1;198c"};
inline const TerminalAnswers XTERM_VT340 = {"xterm_vt340", "\x1b[25;80R\x1b[?63;1;2;4;6;9;15;16;22;28c"};
inline const TerminalAnswers XTERM_PLAIN = {"xterm_plain", "\x1b[24;80R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"};
inline const TerminalAnswers MLTERM = {"mlterm", "\x1b[25;80R\x1b[?63;1;2;3;4;6;7;15;18;22;29c"};
inline const TerminalAnswers SILENT = {"silent", ""};

// Terminals that answer the cell size query (ESC [ 16 t) or the text area query
// (ESC [ 14 t), each "ESC [ 6 ; height ; width t" and "ESC [ 4 ; height ; width t",
// in the order asked: an xterm of 10 x 20 cells, xterm.js at its 15 px font, one
// that tells only its area on 24 rows, ones whose two answers disagree, and ones
// whose answers are no cell at all.
inline const TerminalAnswers XTERM_CELLS = {
    "xterm_cells", "\x1b[25;80R\x1b[6;20;10t\x1b[4;500;800t\x1b[?63;1;2;4;6;9;15;16;22;28c"};
inline const TerminalAnswers XTERM_JS = {"xterm_js", "\x1b[25;80R\x1b[6;18;9t\x1b[4;450;720t\x1b[?62;4;9;22c"};
inline const TerminalAnswers AREA_ONLY = {"area_only", "\x1b[24;80R\x1b[4;576;960t\x1b[?62;4c"};
inline const TerminalAnswers CELL_THEN_OTHER_AREA = {"cell_then_other_area",
                                                     "\x1b[25;80R\x1b[6;14;7t\x1b[4;400;640t\x1b[?62;4c"};
inline const TerminalAnswers AREA_THEN_OTHER_CELL = {"area_then_other_cell",
                                                     "\x1b[25;80R\x1b[4;400;640t\x1b[6;17;7t\x1b[?62;4c"};
inline const TerminalAnswers ABSURD_CELL_SANE_AREA = {"absurd_cell_sane_area",
                                                      "\x1b[25;80R\x1b[6;400;2t\x1b[4;400;640t\x1b[?62;4c"};
inline const TerminalAnswers ABSURD_BOTH = {"absurd_both",
                                            "\x1b[25;80R\x1b[6;0;0t\x1b[4;99999;99999t\x1b[?62;4c"};
inline const TerminalAnswers GARBLED_WINDOW_REPORTS = {
    "garbled_window_reports", "\x1b[25;80R\x1b[6;20t\x1b[4;;800t\x1b[6;20;10;5t\x1b[3;20;10t\x1b[?62;4c"};
// SyncTERM 1.10 answering the window queries too (with cells of another size):
// its own cell size answer is the one taken.
inline const TerminalAnswers SYNCTERM_110_JXL_WINDOW = {
    "SyncTERM_1_10_jxl_window", "\x1b[24;80R\x1b[6;14;9t\x1b[<0;1;2;3;4;5;6;7c" + cterm_attributes("1;329"),
    "\x1b[=3;16;8n\x1b[=1;1-n" + cterm_attributes("1;329")};

// Has the caller answer the door's start-up queries as the terminal does, each
// answer delay_ms after its query arrived.
template <typename Caller>
void answer_as(Caller& caller, const TerminalAnswers& terminal, uint64_t delay_ms = 0) {
    if (terminal.bytes.empty()) return;
    caller.answer(DEVICE_ATTRIBUTES_QUERY, terminal.bytes, delay_ms);
    caller.answer(DEVICE_ATTRIBUTES_QUERY, terminal.second, delay_ms);
}
