// The file list's order: the plain byte order of the stored names, a directory's mark
// included, by an in-place radix sort on each entry's cached key.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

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

// Sorts [b, e), which agree on their first `depth` stored bytes and whose keys hold the
// next eight and agree above bit shift + 8: a pass by the key's byte at `shift`, each entry
// swapped straight into its byte's bucket (no second array), then each bucket by the bytes
// after it. Only small buckets are left to a comparison sort.
void radix_sort(entry_t* b, entry_t* e, size_t depth, int shift, std::string_view all) {
    if (e - b < RADIX_MIN) {
        std::sort(b, e, [all](const entry_t& x, const entry_t& y) { return full_before(all, x, y); });
        return;
    }
    shift = first_shift(b, e, shift);
    size_t next[256] = {}, end[256];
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
    for (size_t d = 0, at = 0; d < 256; at = end[d++]) {
        if (end[d] - at < 2) continue;
        if (shift > 0) radix_sort(b + at, b + end[d], depth, shift - 8, all);
        else sort_ties(b + at, b + end[d], depth, all);
    }
}

}  // namespace

void sort_listing(listing_t& l) {
    radix_sort(l.ents.data(), l.ents.data() + l.ents.size(), 0, 56, l.names);
}

}  // namespace picker
