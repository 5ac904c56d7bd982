// The walk of one task: for a model and password length, the key bytes in order. Byte j of
// the key is the last one that the keystream bytes of the diagonal i + c = j of the (cycle c,
// key index i) table depend on, so each new byte weighs that diagonal's plain bytes against
// the model at once; a known byte in the first cycle gives its key byte outright.
#include "recover/search_parts.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "cipher/keystream.h"

namespace {

using steady = std::chrono::steady_clock;

// Past these counts in one round, a password length is given up as undetermined: keys that
// fit (too little is known to tell them apart), keys whose far bytes had to be weighed (each
// a walk through the whole file); and past its budget of nodes, set by its plan.
constexpr uint64_t FIT_LIMIT = 4096;
constexpr uint64_t FAR_LIMIT = uint64_t{1} << 16;
// A search from a cycle past the first steps back to the password at most this many key
// bytes along all the ways there are together (a key byte of 1 was a sum of 0 or of 1).
constexpr int BACK_WAYS_MAX = 1 << 18;
constexpr size_t FOUND_MAX = 10000;
constexpr uint64_t AFTER_STANDING = uint64_t{1} << 22;   // nodes of another model once a fit stands

uint8_t nonzero(unsigned v) {
    const uint8_t b = uint8_t(v);
    return b ? b : 1;
}

struct walker {
    rc_shared_t* sh;
    const rc_model* m;
    const rc_model_aux* aux;
    rc_length_t* len;
    const std::vector<uint8_t>* alphabet;
    int n;
    int c0 = 0;   // the cycle of T[0]
    uint64_t count = 0;    // key bytes tried
    uint64_t walked = 0;   // keystream steps walked at leaves, not yet added to the length's nodes
    uint64_t walk_check;   // the steps walked at which the deadline is looked at next
    uint64_t most = 0;     // the key bytes the task may try; 0: as many as its length's budget allows
    bool quit = false;
    uint8_t T[RC_KEY_MAX + 1][RC_KEY_MAX + 1];   // T[c][i]: key byte i at the start of cycle c
};

struct tally_t {
    int poor = 0, weighed = 0;
    int64_t gain = 0, best = 0;
};

// The keystream byte at key index i of cycle c, from the table.
uint8_t stream(const walker& w, int c, int i) {
    return i == 0 ? w.T[c][0] : uint8_t(w.T[c][i] ^ uint8_t(w.T[c + 1][0] * i));
}

// The plain bytes of diagonal j weighed; false when one cannot be or the whole cannot fit.
bool weigh(walker& w, int j, tally_t& t) {
    const rc_model& m = *w.m;
    const rc_cipher& cipher = w.sh->s->cipher;
    for (int c = 0; c <= j; ++c) {
        const int i = j - c;
        const uint64_t p = uint64_t(w.c0 + c) * uint64_t(w.n) + uint64_t(i);
        uint16_t cls;
        uint8_t byte;
        if (w.c0 == 0) {
            if (p >= m.window) break;   // later cells lie further still
            cls = m.at[p];
            if (cls == 0) continue;
            byte = cipher.head[p];
        } else {
            if (p >= cipher.size) break;
            cls = rc_class_at(m, p);
            if (cls == 0 || !cipher.has(p)) continue;
            byte = cipher.at(p);
        }
        const uint8_t x = byte ^ stream(w, c, i);
        const rc_class& k = m.classes[cls];
        if (k.cost[x] == 2) return false;
        t.poor += k.cost[x];
        ++t.weighed;
        // The byte before, in the same cycle, lies on the diagonal before: known already.
        const bool after = k.pair && i > 0 && w.c0 == 0 && m.at[p - 1] == cls;   // a byte of the same class
        const int prev = after ? int(uint8_t(cipher.head[p - 1] ^ stream(w, c, i - 1))) : -1;
        t.gain += rc_gain(k, x, prev);
        t.best += k.best;
        if (!rc_poor_ok(m, t.poor, t.weighed, m.search_slack)) return false;
    }
    return t.gain + (m.best_total - t.best) >= rc_needed(w.n) && rc_odds_ok(m, t.gain, t.weighed);
}

// Byte j of the key is v: the diagonal j of the table follows from it.
void fill_diagonal(walker& w, int j, uint8_t v) {
    w.T[0][j] = v;
    for (int c = 1; c <= j; ++c) w.T[c][j - c] = nonzero(unsigned(w.T[c - 1][j - c]) + w.T[c - 1][j - c + 1]);
}

void give_up(walker& w) {
    w.len->undetermined = true;
    w.quit = true;
}

void out_of_time(walker& w) {
    w.sh->s->timed_out = true;   // only ever set to true, by any worker
    w.sh->s->stop = true;
    w.quit = true;
}

void weigh_key(walker& w, const uint8_t* key) {
    const rc_cipher& c = w.sh->s->cipher;
    // The structure first: where a kind has one to check, nearly every key fails it within
    // a few bytes, and nothing else tells its keys apart.
    const int64_t structure = rc_weigh_structure(*w.m, c, key, w.n);
    if (!rc_may_fit(*w.m, structure, rc_needed(w.n))) return;
    rc_weigh_t t;
    const bool fits = rc_weigh_window(*w.m, c, key, w.n, &t);
    w.walked += t.p;   // counted with the next nodes: every worker at a leaf would share one count
    if (!fits) return;
    t.gain += structure;
    if (!w.m->far.empty() && w.len->far.fetch_add(1, std::memory_order_relaxed) >= FAR_LIMIT) return give_up(w);
    const uint64_t from = t.p;
    const bool far_fits = rc_weigh_far(*w.m, c, &t, w.sh->deadline, &w.sh->s->stop);
    w.walked += t.p - from;
    if (t.cut) return w.sh->s->stop ? void(w.quit = true) : out_of_time(w);
    if (!far_fits || t.gain < rc_needed(w.n)) return;
    if (w.len->fits.fetch_add(1, std::memory_order_relaxed) >= FIT_LIMIT) return give_up(w);
    rc_search_t& s = *w.sh->s;
    std::vector<uint8_t> k(key, key + w.n);
    const std::lock_guard<std::mutex> hold(s.lock);
    if (s.found.size() < FOUND_MAX && w.sh->seen.insert({w.m, k}).second) s.found.push_back({std::move(k), t.gain, w.m});
    const int64_t surplus = t.gain - rc_needed(w.n);
    rc_note_fit(s, *w.m, w.n, surplus);
    // A conclusive fit ends the search once the other first bytes of its model and length
    // are tried: keys whose keystreams differ in a few bytes only (every one-byte key reaches
    // the same state within eight) fit almost as well, and the best of them is the answer.
    if (surplus >= RC_CONCLUSIVE && !s.conclusive) {
        w.sh->decided_model = w.m;
        w.sh->decided_n = w.n;
        s.conclusive = true;
    }
}

// The key state one cycle before K, key byte i down to 0 (P[i + 1..] already found): each
// byte is its sum less the byte it was added to, and a byte of 1 may also have been a sum of 0.
bool time_up(walker& w);
void back_byte(walker& w, const uint8_t* K, uint8_t* P, int i, int cycles, int* ways);

void back_cycle(walker& w, const uint8_t* K, int cycles, int* ways) {
    if (w.quit || *ways >= BACK_WAYS_MAX) return;
    if (cycles == 0) {
        if (!time_up(w)) weigh_key(w, K);
        return;
    }
    uint8_t P[RC_KEY_MAX + 1];
    back_byte(w, K, P, w.n - 1, cycles, ways);
}

void back_byte(walker& w, const uint8_t* K, uint8_t* P, int i, int cycles, int* ways) {
    if (++*ways >= BACK_WAYS_MAX) return;
    if (i < 0) return back_cycle(w, P, cycles - 1, ways);
    const int n = w.n;
    // The byte added: K[0] as it is now for the last byte (of a one-byte key, the byte itself).
    for (int sum : {int(K[i]), K[i] == 1 ? 0 : -1}) {
        if (sum < 0) continue;
        if (n == 1) {
            for (int x = 1; x < 256; ++x)
                if (uint8_t(2 * x) == uint8_t(sum)) {
                    P[0] = uint8_t(x);
                    back_cycle(w, P, cycles - 1, ways);
                }
            continue;
        }
        const uint8_t other = i == n - 1 ? K[0] : P[i + 1];
        P[i] = uint8_t(sum - other);
        if (P[i]) back_byte(w, K, P, i - 1, cycles, ways);
    }
}

void leaf(walker& w) {
    uint8_t key[RC_KEY_MAX + 1];
    for (int i = 0; i < w.n; ++i) key[i] = w.T[0][i];
    if (w.c0 == 0) return weigh_key(w, key);
    int ways = 0;
    back_cycle(w, key, w.c0, &ways);
}

// The limits and the deadline are looked at every CHECK_NODES key bytes tried, and the
// deadline and the search's state also every CHECK_STEPS keystream steps walked at leaves: a
// key that reaches the far bytes of a large file walks a long way.
constexpr uint64_t CHECK_NODES = 4096;
constexpr uint64_t CHECK_STEPS = uint64_t{1} << 20;

bool time_up(walker& w) {
    const bool nodes_due = ++w.count % CHECK_NODES == 0;
    if (!nodes_due && w.walked < w.walk_check) return w.quit;
    if (w.most && w.count >= w.most) {   // its share is spent: the length was not searched to its end
        w.len->cut = true;
        return w.quit = true;
    }
    rc_search_t& s = *w.sh->s;
    if (nodes_due) {
        s.tried.fetch_add(CHECK_NODES, std::memory_order_relaxed);
        if (w.len->nodes.fetch_add(CHECK_NODES + w.walked, std::memory_order_relaxed) >=
            w.len->budget.load(std::memory_order_relaxed))
            give_up(w);
        w.walked = 0;
        w.walk_check = CHECK_STEPS;
    } else {
        w.walk_check = w.walked + CHECK_STEPS;   // the walk is counted against the budget with the next nodes
    }
    if (s.stop.load(std::memory_order_relaxed) || w.len->undetermined.load(std::memory_order_relaxed)) w.quit = true;
    if (s.conclusive && !rc_after_conclusive(*w.sh, *w.m, w.n)) w.quit = true;
    if (!rc_could_beat(s, *w.m, w.n)) w.quit = true;
    // Another model at the length of a fit that stands is searched briefly: for the same
    // password resting on more, not to rule out every other key of that length.
    const rc_model* standing = s.standing_model.load(std::memory_order_relaxed);
    if (standing && standing != w.m && w.len->nodes.load(std::memory_order_relaxed) >= AFTER_STANDING) give_up(w);
    // So is a kind with known bytes once plain text has told the password conclusively: the
    // text fits it whatever else does; the length is not left undetermined for that.
    const rc_model* decided = w.sh->decided_model.load(std::memory_order_relaxed);
    if (s.conclusive && decided && decided != w.m && rc_text_only(*decided) &&
        w.len->nodes.load(std::memory_order_relaxed) >= AFTER_STANDING)
        w.quit = true;
    if (steady::now() >= w.sh->deadline) out_of_time(w);
    return w.quit;
}

void descend(walker& w, int j, const tally_t& t);
void descend_likeliest_first(walker& w, int j, const tally_t& t, const std::vector<uint8_t>& all);

void try_byte(walker& w, int j, uint8_t v, const tally_t& t) {
    if (time_up(w)) return;
    fill_diagonal(w, j, v);
    tally_t next = t;
    if (weigh(w, j, next)) descend(w, j + 1, next);
}

void descend(walker& w, int j, const tally_t& t) {
    if (w.quit) return;
    if (j == w.n) {
        leaf(w);
        return;
    }
    // A known plain byte in the first cycle past the second gives its key byte outright.
    const rc_cipher& c = w.sh->s->cipher;
    const uint64_t p = uint64_t(w.c0) * uint64_t(w.n) + uint64_t(j);
    const std::vector<uint8_t>& few = w.aux->narrow[rc_class_at(*w.m, p)];
    if (j >= 2 && !few.empty() && c.has(p)) {
        const uint8_t mult = uint8_t(w.T[1][0] * j);
        for (uint8_t x : few) {
            const uint8_t v = uint8_t(c.at(p) ^ x ^ mult);
            if (v) try_byte(w, j, v, t);
            if (w.quit) return;
        }
        return;
    }
    // A state byte in a later cycle may be any byte but 0, not only what a key can start with.
    const std::vector<uint8_t>& all = (j == 1 && !few.empty()) || w.c0 ? rc_alphabet(RC_ROUNDS) : *w.alphabet;
    if (w.m->odds) return descend_likeliest_first(w, j, t, all);
    for (uint8_t v : all) {
        try_byte(w, j, v, t);
        if (w.quit) return;
    }
}

// Text weighed by odds: the bytes that fit are tried likeliest first, so that the password is
// reached early in its task (a length's budget may end before the whole of it is searched).
void descend_likeliest_first(walker& w, int j, const tally_t& t, const std::vector<uint8_t>& all) {
    struct fit_t {
        int64_t gain;
        uint8_t v;
        tally_t t;
    };
    std::vector<fit_t> fits;
    for (uint8_t v : all) {
        if (time_up(w)) return;
        fill_diagonal(w, j, v);
        tally_t next = t;
        if (weigh(w, j, next)) fits.push_back({next.gain, v, next});
    }
    std::stable_sort(fits.begin(), fits.end(), [](const fit_t& a, const fit_t& b) { return a.gain > b.gain; });
    for (const fit_t& f : fits) {
        fill_diagonal(w, j, f.v);
        descend(w, j + 1, f.t);
        if (w.quit) return;
    }
}

}  // namespace

void rc_run_task(rc_shared_t& sh, const rc_task_t& task) {
    rc_length_t& len = sh.lengths[rc_length_index(sh, task.model, task.n, task.cycle > 0)];
    if (len.undetermined) return;
    walker w{&sh, sh.s->models[size_t(task.model)], &sh.aux[size_t(task.model)], &len, &rc_alphabet(task.round), task.n,
             task.cycle, 0, 0, CHECK_STEPS, task.most, false, {}};
    fill_diagonal(w, 0, task.first);
    tally_t t;
    if (!weigh(w, 0, t)) return;
    if (task.second < 0) descend(w, 1, t);
    else try_byte(w, 1, uint8_t(task.second), t);
}

