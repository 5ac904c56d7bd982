// Code page 437 both ways, strict UTF-8 decoding, and names turned into screen cells.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

using namespace kit;

namespace {

// Checks the kit's character conversions against fixed tables and whole ranges: glyph byte to
// Unicode and back, UTF-8 to a code point, UTF-8 to a glyph byte, and a whole name to screen
// cells. The tests run from the single-character lookups up to the name conversion, so when
// several fail the earliest one is usually nearest the cause. They share no state, and each builds
// its own cases.
TEST(Cp437, KnownGlyphs) {
    struct pair_t {
        uint8_t glyph;
        char32_t ch;
    };
    const pair_t table[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x0F, U'☼'},
        {0x10, U'►'}, {0x13, U'‼'}, {0x14, U'¶'}, {0x15, U'§'}, {0x18, U'↑'}, {0x19, U'↓'},
        {0x1A, U'→'}, {0x1B, U'←'}, {0x1C, U'∟'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'},
        {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'}, {0x9E, U'₧'}, {0xA9, U'⌐'},
        {0xB0, U'░'}, {0xB3, U'│'}, {0xBA, U'║'}, {0xC4, U'─'}, {0xC5, U'┼'}, {0xC9, U'╔'},
        {0xCD, U'═'}, {0xD6, U'╓'}, {0xD9, U'┘'}, {0xDA, U'┌'}, {0xDB, U'█'}, {0xDC, U'▄'},
        {0xDD, U'▌'}, {0xDE, U'▐'}, {0xDF, U'▀'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF9, U'∙'},
        {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const pair_t& p : table) {
        EXPECT_EQ(cp437_to_unicode(p.glyph), p.ch) << std::hex << int(p.glyph);
        // Glyphs 0x00 and 0x20 both show as a space, and the way back can give only one of them.
        // It gives 0x20, so 0 is left out here.
        if (p.glyph != 0) {
            EXPECT_EQ(unicode_to_cp437(p.ch), p.glyph) << std::hex << int(p.glyph);
        }
    }
}

TEST(Cp437, EveryGlyphRoundTripsAndIsDistinct) {
    std::set<char32_t> seen;
    // Starts at 1 because glyph 0 repeats the space of 0x20 and would fail the distinctness check.
    for (int b = 1; b < 256; ++b) {
        const char32_t ch = cp437_to_unicode(static_cast<uint8_t>(b));
        EXPECT_TRUE(seen.insert(ch).second) << "glyph " << b << " repeats";
        EXPECT_EQ(unicode_to_cp437(ch), b);
        // U+00A0 lies just past the refused range, since glyph 0xFF maps to it.
        EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) << "control shown for " << b;
    }
}

TEST(Cp437, ControlsAndMissingCharactersHaveNoGlyph) {
    for (char32_t c = 0; c < 0x20; ++c) EXPECT_EQ(unicode_to_cp437(c), -1) << int(c);
    // U+007F has no glyph although byte 0x7F does: that byte shows as the house, U+2302.
    for (char32_t c : {U'\x7F', U'€', U'ø', U'中', U'\U0001F600', char32_t(0x80), char32_t(0x9F)})
        EXPECT_EQ(unicode_to_cp437(c), -1) << int(c);
    for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_EQ(unicode_to_cp437(c), int(c));
}

TEST(Utf8, Decode) {
    struct case_t {
        const char* what;
        std::string bytes;
        // Bytes consumed, -1 for a malformed sequence, or 0 when the input ends before the
        // character does.
        int result;
        char32_t ch;
    };
    // Several cases sit on either side of a limit: ED 9F BF is U+D7FF and accepted, while ED A0 80
    // would be U+D800, the first surrogate, and is refused.
    const case_t cases[] = {
        {"ascii", "A", 1, U'A'},
        {"two bytes", "\xC3\xA9", 2, U'é'},
        {"three bytes", "\xE2\x94\x80", 3, U'─'},
        {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"highest", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"lowest three-byte", "\xE0\xA0\x80", 3, U'\u0800'},
        {"before the surrogates", "\xED\x9F\xBF", 3, U'\uD7FF'},
        {"overlong two", "\xC0\x80", -1, 0},
        {"overlong two, C1", "\xC1\xBF", -1, 0},
        {"overlong three", "\xE0\x80\x80", -1, 0},
        {"overlong four", "\xF0\x80\x80\x80", -1, 0},
        {"surrogate", "\xED\xA0\x80", -1, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", -1, 0},
        {"F5 lead", "\xF5\x80\x80\x80", -1, 0},
        {"FF", "\xFF", -1, 0},
        {"lone continuation", "\x80", -1, 0},
        {"bad continuation", "\xC3\x41", -1, 0},
        {"bad third byte", "\xE2\x94\x41", -1, 0},
        {"incomplete two", "\xC3", 0, 0},
        {"incomplete three", "\xE2\x94", 0, 0},
        {"incomplete four", "\xF0\x9F\x98", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const case_t& c : cases) {
        char32_t out = 0;
        const int r = utf8_decode(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                  c.bytes.size(), &out);
        EXPECT_EQ(r, c.result) << c.what;
        // The output is compared only after a success; its value after -1 or 0 is left open.
        if (r > 0) {
            EXPECT_EQ(out, c.ch) << c.what;
        }
    }
}

TEST(Utf8ToCp437, OneTableForKeysPasswordsAndNames) {
    struct case_t {
        const char* what;
        std::string bytes;
        int used, byte;   // byte -1: no PC character; used 0: incomplete, nothing stored
    };
    // A malformed sequence uses up one byte, so a caller can resume at the next; a valid character
    // without a PC byte uses its full length. Beta and sharp s share 0xE1, so this direction can
    // merge characters.
    const case_t cases[] = {
        {"ascii letter", "a", 1, 'a'},
        {"ascii control is its own byte", "\x01", 1, 0x01},
        {"zero", std::string(1, '\0'), 1, 0},
        {"delete", "\x7F", 1, 0x7F},
        {"e acute", "\xC3\xA9", 2, 0x82},
        {"no-break space", "\xC2\xA0", 2, 0xFF},
        {"box corner", "\xE2\x95\x94", 3, 0xC9},
        {"smiley glyph", "\xE2\x98\xBA", 3, 0x01},
        {"greek beta under sharp s", "\xCE\xB2", 2, 0xE1},
        {"C1 control", "\xC2\x9B", 2, -1},
        {"euro sign lacks a byte", "\xE2\x82\xAC", 3, -1},
        {"emoji lacks a byte", "\xF0\x9F\x98\x80", 4, -1},
        {"right-to-left override", "\xE2\x80\xAE", 3, -1},
        {"stray continuation", "\x80", 1, -1},
        {"raw latin-1 byte", "\xE9t\xE9", 1, -1},
        {"overlong slash", "\xC0\xAF", 1, -1},
        {"incomplete", "\xC3", 0, 99},
    };
    for (const case_t& c : cases) {
        // 99 is neither a byte the cases expect nor -1, so the incomplete case proves that nothing
        // was stored.
        int byte = 99;
        const int used = utf8_to_cp437(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                       c.bytes.size(), &byte);
        EXPECT_EQ(used, c.used) << c.what;
        EXPECT_EQ(byte, c.byte) << c.what;
    }
}

TEST(Names, OneCellPerShownCharacter) {
    struct case_t {
        std::string name, cells;
    };
    // One question mark stands for each valid character without a glyph, but for each bad byte
    // otherwise: the four-byte emoji gives one, while E2 94 before an A gives two. Literals are
    // split after some hex escapes because a following b or e would be read as another hex digit.
    const case_t cases[] = {
        {"README.TXT", "README.TXT"},
        {"caf\xC3\xA9.doc", "caf\x82.doc"},
        {"\xC3\x9C" "ber", "\x9A" "ber"},
        {"euro\xE2\x82\xAC", "euro?"},
        {"smile\xF0\x9F\x98\x80!", "smile?!"},
        {"bad\xFF" "byte", "bad?byte"},
        {"cut\xC3", "cut?"},
        {"\xE2\x94\x41", "??A"},
        // Controls in names are shown as their glyphs (tab as the circle, ESC as the arrow).
        {"tab\there", "tab\there"},
        {"nl\n", "nl\n"},
        {"del\x7F", "del\x7F"},
        {"esc\x1B[31m", "esc\x1B[31m"},
        {"nbsp\xC2\xA0", "nbsp\xFF"},
        {"", ""},
    };
    for (const case_t& c : cases) EXPECT_EQ(name_to_cells(c.name), c.cells) << c.name;
}

}  // namespace
