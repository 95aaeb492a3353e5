// The caller's side of a loopback connection, beyond what test_support.h offers:
// waiting for what arrives next, and hanging up with a reset.
#pragma once

#include <string>

#include "support/test_support.h"

// Waits up to limit_ms for bytes on the socket and appends what one receive
// brings: their count, 0 when the stream has ended (or failed), -1 when nothing
// came in time.
int peer_receive(int fd, std::string* into, int limit_ms);
// Closes the caller's end with a reset rather than an orderly close, so that the
// door's sends fail at once.
void loopback_reset_peer(Loopback* pair);
// Closes only the door's end here, once a started door holds its own copy: the
// door's exit then ends the caller's stream.
void loopback_close_door(Loopback* pair);
