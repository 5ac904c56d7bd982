// One directory's listing for the file list: its matching entries read, sorted and measured,
// each turned into screen cells only when it is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace picker {

// 16 bytes an entry, so that a directory of a million entries sorts in cache-sized pieces.
struct entry_t {
    uint64_t key;      // the first eight stored bytes, big-endian, zeros after the end: the
                       // sort's radix passes run on it (and reuse it for later bytes)
    uint32_t off;      // into names: the name, then SORT_MARK for a directory
    uint8_t len;       // of the name alone (a name has at most 255 bytes)
    uint8_t width;     // cells the name shows, without a directory's "/"
    uint8_t dir;       // 1 for a directory
    uint8_t initial;   // the first glyph shown, for the letter search
};

struct listing_t {
    std::string names;            // every entry's stored bytes, one after another
    std::vector<entry_t> ents;
    int cut = 0;                  // cells shown of an entry at most (the column width)
    std::string shown;            // the last entry made into cells
};

// Whether a name matches a pattern under the old directory search's rules: name and
// extension matched apart, "*" any run, "?" one character or none, letters in either case.
bool dos_match(std::string_view name, std::string_view pat);

// Reads the current directory's matching files and directories into l (hidden names left
// out, "." and ".." too at the root); false when it cannot be read, with errno set.
bool read_listing(listing_t& l, std::string_view pattern, bool at_root);
// Sorts by the stored bytes, unsigned, a directory's mark included (sort.cpp).
void sort_listing(listing_t& l);
// The first eight bytes of s as one number whose order is theirs, unsigned; zeros after
// the end.
uint64_t prefix_key(std::string_view s);
// Sets l.cut from the entries' widths and the room inside the window (0: no limit).
void fit_listing(listing_t& l, int room);

std::string_view name_of(const listing_t& l, const entry_t& e);
// Entry i as the screen shows it: its glyphs, a directory's "/", cut to l.cut cells with the
// mark in the last one when wider. Valid until the next call.
const char* shown_cells(listing_t& l, int i);

// The cells a name shows (one per UTF-8 character, one per stray byte), counted without
// making them, and the first of them.
int name_width(std::string_view name);
int first_glyph(std::string_view name);

// The column width for entries of which by_width[w] show w cells; see listing.cpp.
int column_width(const std::vector<uint32_t>& by_width);

}  // namespace picker
