// The check of an ar archive's members: each header's fields (a printable name, the time,
// owner, group and size in decimal, the mode in octal, the header's end `\n), each member
// inside the file, and the next header where the member ends, after a line feed that pads an
// odd member.
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr uint64_t MAGIC = 8;    // !<arch> and a line feed: the table's facts
constexpr int HEADER = 60;
constexpr int NAME = 16, TIME = 16, OWNER = 28, GROUP = 34, MODE = 40, SIZE = 48, END = 58;

bool field(const uint8_t* h, int from, int to, uint8_t top) {
    for (int k = from; k < to; ++k)
        if (h[k] != ' ' && (h[k] < '0' || h[k] > top)) return false;
    return true;
}

// A decimal size: digits, then blanks; -1 for anything else.
int64_t size_of(const uint8_t* h) {
    int64_t v = 0;
    int k = SIZE;
    for (; k < END && h[k] >= '0' && h[k] <= '9'; ++k) v = v * 10 + (h[k] - '0');
    if (k == SIZE) return -1;
    for (; k < END; ++k)
        if (h[k] != ' ') return -1;
    return v;
}

// The share of random headers whose fields pass: a printable name, blanks or digits in the
// rest, the end mark.
constexpr double header_share() {
    double s = 1.0 / 65536;
    for (int k = 0; k < NAME; ++k) s *= 95.0 / 256;
    for (int k = TIME; k < MODE; ++k) s *= 11.0 / 256;
    for (int k = MODE; k < SIZE; ++k) s *= 9.0 / 256;
    for (int k = SIZE; k < END; ++k) s *= 11.0 / 256;
    return s;
}

}  // namespace

int64_t rc_ar_members(rc_reader& r) {
    if (!r.skip(MAGIC)) return 0;
    int64_t evidence = 0;
    for (uint64_t at = MAGIC, member = 0; at < r.size; ++member) {
        uint8_t h[HEADER];
        for (uint8_t& b : h) {
            const int v = r.next();
            if (v < 0) return evidence;
            b = uint8_t(v);
        }
        for (int k = 0; k < NAME; ++k)
            if (h[k] < 0x20 || h[k] > 0x7E) return -1;
        const int64_t size = size_of(h);
        if (h[END] != '`' || h[END + 1] != '\n' || !field(h, TIME, MODE, '9') || !field(h, MODE, SIZE, '7') || size < 0 ||
            at + HEADER + uint64_t(size) > r.size)
            return -1;
        // The first header's fields the table's facts weigh.
        if (member > 0) evidence += rc_evidence(header_share());
        at += HEADER + uint64_t(size);
        if (size % 2 && at < r.size) {   // a line feed pads an odd member, but the last
            if (at >= r.len || !r.skip(at - r.p)) return evidence;
            if (r.next() != '\n') return -1;
            evidence += rc_evidence(1.0 / 256);
            ++at;
        }
        if (at > r.len || !r.skip(at - r.p)) return evidence;
    }
    return evidence;
}
