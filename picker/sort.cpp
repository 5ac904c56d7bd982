// The file list's order: the plain byte order of the stored names, a directory's mark
// included, by an in-place radix sort on each entry's cached key; a large listing is cut
// into pieces that threads sort at once.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "picker/listing.h"

namespace picker {

uint64_t prefix_key(std::string_view s) {
    uint64_t k = 0;
    std::memcpy(&k, s.data(), std::min<size_t>(s.size(), 8));
    if constexpr (std::endian::native == std::endian::little) k = __builtin_bswap64(k);
    return k;
}

namespace {

// The stored bytes from the ninth on: what decides between entries whose keys tie. A name
// holds no zero byte, so equal keys of entries shorter than eight bytes mean equal bytes.
std::string_view tail(std::string_view all, const entry_t& e) {
    const size_t stored = e.len + e.dir;
    return stored > 8 ? all.substr(e.off + 8, stored - 8) : std::string_view();
}

// The order of two entries whose keys tie.
bool tie_before(std::string_view all, const entry_t& a, const entry_t& b) {
    const int c = tail(all, a).compare(tail(all, b));
    // A file whose name ends in a backslash ties with the directory of the name before it.
    return c != 0 ? c < 0 : a.dir < b.dir;
}

// Below this many entries a comparison sort beats another radix pass.
constexpr ptrdiff_t RADIX_MIN = 64;
// From this many entries on, the sort is shared among threads, at most this many.
constexpr size_t PARALLEL_MIN = 16384;
constexpr unsigned MAX_THREADS = 8;

unsigned key_byte(const entry_t& e, int shift) { return static_cast<unsigned>(e.key >> shift) & 0xFF; }

bool full_before(std::string_view all, const entry_t& a, const entry_t& b) {
    return a.key != b.key ? a.key < b.key : tie_before(all, a, b);
}

// The bits below which the keys of [b, e) differ: the top bytes they all share need no pass.
int first_shift(const entry_t* b, const entry_t* e, int shift) {
    uint64_t differ = 0;
    for (const entry_t* x = b; x != e; ++x) differ |= x->key ^ b->key;
    while (shift > 0 && (differ >> shift) == 0) shift -= 8;
    return shift;
}

void radix_sort(entry_t* b, entry_t* e, size_t depth, int shift, std::string_view all);

// Entries whose keys tie in full: ordered by the next eight stored bytes when some have
// them (their keys are no longer needed once the listing is sorted), else by tie_before.
void sort_ties(entry_t* b, entry_t* e, size_t depth, std::string_view all) {
    bool longer = false;
    for (const entry_t* x = b; x != e && !longer; ++x) longer = size_t(x->len) + x->dir > depth + 8;
    if (e - b < RADIX_MIN || !longer) {
        std::sort(b, e, [all](const entry_t& x, const entry_t& y) { return tie_before(all, x, y); });
        return;
    }
    depth += 8;
    for (entry_t* x = b; x != e; ++x) {
        const size_t stored = size_t(x->len) + x->dir;
        x->key = prefix_key(stored > depth ? all.substr(x->off + depth, stored - depth) : "");
    }
    radix_sort(b, e, depth, 56, all);
}

// One pass over [b, e), whose keys agree above bit shift + 8, by the key's byte at the
// first shift at or below it where they differ: each entry swapped straight into its byte's
// bucket (no second array). Bucket d ends at end[d]; returns the shift used.
int distribute(entry_t* b, entry_t* e, int shift, size_t end[256]) {
    shift = first_shift(b, e, shift);
    size_t next[256] = {};
    for (const entry_t* x = b; x != e; ++x) ++next[key_byte(*x, shift)];
    for (size_t d = 0, at = 0; d < 256; ++d) {
        at += next[d];
        end[d] = at;
        next[d] = at - next[d];
    }
    for (unsigned d = 0; d < 256; ++d)
        while (next[d] < end[d]) {
            entry_t& x = b[next[d]];
            const unsigned k = key_byte(x, shift);
            if (k == d) ++next[d];
            else std::swap(x, b[next[k]++]);
        }
    return shift;
}

// A bucket of the pass at `shift`: by the bytes after that one.
void sort_bucket(entry_t* b, entry_t* e, size_t depth, int shift, std::string_view all) {
    if (e - b < 2) return;
    if (shift > 0) radix_sort(b, e, depth, shift - 8, all);
    else sort_ties(b, e, depth, all);
}

// Sorts [b, e), which agree on their first `depth` stored bytes and whose keys hold the
// next eight and agree above bit shift + 8: a pass, then each bucket. Only small buckets
// are left to a comparison sort.
void radix_sort(entry_t* b, entry_t* e, size_t depth, int shift, std::string_view all) {
    if (e - b < RADIX_MIN) {
        std::sort(b, e, [all](const entry_t& x, const entry_t& y) { return full_before(all, x, y); });
        return;
    }
    size_t end[256];
    shift = distribute(b, e, shift, end);
    for (size_t d = 0, at = 0; d < 256; at = end[d++]) sort_bucket(b + at, b + end[d], depth, shift, all);
}

// A piece of a large listing: [at, end) of the entries, one bucket of a pass at `shift` (64
// for the whole), sorted by sort_bucket.
struct piece_t {
    size_t at, end;
    int shift;
};

// Pieces that share nothing and hold at most `most` entries each, unless their keys are
// used up: the whole, and then every piece too large, split by one more pass.
std::vector<piece_t> split(entry_t* b, size_t n, size_t most) {
    std::vector<piece_t> done, left{{0, n, 64}};
    while (!left.empty()) {
        const piece_t p = left.back();
        left.pop_back();
        if (p.end - p.at <= most || p.shift == 0) {
            done.push_back(p);
            continue;
        }
        size_t end[256];
        const int shift = distribute(b + p.at, b + p.end, p.shift - 8, end);
        for (size_t d = 0, at = 0; d < 256; at = end[d++])
            if (end[d] - at > 1) left.push_back({p.at + at, p.at + end[d], shift});
    }
    // The largest first, so that no thread is left with a large one at the end.
    std::sort(done.begin(), done.end(), [](const piece_t& x, const piece_t& y) { return x.end - x.at > y.end - y.at; });
    return done;
}

// A large listing is cut into pieces that several threads then sort at once, each taking
// the next piece left. Signals stay with the thread that waits for them. Without helpers
// the caller sorts every piece.
void sort_at_once(entry_t* b, size_t n, std::string_view all, unsigned threads) {
    const std::vector<piece_t> pieces = split(b, n, n / threads);
    std::atomic<size_t> taken{0};
    const auto work = [&] {
        for (size_t i; (i = taken++) < pieces.size();)
            sort_bucket(b + pieces[i].at, b + pieces[i].end, 0, pieces[i].shift, all);
    };
    std::vector<std::thread> helpers;
    sigset_t all_signals, was;
    sigfillset(&all_signals);
    pthread_sigmask(SIG_SETMASK, &all_signals, &was);
    try {
        while (helpers.size() + 1 < std::min<size_t>(threads, pieces.size())) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers, or none: the work is the same.
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    work();
    for (std::thread& t : helpers) t.join();
}

}  // namespace

void sort_listing(listing_t& l) {
    entry_t* const b = l.ents.data();
    const size_t n = l.ents.size();
    const unsigned cpus = std::thread::hardware_concurrency();
    if (n < PARALLEL_MIN || cpus < 2) radix_sort(b, b + n, 0, 56, l.names);
    else sort_at_once(b, n, l.names, std::min(cpus, MAX_THREADS));
}

}  // namespace picker
