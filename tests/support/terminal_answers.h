// SPDX-License-Identifier: GPL-2.0-or-later
// What real terminals answer to the door's start-up queries (cursor position
// after the move to 999;999, then SyncTERM's attributes, then device attributes),
// as the scripted caller sends them. xterm (patch 379) and mlterm (3.9.0) answers
// were read from the terminals themselves; SyncTERM's follow CTerm's own format,
// with its revision as two numbers (1;332 is revision 1.332).
#pragma once

#include <string>

struct TerminalAnswers {
    const char* name;
    std::string bytes;  // everything the terminal sends back, in order
};

// The query the door asks last, which every terminal answers.
inline const std::string DEVICE_ATTRIBUTES_QUERY = "\x1b[c";

inline const TerminalAnswers SYNCTERM_1332 = {
    "SyncTERM_1_332", "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;1;332c"};
inline const TerminalAnswers SYNCTERM_1326 = {
    "SyncTERM_1_326", "\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;1;326c"};
// A SyncTERM of before sixel: no pixel operations among its attributes.
inline const TerminalAnswers SYNCTERM_OLD = {"SyncTERM_old",
                                             "\x1b[25;80R\x1b[<0;1;2;3;5c\x1b[=67;84;101;114;109;1;198c"};
inline const TerminalAnswers XTERM_VT340 = {"xterm_vt340", "\x1b[25;80R\x1b[?63;1;2;4;6;9;15;16;22;28c"};
inline const TerminalAnswers XTERM_PLAIN = {"xterm_plain", "\x1b[24;80R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"};
inline const TerminalAnswers MLTERM = {"mlterm", "\x1b[25;80R\x1b[?63;1;2;3;4;6;7;15;18;22;29c"};
inline const TerminalAnswers SILENT = {"silent", ""};
