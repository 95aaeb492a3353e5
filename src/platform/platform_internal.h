// Shared between the platform's common part and its per-system implementations:
// the fake clock's view for the system code. Not for use outside src/platform.
#pragma once

#include <cstdint>

bool plat_fake_active();
uint32_t plat_fake_ticks_ms();
int64_t plat_fake_counter();
void plat_fake_sleep(unsigned ms);
// What a socket wait of timeout_ms does under the fake clock, given whether the
// socket was ready when polled without waiting.
int plat_fake_wait_result(int ready, int timeout_ms);
