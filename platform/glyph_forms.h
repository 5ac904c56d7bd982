// How a code-page-437 glyph is shown on a terminal that cannot show it as a Unicode
// character: by the terminal's own line-drawing set where that has a form for it, else by
// the closest ASCII character.
#pragma once

#include <cstdint>

namespace kit {

struct glyph_form_t {
    char acs;     // the VT100 line-drawing letter (as terminfo's acsc names them), 0 for none
    char ascii;   // the closest printable ASCII character, always set
};

glyph_form_t glyph_form(uint8_t glyph);

}  // namespace kit
