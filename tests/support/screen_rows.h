// SPDX-License-Identifier: GPL-2.0-or-later
// The lowest screen row a screen's bytes reach: the rows of its cursor moves, and
// for a sixel picture the rows its height covers below the cell it starts in, with
// cells of a given height in pixels (16 in SyncTERM's 80x25 mode).
#pragma once

#include <cstdio>
#include <string>

inline int screen_last_row(const std::string& out, int cell_height) {
    int last = 0;
    int row = 1;
    for (size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1)) {
        int r = 0, c = 0, width = 0, height = 0, used = 0;
        if (std::sscanf(out.c_str() + at, "\x1b[%d;%dH%n", &r, &c, &used) == 2 && used > 0) {
            row = r;
        } else if (out.compare(at, 3, "\x1b[H") == 0) {
            row = 1;
        } else if (out.compare(at, 2, "\x1bP") == 0) {
            const size_t raster = out.find('"', at);
            if (raster != std::string::npos && std::sscanf(out.c_str() + raster, "\"1;1;%d;%d", &width, &height) == 2)
                row += (height + cell_height - 1) / cell_height - 1;
        } else {
            continue;
        }
        if (row > last) last = row;
    }
    return last;
}
