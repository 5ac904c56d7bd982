// The check of an Ogg stream's pages: each page's checksum over its header and body, and each
// page after the first where the one before ends, of the same stream, numbered one more.
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr int HEADER = 27;                   // OggS, version, flags, granule, serial, number, checksum, segments
constexpr int SERIAL = 14, NUMBER = 18, SUM = 22, SEGMENTS = 26;
constexpr unsigned FLAGS = 7;                // continued, first, last page

uint32_t stored_crc(const uint8_t* h) { return uint32_t(rc_le(h + SUM, 4)); }

}  // namespace

int64_t rc_ogg_pages(rc_reader& r) {
    int64_t evidence = 0;
    uint64_t serial = 0;
    for (uint64_t page = 0; evidence < RC_STRUCTURE_MOST; ++page) {
        uint8_t h[HEADER];
        for (uint8_t& b : h) {
            const int v = r.next();
            if (v < 0) return evidence;
            b = uint8_t(v);
        }
        // The first page's header the table's facts weigh; a later one's fields follow from it.
        if (page == 0) {
            serial = rc_le(h + SERIAL, 4);
        } else {
            const bool same = h[0] == 'O' && h[1] == 'g' && h[2] == 'g' && h[3] == 'S' && h[4] == 0 && !(h[5] & ~FLAGS) &&
                              rc_le(h + SERIAL, 4) == serial && rc_le(h + NUMBER, 4) == page;
            if (!same) return -1;
            evidence += rc_evidence(0x1p-40 * 0x1p-5 * 0x1p-32 * 0x1p-32);
        }
        uint32_t crc = 0;   // Ogg's checksum starts from 0 and is not inverted at the end
        for (int k = 0; k < HEADER; ++k) crc = rc_crc32_msb_step(crc, k >= SUM && k < SUM + 4 ? 0 : h[k]);
        uint64_t body = 0;
        for (int k = 0; k < h[SEGMENTS]; ++k) {
            const int v = r.next();
            if (v < 0) return evidence;
            body += uint64_t(v);
            crc = rc_crc32_msb_step(crc, uint8_t(v));
        }
        for (uint64_t k = 0; k < body; ++k) {
            const int v = r.next();
            if (v < 0) return evidence;
            crc = rc_crc32_msb_step(crc, uint8_t(v));
        }
        if (crc != stored_crc(h)) return -1;
        evidence += rc_evidence(0x1p-32);
    }
    return evidence;
}
