// The characters the search tries for the key bytes that nothing known determines, round by
// round.
#include <algorithm>

#include "recover/search.h"

const std::vector<uint8_t>& rc_alphabet(int round) {
    static const std::vector<std::vector<uint8_t>> rounds = [] {
        std::vector<std::vector<uint8_t>> r(RC_ROUNDS + 1);
        for (int c = 'a'; c <= 'z'; ++c) r[0].push_back(uint8_t(c));
        for (int c = '0'; c <= '9'; ++c) r[0].push_back(uint8_t(c));
        r[1] = r[0];
        for (int c = 0x20; c < 0x7F; ++c)
            if (std::find(r[1].begin(), r[1].end(), c) == r[1].end()) r[1].push_back(uint8_t(c));
        r[2] = r[1];
        for (int c = 1; c < 256; ++c)
            if (c != 0x08 && c != 0x0D && c != 0x1B && std::find(r[2].begin(), r[2].end(), c) == r[2].end())
                r[2].push_back(uint8_t(c));
        for (int c = 1; c < 256; ++c) r[3].push_back(uint8_t(c));   // every byte a key can hold
        return r;
    }();
    return rounds[size_t(std::clamp(round, 0, RC_ROUNDS))];
}
