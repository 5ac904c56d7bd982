// The check of a tar archive's first header: its checksum, the sum of its 512 bytes with the
// checksum's own field taken as spaces, written in octal.
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr int BLOCK = 512;
constexpr int SUM_AT = 148, SUM_LEN = 8;

}  // namespace

int64_t rc_tar_header(rc_reader& r) {
    // The fields up to the checksum's end first: a wrong key's bytes fail there, before the
    // rest of the block is read.
    uint8_t h[BLOCK];
    for (int i = 0; i < SUM_AT + SUM_LEN; ++i) {
        const int v = r.next();
        if (v < 0) return 0;
        h[i] = uint8_t(v);
    }
    // The field: blanks, octal digits, then a NUL or a blank.
    int i = SUM_AT;
    while (i < SUM_AT + SUM_LEN && h[i] == ' ') ++i;
    unsigned stored = 0;
    int digits = 0;
    for (; i < SUM_AT + SUM_LEN && h[i] >= '0' && h[i] <= '7'; ++i, ++digits) stored = stored * 8 + unsigned(h[i] - '0');
    if (digits == 0 || (i < SUM_AT + SUM_LEN && h[i] != 0 && h[i] != ' ')) return -1;
    for (int k = SUM_AT + SUM_LEN; k < BLOCK; ++k) {
        const int v = r.next();
        if (v < 0) return 0;
        h[k] = uint8_t(v);
    }
    unsigned sum = 0;
    for (int k = 0; k < BLOCK; ++k) sum += k >= SUM_AT && k < SUM_AT + SUM_LEN ? unsigned(' ') : h[k];
    if (stored != sum) return -1;
    // The digits themselves the table's facts weigh; their value matching the sum is worth
    // what one of 8^5 values would be.
    return rc_evidence(0x1p-15);
}
