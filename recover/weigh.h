// One key weighed against a model: the window's bytes, the known bytes far past it, the
// kind's structure; for the search's leaves, the word list and the answers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "recover/cipher_view.h"
#include "recover/model.h"
#include "recover/structure.h"

// A key weighed against a model in two steps: its window, then the known bytes past it (a
// walk through the file up to each).
struct rc_weigh_t {
    uint8_t K[RC_KEY_MAX + 1] = {};   // the key state, at position p and key index i
    int n = 0, i = 0;
    uint64_t p = 0;
    int poor = 0, weighed = 0;
    int64_t gain = 0;
    bool cut = false;   // the walk to the far bytes was cut short by the deadline
    bool weigh(const rc_model& m, uint16_t cls, uint8_t plain, int prev = -1) {
        const rc_class& k = m.classes[cls];
        if (k.cost[plain] == 2) return false;
        poor += k.cost[plain];
        ++weighed;
        gain += rc_gain(k, plain, prev);
        return rc_poor_ok(m, poor, weighed);
    }
};
bool rc_weigh_window(const rc_model& m, const rc_cipher& c, const uint8_t* key, int n, rc_weigh_t* t);
// The far bytes are reached by whole key cycles through the keystream's generator, which
// jumps within its period once the key state repeats; a walk still under way at the deadline,
// or once *stop is set, stops there, false with t->cut set.
bool rc_weigh_far(const rc_model& m, const rc_cipher& c, rc_weigh_t* t,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
                  const std::atomic<bool>* stop = nullptr);
// The evidence of the kind's structure check for the key (0 when the kind has none, at most
// RC_STRUCTURE_MOST); where the deciphered bytes break it, -1 when the model's structure
// binds, else 0 (a body may be damaged where the header still tells the password).
int64_t rc_weigh_structure(const rc_model& m, const rc_cipher& c, const uint8_t* key, int n);
// Whether a key with that evidence of structure can reach needed, the rest of the model at its
// best: where the header alone cannot, nearly every key ends here, its window never walked.
bool rc_may_fit(const rc_model& m, int64_t structure, int64_t needed);

// One password weighed against a model over the whole window and the known bytes past it:
// true with its gain when it fits, its gain reaching needed (rc_needed of its length when
// -1). For the word list, and for each end of the search.
bool rc_try_key(const rc_model& m, const rc_cipher& c, const uint8_t* key, int n, int64_t* gain, int64_t needed = -1,
                std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
