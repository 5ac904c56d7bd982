// Code page 437 both ways, and names (arbitrary bytes, mostly UTF-8) turned into cp437 cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// The Unicode character shown for a cp437 glyph (control codes 01h-1Fh and 7Fh are their
// glyphs: smileys, arrows, the house; 00h is a blank).
char32_t cp437_to_unicode(uint8_t glyph);
// The cp437 byte for a Unicode character, or -1 when the code page has none.
int unicode_to_cp437(char32_t ch);

// A name as the screen shows it: each character (in the text character set below) becomes
// its cp437 glyph, "?" when the code page lacks it, and "?" for every byte that is not valid
// UTF-8 where UTF-8 is read. One byte per shown cell.
std::string name_to_cells(std::string_view name);

// One character of UTF-8 text as the code-page-437 byte a PC would hold for it: how a key
// typed on the terminal, a typed or piped password and a name on the screen all become PC
// characters. Returns the bytes used: 0 when s[0..n) is an incomplete prefix of a character
// (nothing stored); otherwise *byte is the cp437 byte, or -1 when the code page has no byte
// for the character or s[0] does not start valid UTF-8 (one byte used). A character below
// 80h is its own byte, controls included: callers decide which of those they take.
int utf8_to_cp437(const unsigned char* s, size_t n, int* byte);

// Text from the user's side (typed keys, a typed or piped password, the names of files) in
// the locale's character set where that has a byte per character and is not ASCII, and in
// UTF-8 everywhere else, the way nearly every terminal sends it (typed_text.cpp). text_charset_from_locale reads LC_CTYPE as setlocale
// left it.
void text_charset_from_locale();
// One character of such text as its cp437 byte, as utf8_to_cp437 gives it for UTF-8.
int text_to_cp437(const unsigned char* s, size_t n, int* byte);
// The bytes of the character at s[0..n) that shows as one cell, without looking up its
// glyph: 1 for a byte that starts none (or ends the text inside one).
int text_char_len(const unsigned char* s, size_t n);

// Decodes one UTF-8 character at s[0..n); returns its length (0 when s is an incomplete prefix
// of a valid character, -1 when s[0] does not start a valid one) and stores it in *out.
int utf8_decode(const unsigned char* s, size_t n, char32_t* out);

}  // namespace kit
