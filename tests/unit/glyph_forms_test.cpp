// The forms of the code-page-437 glyphs for a terminal that cannot show them as Unicode: the
// line-drawing letter of each border glyph, and an ASCII stand-in for every glyph.
#include <gtest/gtest.h>

#include <string>

#include "platform/glyph_forms.h"
#include "platform/platform.h"

namespace {

std::string acs_of(const uint8_t* glyphs, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(kit::glyph_form(glyphs[i]).acs ? kit::glyph_form(glyphs[i]).acs : '/');
    return s;
}

std::string ascii_of(const uint8_t* glyphs, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(kit::glyph_form(glyphs[i]).ascii);
    return s;
}

// Each border style's 13 glyphs: corners, lines, cross and tees, in the kit's order.
TEST(GlyphForms, BorderStyles) {
    struct style_case {
        int style;
        std::string acs, ascii;   // '/' where the line-drawing set has no form
    };
    const style_case cases[] = {
        {0, "lqkxxmqjntuwv", "+-+||+-++++++"},
        {1, "lqkxxmqjntuwv", "+-+||+-++++++"},
        {2, "lqkxxmqjntuwv", "+-+||+-++++++"},
        {3, "lqkxxmqjntuwv", "+-+||+-++++++"},
        {4, "/////////////", "#############"},
    };
    for (const style_case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        EXPECT_EQ(acs_of(kit::border_glyphs[c.style], 13), c.acs);
        EXPECT_EQ(ascii_of(kit::border_glyphs[c.style], 13), c.ascii);
    }
}

// The arrows, the guillemets (» marks a name cut short), blocks, squares and accented letters.
TEST(GlyphForms, ArrowsBlocksSquaresAndLetters) {
    const uint8_t arrows[] = {0x18, 0x19, 0x1A, 0x1B, 0x1E, 0x1F, 0x10, 0x11, 0xAF, 0xAE};   // and » «
    EXPECT_EQ(ascii_of(arrows, 10), "^v><^v><><");
    EXPECT_EQ(acs_of(arrows, 10), "-.+,//////");
    const uint8_t blocks[] = {0xDB, 0xB0, 0xB1, 0xB2, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE};
    EXPECT_EQ(ascii_of(blocks, 9), "#########");
    EXPECT_EQ(acs_of(blocks, 9), "0aaa/////");
    const uint8_t letters[] = {0x82, 0x81, 0x8E, 0x99, 0xA4, 0x9C, 0x20, 'A', '~', 0x00, 0xFF, 0x01, 0xE0};
    EXPECT_EQ(ascii_of(letters, 13), "euAOnL A~  ??");
    // Every glyph has a printable ASCII form, and a letter only among the line-drawing set's.
    const std::string letters_of_acsc = "+,-.0`afgjklmnqtuvwxyz{|}~";
    for (int g = 0; g < 256; ++g) {
        const kit::glyph_form_t f = kit::glyph_form(static_cast<uint8_t>(g));
        EXPECT_TRUE(f.ascii >= 0x20 && f.ascii < 0x7F) << std::hex << g;
        EXPECT_TRUE(!f.acs || letters_of_acsc.find(f.acs) != std::string::npos) << std::hex << g;
    }
}

}  // namespace
