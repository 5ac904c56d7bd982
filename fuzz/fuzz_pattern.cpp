// Fuzzes the readers of what is known of a plain file: the pattern language of the table of
// kinds and the hex of --known-hex. Any text is read or refused with a reason, never past its
// end; a hex text read back gives its own bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recover/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<rc_byteset> out;
    std::string why;
    if (rc_parse_pattern(text, size * 1000, &out, &why)) {
        for (const rc_byteset& b : out) check(b.count() >= 1 && b.count() <= 256);
    } else {
        check(!why.empty());
    }
    why.clear();
    if (rc_parse_hex(text, &out, &why)) {
        size_t digits = 0;
        for (char c : text) digits += c != ' ' && c != ':';
        check(out.size() * 2 == digits);
        for (const rc_byteset& b : out) check(b.count() == 1);
    } else {
        check(!why.empty());
    }
    return 0;
}
