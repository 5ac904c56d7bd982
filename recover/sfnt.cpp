// The check of a TrueType or OpenType font's table directory: the search range, entry
// selector and range shift that follow from the count of tables, and each table's tag
// printable, its offset on a 4-byte boundary and its length inside the file.
#include <cstdint>

#include "recover/structure.h"

namespace {

// k bytes, the highest first; false past the bytes there are.
bool be(rc_reader& r, int k, uint64_t* v) {
    *v = 0;
    for (int i = 0; i < k; ++i) {
        const int x = r.next();
        if (x < 0) return false;
        *v = *v << 8 | uint64_t(x);
    }
    return true;
}

}  // namespace

int64_t rc_sfnt_tables(rc_reader& r) {
    uint64_t n = 0, range = 0, selector = 0, shift = 0;
    if (!r.skip(4) || !be(r, 2, &n) || !be(r, 2, &range) || !be(r, 2, &selector) || !be(r, 2, &shift)) return 0;
    if (n == 0) return -1;
    uint64_t power = 0;
    while (uint64_t{2} << power <= n) ++power;
    if (selector != power || range != (uint64_t{16} << power) || shift != n * 16 - range) return -1;
    double share = 0x1p-48;   // the three numbers, 6 bytes, follow from the count
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t tag = 0, sum = 0, at = 0, len = 0;
        if (!be(r, 4, &tag) || !be(r, 4, &sum) || !be(r, 4, &at) || !be(r, 4, &len)) break;
        for (int i = 0; i < 4; ++i) {
            const unsigned c = unsigned(tag >> (8 * i)) & 0xFF;
            if (c < 0x20 || c > 0x7E) return -1;
        }
        if (at % 4 || at > r.size || len > r.size - at) return -1;
        share *= (95.0 / 256) * (95.0 / 256) * (95.0 / 256) * (95.0 / 256) / 4 * (double(r.size) / 0x1p32);
    }
    return rc_evidence(share);
}
