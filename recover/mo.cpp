// The check of a gettext catalogue's header: the table of translations right after the table
// of originals, and the hash table, where there is one, right after both.
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr uint64_t HEADER = 28;   // magic, revision, count, the three offsets and the hash size

}  // namespace

int64_t rc_mo_tables(rc_reader& r) {
    uint8_t h[HEADER];
    for (uint8_t& b : h) {
        const int v = r.next();
        if (v < 0) return 0;
        b = uint8_t(v);
    }
    const bool intel = h[0] == 0xDE;
    const auto u32 = [&](int at) {
        return intel ? rc_le(h + at, 4) : uint64_t(h[at]) << 24 | uint64_t(h[at + 1]) << 16 | uint64_t(h[at + 2]) << 8 | h[at + 3];
    };
    const uint64_t n = u32(8), originals = u32(12), translations = u32(16), hash_size = u32(20), hash_at = u32(24);
    // The table's facts weigh the originals' offset and each number's bound; the places
    // that follow from the count are weighed here.
    if (translations != originals + 8 * n) return -1;
    // Given that each lies inside the file, as the facts have it, one of its size's places.
    double share = 1 / double(r.size);
    if (hash_size) {
        if (hash_at != translations + 8 * n) return -1;
        share /= double(r.size);
    }
    return rc_evidence(share);
}
