// Fuzzes the escaping of names in messages: any bytes give valid UTF-8 with no control, no
// C1 control and no bidirectional control in it, and the escapes read back give the name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/escape.h"
#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"

namespace {

int hex(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

void append_utf8(std::string* out, char32_t c) {
    if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
    } else {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    }
    out->push_back(char(0x80 | (c & 0x3F)));
}

// The escapes undone: \\, \xHH and \uHHHH.
std::string unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        check(i + 1 < s.size());
        const char kind = s[++i];
        if (kind == '\\') {
            out.push_back('\\');
        } else if (kind == 'x') {
            check(i + 2 < s.size());
            out.push_back(char(hex(s[i + 1]) << 4 | hex(s[i + 2])));
            i += 2;
        } else {
            check(kind == 'u' && i + 4 < s.size());
            char32_t c = 0;
            for (int k = 1; k <= 4; ++k) c = c << 4 | char32_t(hex(s[i + size_t(k)]));
            append_utf8(&out, c);
            i += 4;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string shown = shown_name(name);
    const auto* s = reinterpret_cast<const unsigned char*>(shown.data());
    for (size_t i = 0; i < shown.size();) {
        char32_t ch = 0;
        const int len = kit::utf8_decode(s + i, shown.size() - i, &ch);
        check(len > 0);
        check(ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch <= 0x9F));
        check(!(ch >= 0x202A && ch <= 0x202E) && !(ch >= 0x2066 && ch <= 0x2069) && ch != 0x200E && ch != 0x200F);
        i += size_t(len);
    }
    check(unescaped(shown) == name);
    return 0;
}
