// The check of an MP4 or QuickTime file's boxes: the file type box's brands, then each box
// where the one before ends, inside the file, of a known type or one of printable letters.
#include <array>
#include <cstdint>
#include <cstring>

#include "recover/structure.h"

namespace {

constexpr uint64_t HEADER = 8;   // size and type
constexpr uint64_t FTYP_FIELDS = 8;   // the major brand and the minor version

// The brands that writers name: ISO's, Apple's, 3GPP's, DASH's, HEIF's and AVIF's.
constexpr std::array<const char*, 28> BRANDS = {
    "isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso8", "iso9", "avc1", "mp41", "mp42", "mp71", "qt  ", "M4A ",
    "M4V ", "M4B ", "M4P ", "3gp4", "3gp5", "3gp6", "3g2a", "dash", "msdh", "msix", "heic", "mif1", "avif", "hvc1"};
// The boxes found at the top of such files.
constexpr std::array<const char*, 14> BOXES = {"free", "skip", "wide", "mdat", "moov", "uuid", "pdin",
                                               "meta", "moof", "sidx", "styp", "junk", "pnot", "mfra"};

template <size_t N>
bool one_of(const std::array<const char*, N>& names, const uint8_t* p) {
    for (const char* n : names)
        if (std::memcmp(p, n, 4) == 0) return true;
    return false;
}

bool printable(const uint8_t* p) {
    for (int k = 0; k < 4; ++k)
        if (p[k] < 0x20 || p[k] > 0x7E) return false;
    return true;
}

// A name that must be printable: a known one is worth what one of 2^32 values is, among so
// many; another, what four printable bytes are.
template <size_t N>
int64_t name_evidence(const std::array<const char*, N>& names, const uint8_t* p) {
    return one_of(names, p) ? rc_evidence(double(N) * 0x1p-32) : rc_evidence(95.0 * 95 * 95 * 95 * 0x1p-32);
}

}  // namespace

int64_t rc_mp4_boxes(rc_reader& r) {
    uint8_t h[HEADER + FTYP_FIELDS];
    if (!r.take(h, sizeof h)) return 0;
    // The table's facts weigh the size's high bytes, ftyp, the brand's first letter and the
    // minor version; the compatible brands fill the rest of the box.
    const uint64_t ftyp = rc_be(h, 4);
    if (ftyp < sizeof h || (ftyp - sizeof h) % 4 || ftyp > r.size || !printable(h + 8)) return -1;
    int64_t evidence = rc_evidence(0.25);
    for (uint64_t k = 0; k < (ftyp - sizeof h) / 4; ++k) {
        uint8_t b[4];
        if (!r.take(b, 4)) return evidence;
        if (!printable(b)) return -1;
        evidence += name_evidence(BRANDS, b);
    }
    // Every box the bytes reach: one wrong key byte may leave the file type box whole.
    for (uint64_t at = ftyp; at < r.size;) {
        uint8_t b[HEADER];
        if (!r.take(b, HEADER)) return evidence;
        uint64_t size = rc_be(b, 4), header = HEADER;
        if (!printable(b + 4)) return -1;
        if (size == 1) {   // a 64-bit size follows
            uint8_t large[8];
            if (!r.take(large, 8)) return evidence;
            size = rc_be(large, 8);
            header += 8;
        } else if (size == 0) {   // the last box, to the end of the file
            size = r.size - at;
        }
        if (size < header || size > r.size - at) return -1;
        evidence += rc_evidence(double(r.size - at + 1) * 0x1p-32) + name_evidence(BOXES, b + 4);
        at += size;
        if (at > r.len || !r.skip(at - r.p)) return evidence;
    }
    return evidence;
}
