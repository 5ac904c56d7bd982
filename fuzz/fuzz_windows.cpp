// Fuzzes the window layer with random operations and arguments: every result is the error code
// it leaves, text goes only into the active window, and closing, hiding and showing a window
// again bring back exactly the cells that were there.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "tests/support/memory_backend.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::reader;

using screen_t = std::vector<kit::cell_t>;

screen_t snapshot() {
    const kit::cell_t* c = kit::screen_cells();
    return screen_t(c, c + kit::SCREEN_ROWS * kit::SCREEN_COLS);
}

// The screen before each open window was opened, while no window is hidden; once one is,
// the stack order no longer tells what lies beneath, and the model is dropped.
struct model_t {
    std::vector<screen_t> beneath;
    bool valid = true;
    bool exact() const { return valid && beneath.size() == kit::wstack().size(); }
    void drop() {
        valid = false;
        beneath.clear();
    }
};

// An operation on the active window: its result is the error code it leaves, nothing outside
// the window's rectangle changed, and nothing at all on a refusal unless `partial`.
void check_inside(int rc, const screen_t& before, const kit::wrec_t* w, bool partial) {
    check(rc == kit::_winfo.error);
    check(rc != 0 || w != nullptr);
    if (w == nullptr) check(rc == kit::W_NOACTIVE);
    const screen_t after = snapshot();
    for (int r = 0; r < kit::SCREEN_ROWS; ++r)
        for (int c = 0; c < kit::SCREEN_COLS; ++c) {
            const bool in = w && r >= w->srow && r <= w->erow && c >= w->scol && c <= w->ecol;
            if (!in || (rc != 0 && !partial)) check(after[r * kit::SCREEN_COLS + c] == before[r * kit::SCREEN_COLS + c]);
        }
}

void open_window(reader& in, model_t& m) {
    const screen_t before = snapshot();
    const int srow = in.coord(25), scol = in.coord(80), erow = in.coord(25), ecol = in.coord(80);
    const int btype = in.byte() % 8, battr = in.byte(), wattr = in.byte();
    const kit::WINDOW w = kit::wopen(srow, scol, erow, ecol, btype, battr, wattr);
    if (!w) {
        check(kit::_winfo.error != 0 && snapshot() == before);
        return;
    }
    check(kit::_winfo.error == 0 && kit::_winfo.active == w && kit::wactive()->handle == w);
    if (m.valid) m.beneath.push_back(before);
}

void close_window(model_t& m) {
    const bool had = kit::wactive() != nullptr;
    const bool exact = m.exact();
    const int rc = kit::wclose();
    check(rc == kit::_winfo.error && had == (rc == 0));
    if (rc != 0 || !m.valid) return;
    if (exact) check(snapshot() == m.beneath.back());
    m.beneath.pop_back();
}

void hide_window(reader& in, model_t& m) {
    const screen_t before = snapshot();
    const bool exact = m.exact();
    const int rc = kit::whide();
    check(rc == kit::_winfo.error);
    if (rc != 0) {
        check(rc == kit::W_NOACTIVE && snapshot() == before);
        return;
    }
    if (exact) check(snapshot() == m.beneath.back());
    if (in.byte() & 1) {   // shown again at once: the window comes back cell for cell
        check(kit::wunhide(0) == 0);
        check(snapshot() == before);
    } else {
        m.drop();
    }
}

void unhide_window(reader& in) {
    const std::vector<kit::WINDOW> hidden = kit::whidden();
    const kit::WINDOW w = in.byte() % 3 == 0 ? 0 : in.byte() % 6;
    const int rc = kit::wunhide(w);
    check(rc == kit::_winfo.error);
    if (rc == 0) check(kit::_winfo.active == (w ? w : hidden.front()));
    else check(hidden.empty() ? rc == kit::W_NOHIDDEN : (rc == kit::W_NOTFOUND || rc == kit::W_NOTHIDD));
}

void one_op(reader& in, model_t& m) {
    char text[24];
    const int len = in.byte() % 23;
    for (int i = 0; i < len; ++i) text[i] = static_cast<char>(in.byte() | 1);
    text[len] = 0;
    const int op = in.byte() % 13;
    if (op == 0) return open_window(in, m);
    if (op == 1) return close_window(m);
    if (op == 2) return hide_window(in, m);
    if (op == 12) return unhide_window(in);

    const screen_t before = snapshot();
    const kit::wrec_t* w = kit::wactive();
    int rc = 0;
    switch (op) {
    case 3: rc = kit::wtitle(text, in.byte() % 4, in.byte()); break;
    case 4: rc = kit::wcenters(in.coord(25), in.byte(), text); break;
    case 5: rc = kit::wmessage(text, in.byte() % 2, in.coord(80), in.byte()); break;
    case 6: rc = kit::wprints(in.coord(25), in.coord(80), in.byte(), text); break;
    case 7: rc = kit::wprintc(in.coord(25), in.coord(80), in.byte(), in.byte()); break;
    case 8: rc = kit::wputc(in.byte()); break;
    case 9: rc = kit::wgotoxy(in.coord(25), in.coord(80)); break;
    case 10: rc = kit::whline(in.coord(25), in.coord(80), in.coord(80), in.byte() % 7, in.byte()); break;
    default: rc = kit::wscroll(in.byte() % 30, in.byte() % 2); break;
    }
    // wprints writes what fits before it runs out of rows, then reports the rest as too long.
    check_inside(rc, before, w, op == 6 && rc == kit::W_STRLONG);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::mem::reset();
    reader in{data, size};
    model_t m;
    while (in.n) {
        one_op(in, m);
        check(kit::_winfo.total == static_cast<int>(kit::wstack().size() + kit::whidden().size()));
    }
    while (kit::wactive()) kit::wclose();
    return 0;
}
