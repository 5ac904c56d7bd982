// The ciphered file as the recovery reads it: its first bytes and its last ones, and its size.
#pragma once

#include <cstddef>
#include <cstdint>

// The ciphered file as far as it was read: its first and last bytes.
struct rc_cipher {
    const uint8_t* head = nullptr;
    size_t head_len = 0;
    const uint8_t* tail = nullptr;
    size_t tail_len = 0;
    uint64_t size = 0;
    bool has(uint64_t p) const { return p < head_len || (p < size && p >= size - tail_len); }
    uint8_t at(uint64_t p) const { return p < head_len ? head[p] : tail[p - (size - tail_len)]; }
};
