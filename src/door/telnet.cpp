// SPDX-License-Identifier: GPL-2.0-or-later
// The telnet reader and writer: a small state machine over the bytes of a raw
// telnet connection (the commands of RFC 854, subnegotiations of RFC 855).
#include "door/telnet.h"

namespace {

enum : unsigned char { TELNET_SE = 240, TELNET_SB = 250, TELNET_WILL = 251, TELNET_DONT = 254, TELNET_IAC = 255 };

enum : int {
    AT_DATA = 0,
    AT_CR,      // a CR was passed on; a NUL or LF right after it belongs to it
    AT_IAC,     // after IAC
    AT_OPTION,  // after IAC WILL/WONT/DO/DONT: the option byte comes
    AT_SUB,     // inside IAC SB ...
    AT_SUB_IAC, // an IAC inside a subnegotiation: SE ends it, IAC is a data byte of it
};

}  // namespace

int telnet_decode(TelnetReader* reader, unsigned char* data, int n) {
    int out = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char ch = data[i];
        switch (reader->state) {
        case AT_CR:
            reader->state = AT_DATA;
            if (ch == 0 || ch == '\n') continue;
            [[fallthrough]];
        case AT_DATA:
            if (ch == TELNET_IAC) {
                reader->state = AT_IAC;
            } else {
                data[out++] = ch;
                if (ch == '\r') reader->state = AT_CR;
            }
            continue;
        case AT_IAC:
            if (ch == TELNET_IAC) {
                data[out++] = ch;
                reader->state = AT_DATA;
            } else if (ch == TELNET_SB) {
                reader->state = AT_SUB;
            } else if (ch >= TELNET_WILL && ch <= TELNET_DONT) {
                reader->state = AT_OPTION;
            } else {
                reader->state = AT_DATA;  // NOP, GA, AYT and the other two-byte commands
            }
            continue;
        case AT_OPTION: reader->state = AT_DATA; continue;
        case AT_SUB: reader->state = ch == TELNET_IAC ? AT_SUB_IAC : AT_SUB; continue;
        case AT_SUB_IAC: reader->state = ch == TELNET_SE ? AT_DATA : AT_SUB; continue;
        }
    }
    return out;
}

size_t telnet_encode(const unsigned char* data, size_t n, unsigned char* out, size_t out_size, size_t* out_length) {
    size_t taken = 0, written = 0;
    while (taken < n) {
        size_t need = data[taken] == TELNET_IAC ? 2 : 1;
        if (written + need > out_size) break;
        out[written++] = data[taken];
        if (need == 2) out[written++] = TELNET_IAC;
        ++taken;
    }
    *out_length = written;
    return taken;
}
