// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' plain sixel encoder, written for clarity rather than speed.
#include "sixel/sixel_reference.h"

#include <cstdio>
#include <map>

std::string ReferenceEncoder::encode(const unsigned char* rgb, int width, int height) {
    std::vector<uint32_t> keys;
    std::vector<int> registers;
    std::vector<int> index(size_t(width) * size_t(height));
    // Registers that colours of this picture got before the table started over.
    std::map<int, uint32_t> held;
    for (size_t i = 0; i < index.size(); ++i) {
        const unsigned char* p = rgb + i * 3;
        uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        int pos = -1;
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k] == key) pos = int(k);
        if (pos < 0 && keys.size() == 240) pos = 0;
        if (pos < 0) {
            int reg = -1;
            for (size_t k = 0; k < slots.size() && reg < 0; ++k)
                if (slots[k] == key) reg = int(k) + 16;
            if (reg < 0) {
                if (slots.size() == 240) {
                    slots.clear();
                    ++restarts;
                    for (size_t k = 0; k < keys.size(); ++k) held[registers[k]] = keys[k];
                }
                while (held.count(int(slots.size()) + 16)) {
                    slots.push_back(held[int(slots.size()) + 16]);
                    ++slots_given_back;
                }
                slots.push_back(key);
                reg = int(slots.size()) - 1 + 16;
            }
            keys.push_back(key);
            registers.push_back(reg);
            pos = int(keys.size()) - 1;
        }
        index[i] = pos;
    }

    std::string out;
    char text[96];
    std::snprintf(text, sizeof text, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
    out += text;
    for (size_t k = 0; k < keys.size(); ++k) {
        auto pct = [](uint32_t v) { return int((v * 100 + 127) / 255); };
        std::snprintf(text, sizeof text, "#%u;2;%d;%d;%d", unsigned(registers[k]), pct(keys[k] >> 16),
                      pct((keys[k] >> 8) & 255), pct(keys[k] & 255));
        out += text;
    }
    std::string row(size_t(width), '?');
    for (int t = 0; t < height; t += 6) {
        int bottom = std::min(t + 5, height - 1);
        bool written = false;
        for (size_t c = 0; c < keys.size(); ++c) {
            int last = -1;
            for (int x = 0; x < width; ++x)
                for (int y = t; y <= bottom; ++y)
                    if (index[size_t(y) * width + x] == int(c)) last = x;
            if (last < 0) continue;
            if (written) out += '$';
            written = true;
            std::snprintf(text, sizeof text, "#%u", unsigned(registers[c]));
            out += text;
            for (int x = 0; x <= last; ++x) {
                int bits = 0;
                for (int y = t; y <= bottom; ++y)
                    if (index[size_t(y) * width + x] == int(c)) bits += 1 << (y - t);
                row[x] = char(63 + bits);
            }
            for (int x = 0; x <= last;) {
                int run = 1;
                while (x + run <= last && row[x + run] == row[x]) ++run;
                if (run >= 4) {
                    std::snprintf(text, sizeof text, "!%d%c", run, row[x]);
                    out += text;
                } else {
                    out.append(size_t(run), row[x]);
                }
                x += run;
            }
        }
        out += '-';
    }
    out += "\x1b\\";
    return out;
}
