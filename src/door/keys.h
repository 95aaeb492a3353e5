// The key decoder: bytes from the caller become key codes, with the cursor and
// paging sequences decoded and a lone Esc told apart by an 80 ms wait.
#pragma once

// Key codes: 1 to 255 are received bytes; 0 is no key, -1 a closed link.
enum : int {
    KEY_UP = 1001,
    KEY_DOWN = 1002,
    KEY_RIGHT = 1003,
    KEY_LEFT = 1004,
    KEY_PGUP = 1005,
    KEY_PGDN = 1006,
    KEY_HOME = 1007,
    KEY_END = 1008,
};

inline constexpr int KEY_QUEUE_SIZE = 256;

void key_queue_append(const unsigned char* bytes, int n);
int key_poll();
int key_read_frame();  // waits at most about 25 ms
int key_read_menu();   // waits at most about 300 ms

// For tests: what the queue holds, and a fresh start (empty queue, Esc timer stopped).
int key_queue_length();
int key_queue_byte(int index);
void key_reset();
