// The pick list: a table of strings in equal columns under a selection bar, walked by keys,
// paged and scrolled one row at a time, with an initial-letter search.
#include <algorithm>
#include <cstring>

#include "input/input.h"
#include "picker/pick_internal.h"
#include "picker/picker.h"
#include "platform/platform.h"

namespace {

using namespace picker;

// Entry i (or blanks past the end) as a run of width cells at column c of inner row r.
void putentry(const _pick_t& p, int r, int c, int i, int attr) {
    const char* s = i < p.count ? entry_cells(p, i) : "";
    const int x = p.margin + p.gap + c * (p.width + p.gap);
    for (int k = 0; k < p.width; ++k) {
        const unsigned char ch = *s ? static_cast<unsigned char>(*s++) : ' ';
        kit::wprintc(r, x + k, attr, ch);
    }
}

// The bar to entry i, redrawing only the two entries when i is on the page.
void moveto(_pick_t& p, int i) {
    drawitem(p, false);
    p.cur = i;
    drawitem(p, true);
}

void key_home(_pick_t& p) {
    if (p.cur == 0) return;
    if (p.top == 0) return moveto(p, 0);
    p.cur = p.top = 0;
    p.bottom = pagebottom(p, 0);
    drawpage(p);
}

void key_end(_pick_t& p) {
    if (p.cur == p.last) return;
    if (p.bottom == p.last) return moveto(p, p.last);
    p.cur = p.bottom = p.last;
    p.top = pagetop(p, p.last);
    drawpage(p);
}

void key_up(_pick_t& p) {
    if (p.cur - p.cols < p.top) return scrollback(p, 2);
    moveto(p, p.cur - p.cols);
}

void key_down(_pick_t& p) {
    if (p.cur + p.cols <= p.bottom) return moveto(p, p.cur + p.cols);
    if (p.cur + p.cols <= p.last) return scrollfwd(p, 2);
    // Bring a shorter next row into view, the bar staying put; a single-row window has no
    // room to show that row with the bar still on the page, so there Down does nothing.
    if (p.irows > 1) scrollfwd(p, 0);
}

void key_left(_pick_t& p) {
    if (p.cur == 0) return;
    drawitem(p, false);
    if (p.cur == p.top) scrollback(p, 0);
    --p.cur;
    drawitem(p, true);
}

void key_right(_pick_t& p) {
    if (p.cur == p.last) return;
    drawitem(p, false);
    if (p.cur == p.bottom) scrollfwd(p, 0);
    ++p.cur;
    drawitem(p, true);
}

bool starts_with(const _pick_t& p, int i, int c) {
    const int first = p.strs ? static_cast<unsigned char>(p.strs[i][0]) : p.initial(i);
    // An accented letter the terminal shows as its base letter is found by that letter too.
    return upcase(first) == c || upcase(kit::shown_glyph(static_cast<uint8_t>(first))) == c;
}

// The page that begins with entry i's row (or the last page, when that is shorter), with the
// bar on i.
void turnto(_pick_t& p, int i) {
    p.cur = i;
    p.bottom = pagebottom(p, rowfirst(p, i));
    p.top = pagetop(p, p.bottom);
}

// The next entry after cur whose first glyph is c, wrapping; the current one never counts.
void search(_pick_t& p, int c) {
    c = upcase(c);
    if (c == 0) return;
    int i = -1;
    for (int k = p.cur + 1; k <= p.last && i < 0; ++k)
        if (starts_with(p, k, c)) i = k;
    for (int k = 0; k < p.cur && i < 0; ++k)
        if (starts_with(p, k, c)) i = k;
    if (i < 0) return;
    if (i >= p.top && i <= p.bottom) return moveto(p, i);
    turnto(p, i);
    drawpage(p);
}

// Closes the list with the given outcome.
int leave(uint16_t error, int result) {
    hidemouse();
    kit::wclose();
    kit::_winfo.error = error;
    return result;
}

// Opens the window for a list whose entries p already holds (count, width and where they
// come from).
bool open_entries(_pick_t& p, const box_t& box, void (*onopen)(), int start) {
    p.last = p.count - 1;
    // Nothing to choose from: say so rather than open an empty list.
    if (p.count == 0) {
        kit::_winfo.error = kit::W_NOMATCH;
        return false;
    }

    box_t b = box;
    const int edge = b.btype == 5 ? 0 : 1;
    if (b.ecol == -1) b.ecol = b.scol + p.width + 2 * edge - 1;
    p.iwidth = b.ecol - b.scol + 1 - 2 * edge;
    p.irows = b.erow - b.srow + 1 - 2 * edge;
    if (p.width > p.iwidth) {
        kit::_winfo.error = kit::W_STRLONG;
        return false;
    }
    // A window without a row inside has no page to show.
    if (p.irows < 1) {
        kit::_winfo.error = kit::W_INVCOORD;
        return false;
    }

    hidemouse();
    if (!kit::wopen(b.srow, b.scol, b.erow, b.ecol, b.btype, b.battr, b.wattr)) return false;
    drawarrows(p, b);
    showmouse();
    if (onopen) onopen();

    layout(p);
    p.nattr = b.wattr;
    p.sattr = b.sattr;
    p.cur = p.top = 0;
    p.bottom = std::min(p.page, p.count) - 1;
    if (start > p.bottom && start <= p.last) turnto(p, start);
    else if (start > 0 && start <= p.bottom) p.cur = start;
    drawpage(p);
    return true;
}

}  // namespace

namespace picker {

int rowfirst(const _pick_t& p, int i) { return i / p.cols * p.cols; }
int rowlast(const _pick_t& p, int i) { return std::min((i / p.cols + 1) * p.cols - 1, p.last); }
int pagetop(const _pick_t& p, int i) { return std::max(0, rowfirst(p, i) + p.cols - p.page); }
int pagebottom(const _pick_t& p, int t) { return std::min(p.last, t + p.page - 1); }

void hidemouse() {
    if (kit::_mouse.level & 2) kit::mshidecur();
}

void showmouse() {
    if (kit::_mouse.level & 2) {
        kit::msshowcur();
        kit::mscursor(0, 0xFFFF, 0x7700);
    }
}

void drawitem(const _pick_t& p, bool bar) {
    hidemouse();
    const int d = p.cur - p.top;
    putentry(p, d / p.cols, d % p.cols, p.cur, bar ? p.sattr : p.nattr);
    showmouse();
}

void drawrow(const _pick_t& p, int r, bool bar) {
    hidemouse();
    for (int c = 0; c < p.cols; ++c) {
        const int i = p.top + r * p.cols + c;
        putentry(p, r, c, i, bar && i == p.cur ? p.sattr : p.nattr);
    }
    showmouse();
}

// A terminal has no retrace to wait for, so cgasnow needs nothing here.
void drawpage(const _pick_t& p) {
    for (int r = 0; r < p.irows; ++r) drawrow(p, r, true);
}

void scrollback(_pick_t& p, int mode) {
    if (p.top == 0) return;
    hidemouse();
    if (mode != 0) drawitem(p, false);
    p.top -= p.cols;
    p.bottom = rowlast(p, p.bottom - p.cols);
    if (mode != 0) p.cur -= p.cols;
    if (rowfirst(p, p.bottom) != p.top) kit::wscroll(1, 0);
    drawrow(p, 0, mode == 2);
    showmouse();
}

void scrollfwd(_pick_t& p, int mode) {
    if (p.bottom == p.last) return;
    hidemouse();
    if (mode != 0) drawitem(p, false);
    p.top += p.cols;
    p.bottom = rowlast(p, p.bottom + 1);
    if (mode != 0 && p.cur + p.cols <= p.bottom) p.cur += p.cols;
    if (rowfirst(p, p.bottom) != p.top) kit::wscroll(1, 1);
    drawrow(p, p.irows - 1, mode == 2);
    showmouse();
}

void pageup(_pick_t& p) {
    if (p.top == 0) return;
    const int d = p.cur - p.top;
    p.top = pagetop(p, p.top - 1);
    p.bottom = pagebottom(p, p.top);
    p.cur = p.top + d;
    drawpage(p);
}

void pagedown(_pick_t& p) {
    if (p.bottom == p.last) return;
    const int d = p.cur - p.top;
    p.bottom = pagebottom(p, p.bottom + 1);
    p.top = pagetop(p, p.bottom);
    p.cur = p.top + d;
    // The last page may end in a short row: keep the column, one row up. A window of one
    // row has no row above on the page, and the bar goes to the last entry instead.
    if (p.cur > p.last) p.cur = p.irows > 1 ? p.cur - p.cols : p.last;
    drawpage(p);
}

void layout(_pick_t& p) {
    // Every column is counted with two blanks, and two more cells go to the edges.
    p.cols = std::max(1, (p.iwidth - 2) / (p.width + 2));
    p.spare = p.iwidth - p.cols * p.width;
    p.gap = p.spare / (p.cols + 1);
    p.margin = p.spare % (p.cols + 1) / 2;
    p.page = p.cols * p.irows;
}

bool openlist(_pick_t& p, const box_t& box, const char* const* strs, void (*onopen)(),
              int start) {
    p = {};
    p.strs = strs;
    for (; strs[p.count]; ++p.count)
        p.width = std::max(p.width, static_cast<int>(std::strlen(strs[p.count])));
    return open_entries(p, box, onopen, start);
}

bool openlist(_pick_t& p, const box_t& box, const source_t& src, void (*onopen)(), int start) {
    p = {};
    p.cells = src.cells;
    p.initial = src.initial;
    p.count = src.count;
    p.width = src.width;
    return open_entries(p, box, onopen, start);
}

int runlist(_pick_t& p) {
    for (int result;;) {
        uint16_t code = mousepoll(p);
        if (!code) code = getxch();
        if (pickkey(p, code, &result)) return result;
    }
}

bool pickkey(_pick_t& p, uint16_t code, int* result) {
    switch (code) {
        case kit::KEY_ESC: *result = leave(kit::W_ESCPRESS, -1); return true;
        case kit::KEY_ENTER: *result = leave(kit::W_NOERROR, p.cur); return true;
        case kit::KEY_HOME: key_home(p); break;
        case kit::KEY_UP: key_up(p); break;
        case kit::KEY_PGUP: pageup(p); break;
        case kit::KEY_LEFT: key_left(p); break;
        case kit::KEY_RIGHT: key_right(p); break;
        case kit::KEY_END: key_end(p); break;
        case kit::KEY_DOWN: key_down(p); break;
        case kit::KEY_PGDN: pagedown(p); break;
        default: search(p, code & 0xFF); break;
    }
    return false;
}

}  // namespace picker

int wpickstr(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
             int sattr, const char* const* strs, void (*onopen)()) {
    _pick_t p;
    if (!openlist(p, {srow, scol, erow, ecol, btype, battr, wattr, sattr}, strs, onopen))
        return -1;
    return runlist(p);
}
