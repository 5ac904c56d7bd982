// The file list's listing: which entries of a directory are shown (their order is sort.cpp's),
// their widths and the column width, and each entry's cells made only when it is drawn.
#include "picker/listing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "picker/pick_internal.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace picker {

namespace {

// The glyph in the last visible cell of a name too wide for its column: ».
constexpr char CUT_MARK = static_cast<char>(0xAF);
// Directories sort as if marked with a backslash, so A.TXT and AB come before A/ and A_ after.
constexpr char SORT_MARK = '\\';

// The widest entry that fits a DOS name whole (8.3 and a directory's mark), and the bounds
// of the column width when some entry is wider.
constexpr int DOS_WIDTH = 13;
constexpr int MAX_WIDTH = 38;

// One part of a name (before or after its last dot) against the same part of the pattern:
// "*" takes any run, "?" one character or nothing once the part has ended; letters match
// either case.
bool match_part(std::string_view s, std::string_view p) {
    size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && (p[pi] == '?' || upcase(p[pi]) == upcase(s[si]))) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
    return pi == p.size();
}

// Splits at the last dot; "." and ".." are all name.
std::pair<std::string_view, std::string_view> split_ext(std::string_view s, bool is_dots) {
    const size_t dot = is_dots ? std::string_view::npos : s.rfind('.');
    if (dot == std::string_view::npos) return {s, {}};
    return {s.substr(0, dot), s.substr(dot + 1)};
}

// Hidden names (a leading dot) are left out, and so are "." and ".." at the root, which has
// no parent to go up to.
bool listed_name(std::string_view name, bool at_root) {
    if (name[0] != '.') return true;
    if (name != "." && name != "..") return false;
    return !at_root;
}

void add_entry(listing_t& l, std::string_view name, bool dir) {
    if (l.names.size() + name.size() + 1 > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    const size_t off = l.names.size();
    l.names.append(name);
    if (dir) l.names += SORT_MARK;
    const std::string_view stored(l.names.data() + off, name.size() + dir);
    l.ents.push_back({prefix_key(stored), static_cast<uint32_t>(off),
                      static_cast<uint8_t>(name.size()), static_cast<uint8_t>(name_width(name)),
                      static_cast<uint8_t>(dir), static_cast<uint8_t>(first_glyph(name))});
}

// Room for the listing before it is read, from the directory's size: an entry takes at
// least 12 bytes there on the common file systems. Pages of the room that stay unused are
// never touched, so they cost address space only; growing instead would hold the old and
// the new copy at once, half again the memory of a large directory.
void reserve_for(listing_t& l, size_t dir_bytes) {
    constexpr size_t MAX_BYTES = size_t(1) << 30;
    dir_bytes = std::min(dir_bytes, MAX_BYTES);
    try {
        l.names.reserve(dir_bytes);
        l.ents.reserve(dir_bytes / 12);
    } catch (const std::bad_alloc&) {
        // Without the room the listing grows as it is read.
    }
}

}  // namespace

bool dos_match(std::string_view name, std::string_view pat) {
    const bool dots = name == "." || name == "..";
    const auto [nb, ne] = split_ext(name, dots);
    const auto [pb, pe] = split_ext(pat, false);
    return match_part(nb, pb) && match_part(ne, pe);
}

bool read_listing(listing_t& l, std::string_view pattern, bool at_root) {
    l.names.clear();
    l.ents.clear();
    reserve_for(l, kit::cwd_size());
    const bool every = pattern == "*.*";   // what the list asks for nearly always
    return kit::read_cwd([&](const kit::dir_entry& e) {
        const std::string_view name(e.name, e.len);
        // Longer names than NAME_MAX come from no Linux file system.
        if (e.len > 255 || !listed_name(name, at_root) || !(every || dos_match(name, pattern))) return;
        const kit::kind_t kind = kit::entry_kind(e);
        if (kind == kit::KIND_OTHER) return;
        add_entry(l, name, kind == kit::KIND_DIR);
    });
}

// Where every entry fits in 13 cells (a DOS name with a directory's mark), the widest entry
// sets the width, as it always did. Where some are wider, the widest would leave room for
// one column only, so that a single long name among hundreds of short ones would show a
// page of 17 entries: the width is instead the least that shows whole at least 90% of the
// entries, never under 13 cells (the old names keep their room) nor over 38. The wider
// entries are cut to it, with the mark in their last cell, and still chosen whole.
int column_width(const std::vector<uint32_t>& by_width) {
    uint64_t total = 0;
    int widest = 0;
    for (size_t w = 0; w < by_width.size(); ++w)
        if (by_width[w]) {
            total += by_width[w];
            widest = static_cast<int>(w);
        }
    if (widest <= DOS_WIDTH) return widest;
    uint64_t whole = 0;
    int w = 0;
    for (; w < widest; ++w) {
        whole += by_width[w];
        if (whole * 10 >= total * 9) break;
    }
    return std::clamp(w, DOS_WIDTH, MAX_WIDTH);
}

void fit_listing(listing_t& l, int room) {
    std::vector<uint32_t> by_width(257, 0);
    for (const entry_t& e : l.ents) ++by_width[e.width + e.dir];
    l.cut = column_width(by_width);
    if (room > 0) l.cut = std::min(l.cut, room);
}

std::string_view name_of(const listing_t& l, const entry_t& e) {
    return std::string_view(l.names).substr(e.off, e.len);
}

const char* shown_cells(listing_t& l, int i) {
    const entry_t& e = l.ents[static_cast<size_t>(i)];
    l.shown = kit::name_to_cells(name_of(l, e));
    if (e.dir) l.shown += '/';
    if (l.cut > 0 && l.shown.size() > static_cast<size_t>(l.cut)) {
        l.shown.resize(static_cast<size_t>(l.cut) - 1);
        l.shown += CUT_MARK;
    }
    return l.shown.c_str();
}

int name_width(std::string_view name) {
    // Plain ASCII, most names, is one cell a byte.
    unsigned char high = 0;
    for (const char c : name) high |= static_cast<unsigned char>(c);
    if (high < 0x80) return static_cast<int>(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    size_t left = name.size();
    int cells = 0;
    while (left > 0) {
        const size_t used = static_cast<size_t>(kit::text_char_len(p, left));
        p += used;
        left -= used;
        ++cells;
    }
    return cells;
}

int first_glyph(std::string_view name) {
    if (name.empty()) return ' ';
    const unsigned char c = static_cast<unsigned char>(name[0]);
    // A character below 80h is its own glyph, a control included; one UTF-8 character has
    // at most four bytes.
    if (c < 0x80) return c;
    return static_cast<unsigned char>(kit::name_to_cells(name.substr(0, 4))[0]);
}

}  // namespace picker
