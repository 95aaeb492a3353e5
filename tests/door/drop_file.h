// SPDX-License-Identifier: GPL-2.0-or-later
// DOOR32.SYS texts for the drop-file tests.
#pragma once

#include <string>
#include <vector>

// The lines, each ended by CR LF.
inline std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& l : all) text += l + "\r\n";
    return text;
}

// A DOOR32.SYS as BBSes write it, with the given line 2 and line 7.
inline std::string drop(const std::string& handle, const std::string& alias) {
    return lines({"2", handle, "115200", "Test BBS", "7", "Real Name", alias, "100", "60", "1", "3"});
}
