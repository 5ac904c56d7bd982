// The check of a Netpbm image's header: its width, height and (but for PBM) largest value in
// decimal, between blanks and comments, one blank after them; and for the raw formats, the
// pixels' bytes those give filling the file to its end.
#include <cstdint>

#include "recover/structure.h"

namespace {

constexpr uint64_t MOST = uint64_t{1} << 32;   // a number past this is no header's

bool blank(int b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

struct header_t {
    rc_reader* r;
    int64_t bytes = 0;   // digits and blanks read past the table's facts' first 11 bytes
    int c = 0;
    bool comment = false;

    int next() {
        c = r->next();
        if (c >= 0 && r->p > 11 && !comment) ++bytes;
        return c;
    }
    // The next number: blanks and comments before it, its digits; -1 when the bytes run out,
    // -2 when what is there is none.
    int64_t number() {
        while (blank(c) || c == '#') {
            if (c == '#') {
                comment = true;
                while (c != '\n' && c != '\r')
                    if (next() < 0) return -1;
                comment = false;
            }
            if (next() < 0) return -1;
        }
        if (c < '0' || c > '9') return -2;
        uint64_t v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + uint64_t(c - '0');
            if (v >= MOST) return -2;
            if (next() < 0) return -1;
        }
        return int64_t(v);
    }
};

}  // namespace

int64_t rc_pnm_header(rc_reader& r) {
    if (!r.skip(1)) return 0;
    const int format = r.next();
    if (format < '1' || format > '6') return -1;
    header_t h{&r};
    if (h.next() < 0) return 0;
    const bool bitmap = format == '1' || format == '4';
    int64_t v[3] = {};
    for (int k = 0; k < (bitmap ? 2 : 3); ++k) {
        v[k] = h.number();
        if (v[k] == -1) return 0;
        if (v[k] < 0 || v[k] == 0 || (k == 2 && v[k] > 65535)) return -1;
    }
    // One blank ends the header. Its bytes past the table's facts were digits and blanks (or
    // comments, credited nothing): each of a share of about 15 in 256 that random bytes would be.
    if (!blank(h.c)) return -1;
    int64_t evidence = rc_evidence(15.0 / 256) * h.bytes;
    if (format < '4') return evidence;
    const uint64_t w = uint64_t(v[0]), rows = uint64_t(v[1]), per = !bitmap && v[2] > 255 ? 2 : 1;
    const uint64_t pixels = format == '4' ? (w + 7) / 8 * rows : w * rows * per * (format == '6' ? 3 : 1);
    // A file of several images carries more after the first.
    if (pixels > r.size || r.p + pixels > r.size) return -1;
    return r.p + pixels == r.size ? evidence + rc_evidence(1 / double(r.size)) : evidence;
}
