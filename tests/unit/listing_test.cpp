// The file list's listing on its own: the order of the prefix-keyed sort against a plain
// byte comparison, the widths counted without making cells, and the column width rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "picker/listing.h"
#include "platform/cp437.h"

namespace {

int remove_one(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// A scratch directory made current for the test.
struct scratch {
    std::string path;
    int oldcwd = ::open(".", O_RDONLY | O_DIRECTORY);
    scratch() {
        char tmpl[] = "/tmp/listing.XXXXXX";
        path = ::mkdtemp(tmpl);
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~scratch() {
        EXPECT_EQ(::fchdir(oldcwd), 0);
        ::close(oldcwd);
        ::nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    }
};

struct stored_t {
    std::string bytes;   // the name, then a backslash for a directory
    bool dir;
};

// Names that tie on their first eight or sixteen bytes, end inside them or exactly at them,
// differ only by a directory's mark, or hold bytes above 7Fh; the order wanted is the plain
// byte order.
TEST(Listing, PrefixKeyedSortKeepsTheByteOrder) {
    scratch s;
    std::mt19937 rng(12345);
    // Groups large enough for the radix passes, some sharing more than sixteen bytes.
    const std::vector<std::string> prefixes = {"", "a", "commonpr", "commonprefix_", "\xC3\xA9t",
                                               "a_very_long_common_prefix_"};
    const std::string alphabet = "ab_~.\\\xC3\xA9\xFF";
    std::set<std::string> names = {"ab", "ab\\", "abcdefgh", "abcdefg", "abcdefg\\", "z"};
    while (names.size() < 700) {
        std::string n = prefixes[rng() % prefixes.size()];
        for (int k = static_cast<int>(rng() % 12); k > 0; --k) n += alphabet[rng() % alphabet.size()];
        if (!n.empty() && n[0] != '.') names.insert(n);
    }
    std::vector<stored_t> want = {{"..\\", true}, {".\\", true}};
    int i = 0;
    for (const std::string& n : names) {
        // "ab" is a directory beside the file "ab\", and "abcdefg" beside "abcdefg\".
        const bool dir = n == "ab" || n == "abcdefg" || (n != "abcdefg\\" && ++i % 3 == 0);
        if (dir) ASSERT_EQ(::mkdir(n.c_str(), 0755), 0) << n;
        else ::close(::open(n.c_str(), O_CREAT | O_WRONLY, 0644));
        want.push_back({dir ? n + "\\" : n, dir});
    }
    std::sort(want.begin(), want.end(), [](const stored_t& a, const stored_t& b) {
        return a.bytes != b.bytes ? a.bytes < b.bytes : a.dir < b.dir;
    });

    picker::listing_t l;
    ASSERT_TRUE(picker::read_listing(l, "*.*", false));
    picker::sort_listing(l);
    ASSERT_EQ(l.ents.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        const picker::entry_t& e = l.ents[k];
        std::string got(picker::name_of(l, e));
        if (e.dir) got += '\\';
        EXPECT_EQ(got, want[k].bytes) << "at " << k;
        EXPECT_EQ(bool(e.dir), want[k].dir) << "at " << k;
    }
}

// A listing large enough to be sorted in pieces on several threads, most of it in one
// bucket (a shared prefix, ties past sixteen bytes), the rest spread: the same byte order.
TEST(Listing, LargeListingSortedInPiecesKeepsTheByteOrder) {
    std::mt19937 rng(777);
    picker::listing_t l;
    std::vector<stored_t> want;
    for (int i = 0; i < 60000; ++i) {
        std::string n = i % 3 ? "IMG_2026-12-22_" + std::to_string(rng() % 5000) : std::string();
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k) n += static_cast<char>(' ' + rng() % 95);
        const bool dir = rng() % 5 == 0;
        const std::string stored = dir ? n + "\\" : n;
        l.ents.push_back({picker::prefix_key(stored), static_cast<uint32_t>(l.names.size()),
                          static_cast<uint8_t>(n.size()), static_cast<uint8_t>(n.size()), static_cast<uint8_t>(dir),
                          static_cast<uint8_t>(n[0])});
        l.names += stored;
        want.push_back({stored, dir});
    }
    std::sort(want.begin(), want.end(), [](const stored_t& a, const stored_t& b) {
        return a.bytes != b.bytes ? a.bytes < b.bytes : a.dir < b.dir;
    });
    picker::sort_listing(l);
    ASSERT_EQ(l.ents.size(), want.size());
    size_t wrong = 0;
    for (size_t k = 0; k < want.size(); ++k) {
        std::string got(picker::name_of(l, l.ents[k]));
        if (l.ents[k].dir) got += '\\';
        if (got != want[k].bytes || bool(l.ents[k].dir) != want[k].dir) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "entries out of order";
}

TEST(Listing, WidthAndFirstGlyphAreThoseOfTheCells) {
    const std::vector<std::string> names = {
        "plain.txt", "h\xC3\xA9llo", "\xE2\x9C\x93mark", "bad\xFF\xFE", "cut\xE2\x9C",
        "\xF0\x9F\x98\x80x", "\xC3", "esc\x1B", "\x7F", "\xE2\x82\xAC"};
    for (const std::string& n : names) {
        const std::string cells = kit::name_to_cells(n);
        EXPECT_EQ(picker::name_width(n), static_cast<int>(cells.size())) << n;
        EXPECT_EQ(picker::first_glyph(n), static_cast<unsigned char>(cells[0])) << n;
    }
}

struct width_case {
    std::vector<std::pair<int, int>> groups;   // (entries, cells each)
    int want;
};

TEST(Listing, ColumnWidthFromTheNamesMostEntriesHave) {
    const std::vector<width_case> cases = {
        {{{40, 8}, {2, 3}}, 8},              // every name fits in 13: the widest, as before
        {{{1, 13}, {100, 2}}, 13},
        {{{253, 8}, {1, 44}}, 13},           // one long name: not a single column
        {{{9, 20}, {1, 40}}, 20},            // 90% shown whole, exactly
        {{{8, 20}, {2, 40}}, 38},            // 80% at 20: the 40s decide, at most 38
        {{{90, 16}, {5, 30}, {5, 60}}, 16},
        {{{50, 5}, {41, 25}, {9, 70}}, 25},
        {{{1, 14}}, 14},
        {{{100, 255}}, 38},
    };
    for (const width_case& c : cases) {
        std::vector<uint32_t> by_width(257, 0);
        for (const auto& [n, w] : c.groups) by_width[w] += n;
        EXPECT_EQ(picker::column_width(by_width), c.want) << c.groups[0].first << "x" << c.groups[0].second;
    }
}

}  // namespace
