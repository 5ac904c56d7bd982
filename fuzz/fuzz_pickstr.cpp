// Fuzzes the pick list with random tables, windows, keys and mouse actions: after every step
// the page and the bar keep the list's invariants, the screen shows that page, and Enter
// returns the entry under the bar; the table is given whole or one entry at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/input.h"
#include "picker/pick_internal.h"
#include "platform/keymap.h"
#include "platform/platform.h"
#include "tests/support/memory_backend.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace mem = kit::mem;
using kit::_pick_t;

using fuzz::reader;

struct table_t {
    std::vector<std::string> names;
    std::vector<const char*> ptrs;
};

// 1 to 300 entries of 1 to 13 bytes, never a zero byte; mostly letters so that the
// initial-letter search finds something.
void make_table(reader& in, table_t& t) {
    const int count = 1 + (in.byte() | in.byte() << 8) % 300;
    const int widest = 1 + in.below(13);
    for (int i = 0; i < count; ++i) {
        std::string s(1 + in.below(widest), 'x');
        for (char& c : s) {
            const int b = in.byte();
            c = static_cast<char>(b < 200 ? 'A' + b % 6 + (b & 32) : (b % 255) + 1);
        }
        t.names.push_back(s);
    }
    for (const std::string& s : t.names) t.ptrs.push_back(s.c_str());
    t.ptrs.push_back(nullptr);
}

// The file-choice window half of the time; otherwise any rectangle, -1 for the right edge
// now and then, which the list refuses where it does not fit.
picker::box_t make_window(reader& in) {
    picker::box_t w{3, 0, 21, 79, 1, 0x1F, 0x1E, 0x4F};
    if (in.byte() & 1) {
        w.srow = in.below(27) - 1, w.erow = in.below(27) - 1;
        w.scol = in.below(82) - 1, w.ecol = in.below(8) == 0 ? -1 : in.below(82) - 1;
        w.btype = in.below(7);
    }
    w.battr = in.byte(), w.wattr = in.byte(), w.sattr = in.byte();
    if (w.sattr == w.wattr) w.sattr ^= 0x70;   // the bar must be told from the rest
    return w;
}

void check_invariants(const _pick_t& p) {
    check(p.cols >= 1 && p.page == p.cols * p.irows);
    check(p.top >= 0 && p.top % p.cols == 0);
    check(p.bottom == std::min(p.last, p.top + p.page - 1));
    if (p.top > 0) check(picker::rowfirst(p, p.bottom) == p.top + p.page - p.cols);
    check(p.cur >= 0 && p.cur <= p.last);
    // Stated for windows of two rows or more; this list keeps it in a window of one row too,
    // which has no scroll arrows.
    check(p.top <= p.cur && p.cur <= p.bottom);
}

// The inside of the list window shows entries top..bottom in reading order, blanks after
// them, and the bar (if any entry shows it) only on cur.
void check_screen(const _pick_t& p) {
    const kit::wrec_t* w = kit::wactive();
    check(w != nullptr);
    const int r0 = w->srow + w->border, c0 = w->scol + w->border;
    const kit::cell_t* cells = kit::screen_cells();
    for (int r = 0; r < p.irows; ++r)
        for (int c = 0; c < p.cols; ++c) {
            const int i = p.top + r * p.cols + c;
            const char* text = i <= p.bottom ? picker::entry_cells(p, i) : "";
            const int x = c0 + p.margin + p.gap + c * (p.width + p.gap);
            for (int k = 0; k < p.width; ++k) {
                const uint8_t want = *text ? static_cast<uint8_t>(*text++) : ' ';
                const kit::cell_t cell = cells[(r0 + r) * kit::SCREEN_COLS + x + k];
                check(kit::cell_glyph(cell) == want);
                const int attr = kit::cell_attr(cell);
                check(attr == p.nattr || (attr == p.sattr && i == p.cur && i <= p.bottom));
            }
        }
}

// With the pointer in use, the scroll arrows stand one row inside the corners of the right
// border of a bordered window with room for them.
void check_arrows(const _pick_t& p) {
    const kit::wrec_t* w = kit::wactive();
    const bool room = (kit::_mouse.level & 2) && w->border && w->srow + 2 < w->erow;
    check(p.arrows == (room ? 1 : 0));
    if (room) check(kit::screen_cell(w->srow + 1, w->ecol) == kit::make_cell(24, w->battr) &&
                    kit::screen_cell(w->erow - 1, w->ecol) == kit::make_cell(25, w->battr));
}

// A left click chose cur: the pointer stands on cur's run of cells on the page.
void check_clicked(const _pick_t& p) {
    const kit::wrec_t* w = kit::wactive();
    const kit::pointer_t at = kit::pointer();
    check(p.top <= p.cur && p.cur <= p.bottom);
    const int row = w->srow + w->border + (p.cur - p.top) / p.cols;
    const int start = w->scol + w->border + p.margin + p.gap + p.cur % p.cols * (p.width + p.gap);
    check(at.row == row && at.col >= start && at.col < start + p.width);
}

// Cells that the list aims at most: its entries, its arrows, and anywhere at all.
void aim(reader& in, const kit::wrec_t& w) {
    switch (in.below(4)) {
    case 0: mem::move(w.srow + 1, w.ecol); break;
    case 1: mem::move(w.erow - 1, w.ecol); break;
    case 2: mem::move(w.srow + in.below(w.erow - w.srow + 1), w.scol + in.below(w.ecol - w.scol + 1)); break;
    default: mem::move(in.below(25), in.below(80)); break;
    }
}

// One turn of the list's loop: a few mouse reports, then a key, through the pointer loop and
// the key input as the list itself reads them.
void script_turn(reader& in, const kit::wrec_t& w) {
    static constexpr uint16_t KEYS[] = {kit::KEY_UP, kit::KEY_DOWN, kit::KEY_LEFT, kit::KEY_RIGHT,
                                        kit::KEY_HOME, kit::KEY_END, kit::KEY_PGUP, kit::KEY_PGDN};
    for (int m = in.below(8) < 5 ? 0 : 1 + in.below(4); m > 0; --m) {
        switch (in.below(8)) {
        case 0: case 1: case 2: aim(in, w); break;
        case 3: case 4: mem::press(0); break;
        case 5: case 6: mem::release(0); break;
        default: in.below(4) == 0 ? mem::release(1) : mem::ticks(1 + in.below(3)); break;
        }
    }
    const int k = in.byte();
    if (k < 160) mem::key(KEYS[k % 8]);
    else if (k < 250) mem::key(kit::ascii_key(static_cast<unsigned char>('A' + k % 6 + (k & 32))));
    else if (k < 253) mem::key(static_cast<uint16_t>(in.byte() | in.byte() << 8));
    else if (k < 255) mem::key(kit::KEY_ENTER);
    else mem::key(kit::KEY_ESC);
}

// Runs turns until the list ends or the input does; true when it ended.
bool run_turns(reader& in, _pick_t& p) {
    while (in.n) {
        script_turn(in, *kit::wactive());
        uint16_t code = picker::mousepoll(p);
        if (code == kit::KEY_ENTER) check_clicked(p);
        if (!code) code = getxch();
        const int cur = p.cur;
        int result = 0;
        if (picker::pickkey(p, code, &result)) {
            if (code == kit::KEY_ENTER) check(result == cur && kit::_winfo.error == 0);
            else check(code == kit::KEY_ESC && result == -1 && kit::_winfo.error == kit::W_ESCPRESS);
            return true;
        }
        check(code != kit::KEY_ENTER && code != kit::KEY_ESC);
        check_invariants(p);
        check_screen(p);
    }
    return false;
}

// The same table given one entry at a time, as the file list gives its entries.
const table_t* given = nullptr;
const char* given_cells(int i) { return given->names[static_cast<size_t>(i)].c_str(); }
int given_initial(int i) { return static_cast<unsigned char>(given->names[static_cast<size_t>(i)][0]); }

bool open(_pick_t& p, const picker::box_t& w, const table_t& t, bool one_at_a_time) {
    if (!one_at_a_time) return picker::openlist(p, w, t.ptrs.data(), nullptr);
    given = &t;
    int width = 0;
    for (const std::string& s : t.names) width = std::max(width, static_cast<int>(s.size()));
    const picker::source_t src{static_cast<int>(t.names.size()), width, given_cells, given_initial};
    return picker::openlist(p, w, src, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    mem::options_t opt;
    const int modes = in.byte();
    opt.mouse = modes & 1;
    mem::reset(opt);
    if (kit::msinit()) kit::mssupport(3);
    table_t t;
    make_table(in, t);
    const picker::box_t w = make_window(in);
    const std::vector<kit::cell_t> before(kit::screen_cells(),
                                          kit::screen_cells() + kit::SCREEN_ROWS * kit::SCREEN_COLS);
    _pick_t p;
    if (!open(p, w, t, (modes & 2) != 0)) {
        check(kit::_winfo.error != 0 && kit::wactive() == nullptr);
        check(std::equal(before.begin(), before.end(), kit::screen_cells()));
        return 0;
    }
    check_arrows(p);
    check_invariants(p);
    check_screen(p);
    int result = 0;
    if (!run_turns(in, p)) check(picker::pickkey(p, kit::KEY_ESC, &result) && result == -1);
    // The list closed its window and gave back the screen beneath it.
    check(kit::wactive() == nullptr);
    check(std::equal(before.begin(), before.end(), kit::screen_cells()));
    return 0;
}
