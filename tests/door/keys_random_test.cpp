// SPDX-License-Identifier: GPL-2.0-or-later
// Random byte streams through the decoder: it never crashes, never stays stuck
// once the caller types an ordinary key, and every byte it takes is accounted for
// by the key it gave. Fixed seeds, so a failure can be replayed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "door/keys.h"
#include "door/key_queue_fixture.h"
#include "support/test_support.h"

namespace {

bool is_final(unsigned char c) { return c >= 64 && c <= 126; }

// Checks one decoding step: what it took from the front of `before` must be
// exactly what the key it gave is made of. Returns what is wrong, or nullptr.
const char* step_fault(const std::string& before, int key, const std::string& after) {
    if (after.size() > before.size() || before.compare(before.size() - after.size(), after.size(), after) != 0)
        return "the rest of the queue changed";
    size_t taken = before.size() - after.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(before[i]); };
    bool csi = before.size() >= 3 && at(0) == 27 && at(1) == '[';
    bool ok = false;
    if (key >= 1 && key <= 255)
        ok = taken == 1 && at(0) == key;
    else if (key >= KEY_UP && key <= KEY_END)
        ok = csi && (taken == 3 || (taken == 4 && at(3) == '~'));
    else if (key == 0)
        ok = taken == 0 || (taken == 1 && at(0) == 0) ||
             (csi && taken >= 3 && is_final(at(taken - 1))) ||
             (csi && taken == static_cast<size_t>(KEY_QUEUE_SIZE));  // an unfinished sequence given up
    return ok ? nullptr : "the bytes taken do not make up the key";
}

// Bytes that exercise the decoder's branches far more often than uniform noise.
unsigned char random_byte(std::mt19937& rng) {
    static const unsigned char interesting[] = {27, 27, 27, '[', '[', '5', '6', '~', 'A', 'D', 'H', 'U',
                                                'V', '1', ';', 0, 13, 'x', '=', 'K', 'k'};
    if (rng() % 4 != 0) return interesting[rng() % sizeof interesting];
    unsigned char c = static_cast<unsigned char>(rng());
    return c == '!' ? ' ' : c;  // '!' is kept for the stuck check below
}

TEST(DecoderOnRandomInput, AccountsForEveryByteAndNeverStaysStuck) {
    FakeClock clock;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        key_reset();
        std::mt19937 rng(seed);
        long accepted = 0, taken = 0;
        for (int step = 0; step < 400; ++step) {
            if (rng() % 3 == 0) {
                unsigned char chunk[80];
                int n = static_cast<int>(rng() % sizeof chunk);
                for (int i = 0; i < n; ++i) chunk[i] = random_byte(rng);
                // Now and then a long run of parameter bytes, as line noise might give.
                if (rng() % 20 == 0) std::fill(chunk, chunk + n, '3');
                int before = key_queue_length();
                key_queue_append(chunk, n);
                accepted += key_queue_length() - before;
            }
            clock.advance_ms(rng() % 60);
            std::string before = queued();
            int key = key_poll();
            std::string after = queued();
            const char* fault = step_fault(before, key, after);
            ASSERT_EQ(fault, nullptr) << "seed " << seed << ": " << fault << ": key " << key << ", " << before.size() << " bytes before, "
                                      << after.size() << " after";
            taken += static_cast<long>(before.size() - after.size());
        }
        EXPECT_EQ(accepted, taken + key_queue_length()) << "seed " << seed;

        // Whatever is left ends: a key typed afterwards always comes out, even one
        // that an unfinished sequence would take as a parameter.
        const unsigned char marker[] = {'!'};
        bool seen = false;
        for (int step = 0; step < 3 * KEY_QUEUE_SIZE && !seen; ++step) {
            key_queue_append(marker, 1);
            clock.advance_ms(100);
            seen = key_poll() == '!';
        }
        EXPECT_TRUE(seen) << "seed " << seed;
    }
}

}  // namespace
