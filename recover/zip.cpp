// The check of a ZIP archive's first entry past what the table fixes: its time and date, its
// name's bytes, its extra fields' chain, its data (a deflate stream that decodes, or stored
// bytes as long as it says) and the header after it, where the bytes read reach it.
#include <array>
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr int HEADER = 30;
constexpr unsigned ENCRYPTED = 1, DESCRIPTOR = 8;
constexpr unsigned STORED = 0, DEFLATED = 8;

// The extra fields' IDs that writers put in a local header: ZIP64, NTFS and Unix times, Info-ZIP's
// extended time, Unix owners (both versions), Unicode path and comment, the JAR mark, Android's
// alignment, AES encryption.
constexpr std::array<unsigned, 11> EXTRA_IDS = {0x0001, 0x000a, 0x000d, 0x5455, 0x7875, 0x7855,
                                                0x7075, 0x6375, 0xcafe, 0xd935, 0x9901};

// An MS-DOS time and date as a clock writes them (or both zero, as some writers leave them): a
// second count in twos below 30, minutes below 60, hours below 24; a day of a month, a year from
// 1980 to 2040.
bool dos_time(unsigned time, unsigned date) {
    if (time == 0 && date == 0) return true;
    const unsigned day = date & 31, month = date >> 5 & 15, year = date >> 9;
    return (time & 31) < 30 && (time >> 5 & 63) < 60 && time >> 11 < 24 && day >= 1 && month >= 1 && month <= 12 &&
           year <= 60;
}
// The share of random time and date words that pass.
constexpr double DOS_TIME_SHARE = (30.0 / 32) * (60.0 / 64) * (24.0 / 32) * (31.0 / 32) * (12.0 / 16) * (61.0 / 128);

// The name's bytes: no control characters. Random bytes pass with the share of printable
// ASCII where every byte is that, of printable ASCII and bytes above 7F otherwise.
int64_t name_evidence(rc_reader& r, unsigned n) {
    bool ascii = true;
    for (unsigned k = 0; k < n; ++k) {
        const int b = r.next();
        if (b < 0) return 0;
        if (b < 0x20 || b == 0x7F) return -1;
        ascii = ascii && b < 0x7F;
    }
    double share = 1;
    for (unsigned k = 0; k < n; ++k) share *= ascii ? 95.0 / 256 : 223.0 / 256;
    return rc_evidence(share);
}

// The extra fields: each an ID and a length, the lengths leading exactly to the field's end (or
// zeros that pad it, as aligners leave them). Each known ID is worth what one of 65536 values is.
int64_t extra_evidence(rc_reader& r, unsigned e) {
    int64_t evidence = 0;
    unsigned at = 0;
    bool zeros = true;   // the rest read so far is padding
    while (at < e) {
        if (e - at < 4) {
            for (; at < e; ++at) {
                const int b = r.next();
                if (b < 0) return evidence;
                if (b != 0) return -1;
            }
            break;
        }
        uint8_t f[4];
        for (uint8_t& b : f) {
            const int v = r.next();
            if (v < 0) return evidence;
            b = uint8_t(v);
        }
        at += 4;
        const unsigned id = unsigned(rc_le(f, 2)), len = unsigned(rc_le(f + 2, 2));
        zeros = zeros && id == 0 && len == 0;
        if (len > e - at) return -1;
        bool known = false;
        for (unsigned k : EXTRA_IDS) known = known || k == id;
        if (known) evidence += rc_evidence(double(EXTRA_IDS.size()) / 65536);
        if (!r.skip(len)) return evidence;
        at += len;
    }
    return zeros ? 0 : evidence;
}

}  // namespace

int64_t rc_zip_entry(rc_reader& r) {
    uint8_t h[HEADER];
    for (uint8_t& b : h) {
        const int v = r.next();
        if (v < 0) return 0;
        b = uint8_t(v);
    }
    // The table's facts weigh the signature, the version, flags, method and sizes' high bytes.
    const unsigned flags = unsigned(rc_le(h + 6, 2)), method = unsigned(rc_le(h + 8, 2));
    const uint64_t packed = rc_le(h + 18, 4), size = rc_le(h + 22, 4);
    const unsigned n = unsigned(rc_le(h + 26, 2)), e = unsigned(rc_le(h + 28, 2));
    if (!dos_time(unsigned(rc_le(h + 10, 2)), unsigned(rc_le(h + 12, 2))) || n == 0) return -1;
    int64_t evidence = rc_evidence(DOS_TIME_SHARE);
    // Else the sizes follow the data, or lie in a ZIP64 extra field.
    const bool sized = (!(flags & DESCRIPTOR) || packed != 0) && packed != 0xFFFFFFFF;
    if (sized && HEADER + n + e + packed > r.size) return -1;
    if (sized && method == STORED && !(flags & ENCRYPTED)) {
        if (packed != size) return -1;
        evidence += rc_evidence(1 / double(std::min<uint64_t>(r.size * 256, uint64_t{1} << 32)));
    }
    const int64_t name = name_evidence(r, n);
    if (name < 0) return -1;
    evidence += name;
    if (r.p < HEADER + n) return evidence;
    const int64_t extra = extra_evidence(r, e);
    if (extra < 0) return -1;
    evidence += extra;
    if (r.p < HEADER + n + e) return evidence;
    if (method == DEFLATED && !(flags & ENCRYPTED) && evidence < RC_STRUCTURE_MOST) {
        const int64_t data = rc_deflate_data(r, RC_STRUCTURE_MOST - evidence);
        if (data < 0) return -1;
        evidence += data;
    }
    // The next entry's header or the central directory's first, right after the data.
    const uint64_t next = HEADER + n + e + packed;
    if (!sized || (flags & DESCRIPTOR) || r.p > next || next + 4 > r.len || !r.skip(next - r.p)) return evidence;
    uint8_t s[4];
    for (uint8_t& b : s) b = uint8_t(r.next());
    const bool header = s[0] == 'P' && s[1] == 'K' && ((s[2] == 3 && s[3] == 4) || (s[2] == 1 && s[3] == 2));
    if (!header) return -1;
    return evidence + rc_evidence(2.0 / 4294967296.0);
}
