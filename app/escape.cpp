// Escaping of names for messages: what reaches the terminal is printable text only.
#include "app/escape.h"

#include <cstdio>

#include "platform/cp437.h"

namespace {

// Characters that change the order or the look of the text around them.
bool steers_text(char32_t ch) {
    return ch == 0x061C                      // Arabic letter mark
           || ch == 0x200E || ch == 0x200F   // left-to-right and right-to-left marks
           || (ch >= 0x202A && ch <= 0x202E) // embeddings and overrides
           || (ch >= 0x2066 && ch <= 0x2069) // isolates
           || ch == 0x2028 || ch == 0x2029   // line and paragraph separators
           || ch == 0xFEFF;                  // zero-width no-break space
}

void add_hex(std::string* out, const char* form, unsigned value) {
    char buf[12];
    std::snprintf(buf, sizeof buf, form, value);
    *out += buf;
}

}  // namespace

std::string shown_name(std::string_view name) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t i = 0; i < name.size();) {
        char32_t ch = 0;
        int len = kit::utf8_decode(s + i, name.size() - i, &ch);
        const bool control = ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F);
        if (len <= 0 || control) {   // a stray byte, or a control: each of its bytes shown
            for (int b = 0; b < (len > 0 ? len : 1); ++b) add_hex(&out, "\\x%02X", s[i + size_t(b)]);
            i += len > 0 ? size_t(len) : 1;
            continue;
        }
        if (steers_text(ch)) add_hex(&out, "\\u%04X", unsigned(ch));
        else if (ch == '\\') out += "\\\\";
        else out.append(name.substr(i, size_t(len)));
        i += size_t(len);
    }
    return out;
}
