// The character set of text from the user's side (keys, passwords, names): the locale's
// own where it has a byte per character (Latin-1, KOI8-R and the like), UTF-8 elsewhere.
#include <langinfo.h>
#include <wchar.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace kit {

namespace {

// Under a locale of a byte per character: the cp437 byte for each byte from 80h on, -1
// where the code page has none.
std::array<int16_t, 128> byte_glyphs;
bool byte_charset = false;

}  // namespace

void text_charset_from_locale() {
    byte_charset = false;
#ifdef __STDC_ISO_10646__   // a wide character is its Unicode code point
    const char* set = nl_langinfo(CODESET);
    // Under C or POSIX the terminal is most often UTF-8 all the same: that stays the default.
    if (MB_CUR_MAX != 1 || !set || !std::strcmp(set, "UTF-8") || !std::strcmp(set, "ANSI_X3.4-1968")) return;
    for (int b = 0x80; b <= UCHAR_MAX; ++b) {
        const wint_t wc = btowc(b);
        byte_glyphs[size_t(b - 0x80)] = int16_t(wc == WEOF ? -1 : unicode_to_cp437(char32_t(wc)));
    }
    byte_charset = true;
#endif
}

int text_char_len(const unsigned char* s, size_t n) {
    if (byte_charset || n == 0 || s[0] < 0x80) return 1;
    char32_t ch;
    const int len = utf8_decode(s, n, &ch);
    return len > 0 ? len : 1;
}

int text_to_cp437(const unsigned char* s, size_t n, int* byte) {
    if (!byte_charset || n == 0 || s[0] < 0x80) return utf8_to_cp437(s, n, byte);
    *byte = byte_glyphs[size_t(s[0] - 0x80)];
    return 1;
}

}  // namespace kit
