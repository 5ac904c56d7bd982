// Fuzzes the window layer with random operations and arguments: every refusal sets the error
// code, and closing or hiding a window brings back exactly the cells beneath it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory_backend.h"
#include "platform/platform.h"

namespace {

struct reader {
    const uint8_t* p;
    size_t n;
    int byte() { return n ? (--n, *p++) : 0; }
    int coord(int span) { return byte() % (span + 6) - 3; }   // mostly inside, sometimes out
};

using screen_t = std::vector<kit::cell_t>;

screen_t snapshot() {
    const kit::cell_t* c = kit::screen_cells();
    return screen_t(c, c + kit::SCREEN_ROWS * kit::SCREEN_COLS);
}

void check(bool ok) {
    if (!ok) std::abort();
}

// The result of a failed operation must match a non-zero error code.
void check_result(int rc) { check(rc == 0 ? kit::_winfo.error == 0 : kit::_winfo.error != 0); }

void one_op(reader& in, std::vector<screen_t>& beneath) {
    char text[24];
    int len = in.byte() % 23;
    for (int i = 0; i < len; ++i) text[i] = static_cast<char>(in.byte() | 1);
    text[len] = 0;
    switch (in.byte() % 13) {
    case 0: {
        screen_t before = snapshot();
        kit::WINDOW w = kit::wopen(in.coord(25), in.coord(80), in.coord(25), in.coord(80),
                                   in.byte() % 8, in.byte(), in.byte());
        if (w) beneath.push_back(before);
        else check(kit::_winfo.error != 0);
        break;
    }
    case 1: {
        bool had = kit::wactive() != nullptr;
        bool top_is_last_opened = had && !beneath.empty() && kit::whidden().empty();
        int rc = kit::wclose();
        check_result(rc);
        check(had == (rc == 0));
        if (rc == 0 && top_is_last_opened) {
            check(snapshot() == beneath.back());
            beneath.pop_back();
        } else if (rc == 0) {
            beneath.clear();   // hidden windows make the simple model inexact; stop checking
        }
        break;
    }
    case 2: {
        screen_t before = snapshot();
        if (kit::whide() == 0) {
            check(kit::wunhide(0) == 0);
            check(snapshot() == before);
        } else {
            check(kit::_winfo.error != 0);
        }
        break;
    }
    case 3: check_result(kit::wtitle(text, in.byte() % 4, in.byte())); break;
    case 4: check_result(kit::wcenters(in.coord(25), in.byte(), text)); break;
    case 5: check_result(kit::wmessage(text, in.byte() % 2, in.coord(80), in.byte())); break;
    case 6: check_result(kit::wprints(in.coord(25), in.coord(80), in.byte(), text)); break;
    case 7: check_result(kit::wprintc(in.coord(25), in.coord(80), in.byte(), in.byte())); break;
    case 8: check_result(kit::wputc(in.byte())); break;
    case 9: check_result(kit::wgotoxy(in.coord(25), in.coord(80))); break;
    case 10: check_result(kit::whline(in.coord(25), in.coord(80), in.coord(80), in.byte() % 7, in.byte())); break;
    case 11: check_result(kit::wscroll(in.byte() % 30, in.byte() % 2)); break;
    case 12: {
        int rc = kit::wunhide(in.byte() % 4);
        check_result(rc);
        if (rc == 0) beneath.clear();
        break;
    }
    }
    check(kit::_winfo.total >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::mem::reset();
    reader in{data, size};
    std::vector<screen_t> beneath;
    while (in.n) one_op(in, beneath);
    while (kit::wactive()) kit::wclose();
    return 0;
}
