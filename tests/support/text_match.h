// SPDX-License-Identifier: GPL-2.0-or-later
// Comparing text with a simple pattern in which '#' stands for any one decimal
// digit, for log lines that begin with the time.
#pragma once

#include <cctype>
#include <string>

inline bool text_matches(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    }
    return true;
}
