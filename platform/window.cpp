// The window layer: a stack of bordered windows over the screen, each keeping the cells
// beneath it, a list of hidden windows, and the text operations on the active window.
#include <algorithm>
#include <new>
#include <string_view>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/platform.h"

namespace kit {

_winfo_t _winfo;

// Top left, top, top right, left, right, bottom left, bottom, bottom right,
// cross, left tee, right tee, top tee, bottom tee.
const uint8_t border_glyphs[6][13] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0xC5, 0xC3, 0xB4, 0xC2, 0xC1},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0xCE, 0xCC, 0xB9, 0xCB, 0xCA},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD, 0xD7, 0xC7, 0xB6, 0xD2, 0xD0},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE, 0xD8, 0xC6, 0xB5, 0xD1, 0xCF},
    {0xDC, 0xDC, 0xDC, 0xDD, 0xDE, 0xDF, 0xDF, 0xDF, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

namespace {

enum { G_TL, G_TOP, G_TR, G_LEFT, G_RIGHT, G_BL, G_BOTTOM, G_BR, G_CROSS, G_LTEE, G_RTEE,
       G_TTEE, G_BTEE };

std::vector<wrec_t> open_windows;     // bottom to top; the back is the active window
std::vector<wrec_t> hidden_windows;   // most recently hidden first
WINDOW last_handle = 0;

int fail(uint16_t code) {
    _winfo.error = code;
    return code;
}

int ok() { return fail(W_NOERROR); }

void refresh_info() {
    _winfo.active = open_windows.empty() ? 0 : open_windows.back().handle;
    _winfo.total = static_cast<int>(open_windows.size() + hidden_windows.size());
}

wrec_t* top() { return open_windows.empty() ? nullptr : &open_windows.back(); }

int inner_width(const wrec_t& w) { return w.ecol - w.scol + 1 - 2 * w.border; }
int inner_height(const wrec_t& w) { return w.erow - w.srow + 1 - 2 * w.border; }
int screen_row(const wrec_t& w, int wrow) { return w.srow + w.border + wrow; }
int screen_col(const wrec_t& w, int wcol) { return w.scol + w.border + wcol; }

bool inside(const wrec_t& w, int wrow, int wcol) {
    return wrow >= 0 && wrow < inner_height(w) && wcol >= 0 && wcol < inner_width(w);
}

std::vector<cell_t> copy_rect(const wrec_t& w) {
    std::vector<cell_t> v;
    v.reserve(static_cast<size_t>((w.erow - w.srow + 1) * (w.ecol - w.scol + 1)));
    for (int r = w.srow; r <= w.erow; ++r)
        for (int c = w.scol; c <= w.ecol; ++c) v.push_back(screen_cell(r, c));
    return v;
}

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

void fill_rows(const wrec_t& w, int first, int last, int attr) {
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < inner_width(w); ++c)
            detail::put_cell(screen_row(w, r), screen_col(w, c), attr, ' ');
}

bool valid_rect(int srow, int scol, int erow, int ecol, int border) {
    if (srow < 0 || scol < 0 || erow >= SCREEN_ROWS || ecol >= SCREEN_COLS) return false;
    return erow - srow + 1 > 2 * border && ecol - scol + 1 > 2 * border;
}

void write_text(int row, int col, int attr, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        detail::put_cell(row, col + static_cast<int>(i), attr, static_cast<unsigned char>(text[i]));
}

void move_hardware_cursor(const wrec_t& w) {
    gotoxy_(screen_row(w, w.row), screen_col(w, w.col));
}

void scroll_rows(const wrec_t& w, int count, bool up) {
    const int h = inner_height(w), width = inner_width(w);
    count = std::min(count, h);
    for (int i = 0; i < h - count; ++i) {
        const int dst = up ? i : h - 1 - i;
        const int src = up ? i + count : h - 1 - i - count;
        for (int c = 0; c < width; ++c)
            detail::put_raw(screen_row(w, dst), screen_col(w, c),
                            screen_cell(screen_row(w, src), screen_col(w, c)));
    }
    if (up) fill_rows(w, h - count, h - 1, w.wattr);
    else fill_rows(w, 0, count - 1, w.wattr);
}

void next_line(wrec_t& w) {
    w.col = 0;
    if (++w.row < inner_height(w)) return;
    w.row = inner_height(w) - 1;
    scroll_rows(w, 1, true);
}

// Whether a glyph of the style carries a stroke out of its cell's bottom (down) or top (up).
bool reaches(int style, uint8_t glyph, bool down) {
    static constexpr int downward[] = {G_TL, G_TR, G_LEFT, G_RIGHT, G_CROSS, G_LTEE, G_RTEE, G_TTEE};
    static constexpr int upward[] = {G_BL, G_BR, G_LEFT, G_RIGHT, G_CROSS, G_LTEE, G_RTEE, G_BTEE};
    for (int i : down ? downward : upward)
        if (border_glyphs[style][i] == glyph) return true;
    return false;
}

// The glyph of a rule cell from the lines that run into it from above and below; the ends
// of the rule bend into corners and tees instead of crossing.
uint8_t rule_glyph(int style, bool up, bool down, bool first, bool last) {
    const uint8_t* g = border_glyphs[style];
    if (!up && !down) return g[G_TOP];
    if (first && !last) return up && down ? g[G_LTEE] : up ? g[G_BL] : g[G_TL];
    if (last && !first) return up && down ? g[G_RTEE] : up ? g[G_BR] : g[G_TR];
    return up && down ? g[G_CROSS] : up ? g[G_BTEE] : g[G_TTEE];
}

// Half blocks and blanks have no distinct joints: their rules are plain.
bool has_joints(int style) { return style < 4; }

void tee_into_border(const wrec_t& w, int row, int col, int style, int side) {
    if (!w.border || !has_joints(style)) return;
    if (border_glyphs[w.btype][side] != border_glyphs[style][side]) return;
    const cell_t c = screen_cell(row, col);
    detail::put_raw(row, col, make_cell(border_glyphs[style][side == G_LEFT ? G_LTEE : G_RTEE],
                                        cell_attr(c)));
}

}  // namespace

namespace detail {

void window_reset() {
    open_windows.clear();
    hidden_windows.clear();
    last_handle = 0;
    _winfo = {};
}

}  // namespace detail

WINDOW wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr) {
    if (btype < 0 || btype > 5) {
        fail(W_INVBTYPE);
        return 0;
    }
    const int border = btype == 5 ? 0 : 1;
    if (!valid_rect(srow, scol, erow, ecol, border)) {
        fail(W_INVCOORD);
        return 0;
    }
    wrec_t w{};
    w.srow = srow, w.scol = scol, w.erow = erow, w.ecol = ecol;
    w.btype = btype, w.border = border, w.battr = battr, w.wattr = wattr, w.attr = wattr;
    try {
        if (detail::backend().alloc_fails(detail::ALLOC_WINDOW)) throw std::bad_alloc();
        w.under = copy_rect(w);
        open_windows.reserve(open_windows.size() + 1);
    } catch (const std::bad_alloc&) {
        fail(W_ALLOCERR);
        return 0;
    }
    w.handle = ++last_handle;
    if (border) draw_border(w);
    fill_rows(w, 0, inner_height(w) - 1, wattr);
    open_windows.push_back(std::move(w));
    refresh_info();
    ok();
    return open_windows.back().handle;
}

int wclose() {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    paste_rect(*w, w->under);
    open_windows.pop_back();
    refresh_info();
    return ok();
}

int whide() {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    w->saved = copy_rect(*w);
    paste_rect(*w, w->under);
    w->under.clear();
    hidden_windows.insert(hidden_windows.begin(), std::move(*w));
    open_windows.pop_back();
    refresh_info();
    return ok();
}

int wunhide(WINDOW handle) {
    if (hidden_windows.empty()) return fail(W_NOHIDDEN);
    auto it = handle == 0 ? hidden_windows.begin()
                          : std::find_if(hidden_windows.begin(), hidden_windows.end(),
                                         [&](const wrec_t& w) { return w.handle == handle; });
    if (it == hidden_windows.end()) {
        const bool shown = std::any_of(open_windows.begin(), open_windows.end(),
                                       [&](const wrec_t& w) { return w.handle == handle; });
        return fail(shown ? W_NOTHIDD : W_NOTFOUND);
    }
    wrec_t w = std::move(*it);
    hidden_windows.erase(it);
    w.under = copy_rect(w);
    paste_rect(w, w.saved);
    w.saved.clear();
    open_windows.push_back(std::move(w));
    refresh_info();
    return ok();
}

// The top border is redrawn first, so a new title never leaves pieces of an old one.
int wtitle(const char* text, int tpos, int tattr) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (!w->border) return fail(W_NOBORDER);
    for (int c = w->scol + 1; c < w->ecol; ++c)
        detail::put_cell(w->srow, c, w->battr, border_glyphs[w->btype][G_TOP]);
    const int width = w->ecol - w->scol - 1;
    std::string_view t = text ? text : "";
    const int n = static_cast<int>(t.size());
    int start = w->scol + 1;
    if (n <= width - 2) {
        if (tpos == 2) start = w->scol + 1 + width / 2 - n / 2;
        else if (tpos != 1) start = w->ecol - n;
    }
    write_text(w->srow, start, tattr, t.substr(0, static_cast<size_t>(width)));
    return ok();
}

int wcenters(int wrow, int attr, const char* text) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (!inside(*w, wrow, 0)) return fail(W_INVCOORD);
    std::string_view t = text ? text : "";
    const int width = inner_width(*w), n = static_cast<int>(t.size());
    if (n > width) return fail(W_STRLONG);
    write_text(screen_row(*w, wrow), screen_col(*w, width / 2 - n / 2), attr, t);
    return ok();
}

int wmessage(const char* text, int border, int leftofs, int attr) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (!w->border) return fail(W_NOBORDER);
    if (leftofs < 0) return fail(W_INVCOORD);
    std::string_view t = text ? text : "";
    if (static_cast<int>(t.size()) > w->ecol - w->scol + 1 - leftofs) return fail(W_STRLONG);
    write_text(border ? w->erow : w->srow, w->scol + leftofs, attr, t);
    return ok();
}

// Runs on at the start of the next interior row; what does not fit in the interior is cut.
int wprints(int wrow, int wcol, int attr, const char* text) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (!inside(*w, wrow, wcol)) return fail(W_INVCOORD);
    for (const char* p = text ? text : ""; *p; ++p) {
        if (wrow >= inner_height(*w)) return fail(W_STRLONG);
        detail::put_cell(screen_row(*w, wrow), screen_col(*w, wcol), attr,
                         static_cast<unsigned char>(*p));
        if (++wcol == inner_width(*w)) wcol = 0, ++wrow;
    }
    return ok();
}

int wprintc(int wrow, int wcol, int attr, int ch) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (!inside(*w, wrow, wcol)) return fail(W_INVCOORD);
    detail::put_cell(screen_row(*w, wrow), screen_col(*w, wcol), attr, ch);
    return ok();
}

int wputc(int ch) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    switch (ch & 0xFF) {
    case 7: bell(); break;
    case 8: if (w->col > 0) --w->col; break;
    case 9:
        w->col = (w->col / 8 + 1) * 8;
        if (w->col >= inner_width(*w)) next_line(*w);
        break;
    case 10: next_line(*w); break;
    case 13: w->col = 0; break;
    default:
        detail::put_cell(screen_row(*w, w->row), screen_col(*w, w->col), w->attr, ch);
        if (++w->col >= inner_width(*w)) next_line(*w);
        break;
    }
    move_hardware_cursor(*w);
    return ok();
}

int wgotoxy(int wrow, int wcol) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (!inside(*w, wrow, wcol)) return fail(W_INVCOORD);
    w->row = wrow;
    w->col = wcol;
    move_hardware_cursor(*w);
    return ok();
}

int wscroll(int count, int direction) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (count > 0) scroll_rows(*w, count, direction != 0);
    return ok();
}

int whline(int wrow, int wcol, int count, int btype, int attr) {
    wrec_t* w = top();
    if (!w) return fail(W_NOACTIVE);
    if (btype < 0 || btype > 5) return fail(W_INVBTYPE);
    if (!inside(*w, wrow, wcol) || count < 1) return fail(W_INVCOORD);
    count = std::min(count, inner_width(*w) - wcol);
    const int row = screen_row(*w, wrow);
    for (int i = 0; i < count; ++i) {
        const int col = screen_col(*w, wcol + i);
        bool up = false, down = false;
        if (has_joints(btype)) {
            up = reaches(btype, cell_glyph(screen_cell(row - 1, col)), true);
            down = reaches(btype, cell_glyph(screen_cell(row + 1, col)), false);
        }
        const bool first = i == 0 && wcol > 0;
        const bool last = i == count - 1 && wcol + count < inner_width(*w);
        detail::put_cell(row, col, attr, rule_glyph(btype, up, down, first, last));
    }
    if (wcol == 0) tee_into_border(*w, row, w->scol, btype, G_LEFT);
    if (wcol + count == inner_width(*w)) tee_into_border(*w, row, w->ecol, btype, G_RIGHT);
    return ok();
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
