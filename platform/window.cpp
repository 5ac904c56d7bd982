// The window layer: a stack of bordered windows over the screen, each keeping the cells
// beneath it, and a list of hidden windows. The text operations are window_text.cpp's, the
// rules window_rules.cpp's.
#include <algorithm>
#include <new>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/platform.h"
#include "platform/window_internal.h"

namespace kit {

// Opening a window saves the screen cells under its rectangle, then draws the border and clears
// the interior; closing or hiding it puts those cells back. Both act on the top window alone, so
// overlapping windows give their cells back in the reverse order of saving. Hiding also keeps the
// window's own cells and moves its record to the second list; unhiding brings it back on top, over
// a fresh copy of what the screen then shows. The four operations that change the lists call
// refresh_info afterwards, which keeps _winfo in step.
_winfo_t _winfo;

// Each border style's glyphs, in the order of the G_ places (window_internal.h).
const uint8_t border_glyphs[6][13] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0xC5, 0xC3, 0xB4, 0xC2, 0xC1},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0xCE, 0xCC, 0xB9, 0xCB, 0xCA},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD, 0xD7, 0xC7, 0xB6, 0xD2, 0xD0},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE, 0xD8, 0xC6, 0xB5, 0xD1, 0xCF},
    {0xDC, 0xDC, 0xDC, 0xDD, 0xDE, 0xDF, 0xDF, 0xDF, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

namespace {

using namespace detail;

std::vector<wrec_t> open_windows;     // bottom to top; the back is the active window
std::vector<wrec_t> hidden_windows;   // most recently hidden first
WINDOW last_handle = 0;

// Hiding a window changes active but leaves total as it was, since both lists are counted; the
// error field is left to window_fail.
void refresh_info() {
    _winfo.active = open_windows.empty() ? 0 : open_windows.back().handle;
    _winfo.total = static_cast<int>(open_windows.size() + hidden_windows.size());
}

std::vector<cell_t> copy_rect(const wrec_t& w) {
    std::vector<cell_t> v;
    v.reserve(static_cast<size_t>((w.erow - w.srow + 1) * (w.ecol - w.scol + 1)));
    for (int r = w.srow; r <= w.erow; ++r)
        for (int c = w.scol; c <= w.ecol; ++c) v.push_back(screen_cell(r, c));
    return v;
}

// Walks the rectangle in the same row by row order as copy_rect, so v must be a copy taken of this
// very rectangle; its size is not checked here.
void paste_rect(const wrec_t& w, const std::vector<cell_t>& v) {
    size_t i = 0;
    for (int r = w.srow; r <= w.erow; ++r)
        for (int c = w.scol; c <= w.ecol; ++c) detail::put_raw(r, c, v[i++]);
}

void draw_border(const wrec_t& w) {
    const uint8_t* g = border_glyphs[w.btype];
    for (int c = w.scol + 1; c < w.ecol; ++c) {
        detail::put_cell(w.srow, c, w.battr, g[G_TOP]);
        detail::put_cell(w.erow, c, w.battr, g[G_BOTTOM]);
    }
    for (int r = w.srow + 1; r < w.erow; ++r) {
        detail::put_cell(r, w.scol, w.battr, g[G_LEFT]);
        detail::put_cell(r, w.ecol, w.battr, g[G_RIGHT]);
    }
    detail::put_cell(w.srow, w.scol, w.battr, g[G_TL]);
    detail::put_cell(w.srow, w.ecol, w.battr, g[G_TR]);
    detail::put_cell(w.erow, w.scol, w.battr, g[G_BL]);
    detail::put_cell(w.erow, w.ecol, w.battr, g[G_BR]);
}

// Both corners are inclusive, and at least one interior cell must remain. With a border, rows 5 to
// 7 pass (3 > 2) but rows 5 to 6 do not (2 > 2); without one, a single cell is enough. Reversed
// corners fail the same test.
bool valid_rect(int srow, int scol, int erow, int ecol, int border) {
    if (srow < 0 || scol < 0 || erow >= SCREEN_ROWS || ecol >= SCREEN_COLS) return false;
    return erow - srow + 1 > 2 * border && ecol - scol + 1 > 2 * border;
}

}  // namespace

namespace detail {

// The pointer leads into the vector, so it holds only until a window is next opened, closed,
// hidden or unhidden.
wrec_t* top() { return open_windows.empty() ? nullptr : &open_windows.back(); }

int window_fail(uint16_t code) {
    _winfo.error = code;
    return code;
}

void fill_rows(const wrec_t& w, int first, int last, int attr) {
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < inner_width(w); ++c)
            detail::put_cell(screen_row(w, r), screen_col(w, c), attr, ' ');
}

// Puts no saved cells back on the screen. Numbering starts over, so handles from before the reset
// may be given out again.
void window_reset() {
    open_windows.clear();
    hidden_windows.clear();
    last_handle = 0;
    _winfo = {};
}

}  // namespace detail

WINDOW wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr) {
    if (btype < 0 || btype > 5) {
        window_fail(W_INVBTYPE);
        return 0;
    }
    const int border = btype == 5 ? 0 : 1;
    if (!valid_rect(srow, scol, erow, ecol, border)) {
        window_fail(W_INVCOORD);
        return 0;
    }
    wrec_t w{};
    w.srow = srow, w.scol = scol, w.erow = erow, w.ecol = ecol;
    w.btype = btype, w.border = border, w.battr = battr, w.wattr = wattr, w.attr = wattr;
    // All memory is obtained before anything is drawn or numbered: a failure here leaves the
    // screen, the stack and last_handle as they were. The reserve means the push_back below needs
    // no new storage once the window is on screen.
    try {
        if (detail::backend().alloc_fails(detail::ALLOC_WINDOW)) throw std::bad_alloc();
        w.under = copy_rect(w);
        open_windows.reserve(open_windows.size() + 1);
    } catch (const std::bad_alloc&) {
        window_fail(W_ALLOCERR);
        return 0;
    }
    // Incremented before use, so the first handle is 1 and 0 stays free to mean failure.
    w.handle = ++last_handle;
    if (border) draw_border(w);
    fill_rows(w, 0, inner_height(w) - 1, wattr);
    open_windows.push_back(std::move(w));
    refresh_info();
    window_ok();
    return open_windows.back().handle;
}

int wclose() {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    paste_rect(*w, w->under);
    open_windows.pop_back();
    refresh_info();
    return window_ok();
}

int whide() {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    // The window's own cells must be copied before the cells beneath overwrite them. What lay
    // beneath is then dropped, because wunhide takes it anew.
    w->saved = copy_rect(*w);
    paste_rect(*w, w->under);
    w->under.clear();
    hidden_windows.insert(hidden_windows.begin(), std::move(*w));
    open_windows.pop_back();
    refresh_info();
    return window_ok();
}

int wunhide(WINDOW handle) {
    // With nothing hidden this is the answer for any handle, even that of an open window;
    // W_NOTHIDD and W_NOTFOUND are told apart only when the hidden list has entries.
    if (hidden_windows.empty()) return window_fail(W_NOHIDDEN);
    auto it = handle == 0 ? hidden_windows.begin()
                          : std::find_if(hidden_windows.begin(), hidden_windows.end(),
                                         [&](const wrec_t& w) { return w.handle == handle; });
    if (it == hidden_windows.end()) {
        const bool shown = std::any_of(open_windows.begin(), open_windows.end(),
                                       [&](const wrec_t& w) { return w.handle == handle; });
        return window_fail(shown ? W_NOTHIDD : W_NOTFOUND);
    }
    // Moved out first, since erase invalidates the iterator. The screen is copied before the saved
    // cells go over it, or the window would later restore itself instead of what it covered.
    wrec_t w = std::move(*it);
    hidden_windows.erase(it);
    w.under = copy_rect(w);
    paste_rect(w, w.saved);
    w.saved.clear();
    open_windows.push_back(std::move(w));
    refresh_info();
    return window_ok();
}

bool wactive_view(wview_t* out) {
    const wrec_t* w = top();
    if (!w) return false;
    *out = {w->srow, w->scol, w->erow, w->ecol, w->border, w->battr};
    return true;
}

const wrec_t* wactive() { return top(); }

std::vector<WINDOW> wstack() {
    std::vector<WINDOW> v;
    for (const wrec_t& w : open_windows) v.push_back(w.handle);
    return v;
}

std::vector<WINDOW> whidden() {
    std::vector<WINDOW> v;
    for (const wrec_t& w : hidden_windows) v.push_back(w.handle);
    return v;
}

}  // namespace kit
