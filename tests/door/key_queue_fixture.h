// SPDX-License-Identifier: GPL-2.0-or-later
// What the key-decoder tests share: putting bytes in the key queue, reading back
// what it holds, and decoding until the queue stands still.
#pragma once

#include <string>
#include <vector>

#include "door/keys.h"

inline void append(const std::string& bytes) {
    key_queue_append(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

inline std::string queued() {
    std::string out;
    for (int i = 0; i < key_queue_length(); ++i) out += static_cast<char>(key_queue_byte(i));
    return out;
}

// Decoding steps until one gives no key and takes nothing; the keys they gave.
inline std::vector<int> poll_until_still() {
    std::vector<int> keys;
    for (;;) {
        int before = key_queue_length();
        int key = key_poll();
        if (key != 0) keys.push_back(key);
        if (key == 0 && key_queue_length() == before) return keys;
    }
}
