// The check of an AIFF file's chunks: each chunk's name and size, the next where the one
// before ends (padded to an even length); the common chunk's channels, sample size and rate
// as recorders write them; the sound data's size that the common chunk's fields give.
#include <array>
#include <cstdint>
#include <cstring>

#include "recover/structure.h"

namespace {

constexpr int FORM = 12;   // FORM, its size, AIFF or AIFC: the table's facts weigh them
constexpr uint64_t COMMON = 18;   // channels, frames, sample size, rate

// The chunks that AIFF and AIFC writers put in.
constexpr std::array<const char*, 13> NAMES = {"COMM", "SSND", "COMT", "MARK", "INST", "FVER", "NAME",
                                               "AUTH", "(c) ", "ANNO", "APPL", "ID3 ", "MIDI"};

// The common chunk's fields: 1 to 32 channels, samples of 1 to 32 bits, a rate of 1 Hz to
// 2^31 Hz as an extended float of a whole number (normalised, its mantissa's low 32 bits zero).
bool common_fields(const uint8_t* c) {
    const uint64_t channels = rc_be(c, 2), bits = rc_be(c + 6, 2), exponent = rc_be(c + 8, 2);
    return channels >= 1 && channels <= 32 && bits >= 1 && bits <= 32 && exponent >= 0x3FFF && exponent <= 0x401E &&
           (c[10] & 0x80) && rc_be(c + 14, 4) == 0;
}
constexpr double COMMON_SHARE = (32.0 / 65536) * (32.0 / 65536) * (32.0 / 65536) / 2 * 0x1p-32;

}  // namespace

int64_t rc_aiff_chunks(rc_reader& r) {
    uint8_t form[FORM];
    if (!r.take(form, FORM)) return 0;
    const bool compressed = form[11] == 'C';   // AIFC: the sound data may be compressed
    int64_t evidence = 0;
    uint64_t frames = 0, frame_bytes = 0;   // from the common chunk, once read
    // Every chunk the bytes reach, past evidence enough: a key wrong in a few bytes only (a
    // chunk's name) keeps the common chunk, and fails at the next.
    for (int chunk = 0;; ++chunk) {
        uint8_t h[8];
        if (!r.take(h, 8)) return evidence;
        const uint64_t size = rc_be(h + 4, 4), at = r.p;
        if (size > r.size || at + size > r.size) return -1;
        bool known = false;
        for (const char* name : NAMES) known = known || std::memcmp(h, name, 4) == 0;
        for (int k = 0; k < 4; ++k)
            if (h[k] < 0x20 || h[k] > 0x7E) return -1;
        // The first chunk's size the table's facts weigh, and its name's capitals: of those, a
        // known name is worth the rest.
        if (chunk > 0) {
            evidence += rc_evidence(double(r.size - at + 1) / 0x1p32);
            evidence += known ? rc_evidence(double(NAMES.size()) * 0x1p-32) : rc_evidence(95.0 * 95 * 95 * 95 * 0x1p-32);
        } else if (known) {
            evidence += rc_evidence(double(NAMES.size()) / (26.0 * 26 * 26 * 27));
        }
        if (std::memcmp(h, "COMM", 4) == 0 && size >= COMMON) {
            uint8_t c[COMMON];
            if (!r.take(c, COMMON)) return evidence;
            if (!common_fields(c)) return -1;
            evidence += rc_evidence(COMMON_SHARE);
            frames = rc_be(c + 2, 4);
            frame_bytes = rc_be(c, 2) * ((rc_be(c + 6, 2) + 7) / 8);
        } else if (std::memcmp(h, "SSND", 4) == 0 && frame_bytes && !compressed) {
            // Its offset and block size, then the samples: as many bytes past the offset as the
            // frames take.
            uint8_t o[8];
            if (!r.take(o, 8)) return evidence;
            if (size != 8 + rc_be(o, 4) + frames * frame_bytes) return -1;
            return evidence + rc_evidence(1 / double(r.size + 1));
        }
        const uint64_t end = at + size + (size & 1);
        if (end > r.len) return evidence;
        if (!r.skip(end - r.p)) return evidence;
    }
}
