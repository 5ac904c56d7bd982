// The check of a zstd frame: after its header, block headers of a known type and a size below
// 128 KiB, each where the one before ends, the last one ending the file (after the frame's
// checksum when it has one).
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr uint64_t BLOCK_MOST = 128 * 1024;
constexpr int RLE = 1, RESERVED = 3;

}  // namespace

int64_t rc_zstd_blocks(rc_reader& r) {
    if (!r.skip(4)) return 0;
    const int d = r.next();
    if (d < 0) return 0;
    const bool single = d & 0x20, checksum = d & 0x04;
    static const int dict_bytes[] = {0, 1, 2, 4}, fcs_bytes[] = {0, 2, 4, 8};
    const int fcs = (d >> 6) == 0 && single ? 1 : fcs_bytes[d >> 6];
    if (!r.skip(size_t((single ? 0 : 1) + dict_bytes[d & 3] + fcs))) return 0;
    double share = 1;
    for (;;) {
        const int a = r.next(), b = r.next(), c = r.next();
        if (c < 0) break;
        const uint32_t h = uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16;
        const int type = int(h >> 1) & 3;
        const uint64_t size = h >> 3, stored = type == RLE ? 1 : size;
        if (type == RESERVED || size > BLOCK_MOST) return -1;
        // A random header passes the type and the size with these odds.
        share *= 0.75 * double(BLOCK_MOST + 1) / double(1 << 21);
        if (h & 1) {   // the last block: the frame (a file of one frame) ends after it
            const uint64_t end = r.p + stored + (checksum ? 4 : 0);
            if (end != r.size) return -1;
            // Of the sizes it could have had, the one that ends the file (a run of one byte
            // repeated has its one byte whatever its size says).
            if (type != RLE) share /= double(BLOCK_MOST + 1);
            break;
        }
        if (!r.skip(size_t(stored))) break;
    }
    return rc_evidence(share);
}
