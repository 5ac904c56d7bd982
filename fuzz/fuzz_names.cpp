// Fuzzes the name-to-cells conversion: any bytes give one printable cp437 glyph per shown cell,
// and the file list's width and first glyph, counted without making the cells, agree with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "picker/listing.h"
#include "platform/cp437.h"

namespace {

// Counts shown cells independently: one per valid UTF-8 character, one per stray byte.
size_t expected_cells(const unsigned char* s, size_t n) {
    size_t cells = 0;
    for (size_t i = 0; i < n;) {
        char32_t ch;
        int len = kit::utf8_decode(s + i, n - i, &ch);
        i += len > 0 ? static_cast<size_t>(len) : 1;
        ++cells;
    }
    return cells;
}

bool is_control(char32_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    std::string cells = kit::name_to_cells(name);
    if (cells.size() != expected_cells(data, size)) std::abort();
    if (picker::name_width(name) != static_cast<int>(cells.size())) std::abort();
    if (!cells.empty() && picker::first_glyph(name) != static_cast<unsigned char>(cells[0]))
        std::abort();
    for (unsigned char c : cells)
        if (is_control(kit::cp437_to_unicode(c))) std::abort();
    return 0;
}
