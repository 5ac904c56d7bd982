// The line-drawing letter and the ASCII stand-in of each cp437 glyph. Double and mixed lines
// take the single line's letter, the nearest the line-drawing set has. Borders fall back to
// + - |, arrows and guillemets to ^ v < >, blocks, shades and squares to #, accented letters to their base
// letter; any other glyph without an ASCII form shows as ?.
#include "platform/glyph_forms.h"

#include <cstring>

namespace kit {

namespace {

// B3h to DAh, the single, double and mixed lines, corners, tees and crosses: the letter of
// the single line of the same shape.
constexpr uint8_t BOX_FIRST = 0xB3;
constexpr const char* BOXES = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";

char box_ascii(char acs) { return acs == 'x' ? '|' : acs == 'q' ? '-' : '+'; }

// 80h to A5h: letters with accents, and the few signs among them.
constexpr const char* LATIN = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";

}  // namespace

glyph_form_t glyph_form(uint8_t g) {
    if (g >= 0x20 && g < 0x7F) return {0, static_cast<char>(g)};
    if (g >= BOX_FIRST && g < BOX_FIRST + std::strlen(BOXES)) {
        const char acs = BOXES[g - BOX_FIRST];
        return {acs, box_ascii(acs)};
    }
    if (g >= 0x80 && g <= 0xA5) return {g == 0x9C ? '}' : '\0', LATIN[g - 0x80]};
    switch (g) {
        case 0x00: case 0xFF: return {0, ' '};
        case 0x18: return {'-', '^'};   // arrows
        case 0x19: return {'.', 'v'};
        case 0x1A: return {'+', '>'};
        case 0x1B: return {',', '<'};
        case 0x1E: return {0, '^'};     // triangles
        case 0x1F: return {0, 'v'};
        case 0x10: return {0, '>'};
        case 0x11: return {0, '<'};
        case 0xAE: return {0, '<'};     // guillemets: » is the mark of a name cut short
        case 0xAF: return {0, '>'};
        case 0xDB: return {'0', '#'};   // the full block
        case 0xB0: case 0xB1: case 0xB2: return {'a', '#'};   // shades
        case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return {0, '#'};   // halves, square
        case 0x04: return {'`', '*'};   // diamond
        case 0x07: case 0xF9: case 0xFA: return {'~', '.'};   // bullets
        case 0xF8: return {'f', 'o'};   // degree
        case 0xF1: return {'g', '+'};   // plus or minus
        case 0xF2: return {'z', '>'};
        case 0xF3: return {'y', '<'};
        case 0xE3: return {'{', 'n'};   // pi
        default: return {0, '?'};
    }
}

}  // namespace kit
