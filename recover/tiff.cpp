// The check of a TIFF file's first directory, where it lies in the bytes read: its entries in
// order of their tags, each of a known type, the values that do not fit in an entry inside
// the file.
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr size_t HEADER = 8;
constexpr unsigned ENTRIES_MOST = 512;

// The bytes of one value of each type (BYTE to IFD); 0 for an unknown type.
unsigned type_size(unsigned type) {
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
}

// k bytes of the reader in the file's byte order; false past the bytes there are.
bool number(rc_reader& r, int k, bool intel, uint64_t* v) {
    uint8_t b[4];
    for (int i = 0; i < k; ++i) {
        const int x = r.next();
        if (x < 0) return false;
        b[i] = uint8_t(x);
    }
    *v = 0;
    for (int i = 0; i < k; ++i) *v = intel ? *v | uint64_t(b[i]) << (8 * i) : *v << 8 | b[i];
    return true;
}

}  // namespace

int64_t rc_tiff_directory(rc_reader& r) {
    const int a = r.next(), b = r.next();
    if (b < 0) return 0;
    if (a != b || (a != 'I' && a != 'M')) return -1;
    const bool intel = a == 'I';
    uint64_t magic = 0, at = 0, count = 0;
    if (!number(r, 2, intel, &magic) || !number(r, 4, intel, &at)) return 0;
    if (magic != 42 || at < HEADER || at >= r.size) return -1;
    if (at >= r.len) return 0;   // further than what was read: nothing to check
    if (!r.skip(size_t(at) - HEADER) || !number(r, 2, intel, &count)) return 0;
    if (count == 0 || count > ENTRIES_MOST) return -1;
    // The table's facts weigh the first entry where the directory is at 8; the others are
    // weighed here: the type, the tag above the one before, the values' place in the file.
    double share = 1;
    uint64_t last_tag = 0;
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t tag = 0, type = 0, n = 0, value = 0;
        if (!number(r, 2, intel, &tag) || !number(r, 2, intel, &type) || !number(r, 4, intel, &n) ||
            !number(r, 4, intel, &value))
            break;
        const unsigned each = type_size(unsigned(type));
        if (each == 0 || (k > 0 && tag <= last_tag) || n * each > r.size) return -1;
        if (n * each > 4 && value + n * each > r.size) return -1;
        if (k > 0) {
            share *= 13.0 / 65536 * double(65536 - last_tag) / 65536 * (double(r.size) / 0x1p32);
            if (n * each > 4) share *= double(r.size) / 0x1p32;
        }
        last_tag = tag;
    }
    return rc_evidence(share);
}
