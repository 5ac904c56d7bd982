// The text operations on the active window: its title and messages on the border, strings
// and characters in the interior, the cursor, and scrolling.
#include <algorithm>
#include <string_view>

#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/platform.h"
#include "platform/window_internal.h"

namespace kit {

namespace {

using namespace detail;

// Text reaches the screen by two routes: calls that name a place and leave the window's cursor
// alone, and wputc, which writes at that cursor, advances it and scrolls at the bottom. Interior
// positions count from 0 inside the border and are turned into screen cells just before drawing.
// The helpers do no clipping, so the public functions check or cut positions and lengths before
// calling them. Outcomes go through window_fail and window_ok, so a success clears the previous
// error.
void write_text(int row, int col, int attr, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        detail::put_cell(row, col + static_cast<int>(i), attr, static_cast<unsigned char>(text[i]));
}

void move_hardware_cursor(const wrec_t& w) {
    gotoxy_(screen_row(w, w.row), screen_col(w, w.col));
}

// Rows are copied starting from the edge they move towards, so a source row is read before it is
// overwritten. With 10 rows and a count of 3, up moves rows 3 to 9 onto 0 to 6 and clears 7 to 9;
// down fills 9 from 6 first and clears 0 to 2. A count of the full height or more just clears the
// interior. Count must be positive.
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
    // On the last row the cursor stays there and the contents move up instead, which keeps the row
    // inside the interior.
    w.row = inner_height(w) - 1;
    scroll_rows(w, 1, true);
}

}  // namespace

// The top border is redrawn first, so a new title never leaves pieces of an old one.
int wtitle(const char* text, int tpos, int tattr) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    if (!w->border) return window_fail(W_NOBORDER);
    for (int c = w->scol + 1; c < w->ecol; ++c)
        detail::put_cell(w->srow, c, w->battr, border_glyphs[w->btype][G_TOP]);
    const int width = w->ecol - w->scol - 1;
    std::string_view t = text ? text : "";
    const int n = static_cast<int>(t.size());
    int start = w->scol + 1;
    // With scol 10 and ecol 31 the width is 20, and a title of 6 starts at 18 when centred, at 11
    // for tpos 1 and at 25 otherwise, ending just before the corner. A title longer than width - 2
    // starts at the left whatever tpos says, and is cut at width without an error.
    if (n <= width - 2) {
        if (tpos == 2) start = w->scol + 1 + width / 2 - n / 2;
        else if (tpos != 1) start = w->ecol - n;
    }
    write_text(w->srow, start, tattr, t.substr(0, static_cast<size_t>(width)));
    return window_ok();
}

int wcenters(int wrow, int attr, const char* text) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    if (!inside(*w, wrow, 0)) return window_fail(W_INVCOORD);
    std::string_view t = text ? text : "";
    const int width = inner_width(*w), n = static_cast<int>(t.size());
    // Refused whole, with nothing drawn, where wtitle would cut. Past this test the centred start
    // cannot be negative: width 20 and length 5 give column 8.
    if (n > width) return window_fail(W_STRLONG);
    write_text(screen_row(*w, wrow), screen_col(*w, width / 2 - n / 2), attr, t);
    return window_ok();
}

int wmessage(const char* text, int border, int leftofs, int attr) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    if (!w->border) return window_fail(W_NOBORDER);
    if (leftofs < 0) return window_fail(W_INVCOORD);
    std::string_view t = text ? text : "";
    // Measured over the full outer width, so the text may cover the corners: offset 0 starts on
    // the left one.
    if (static_cast<int>(t.size()) > w->ecol - w->scol + 1 - leftofs) return window_fail(W_STRLONG);
    write_text(border ? w->erow : w->srow, w->scol + leftofs, attr, t);
    return window_ok();
}

// Runs on at the start of the next interior row; what does not fit in the interior is cut.
int wprints(int wrow, int wcol, int attr, const char* text) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    if (!inside(*w, wrow, wcol)) return window_fail(W_INVCOORD);
    for (const char* p = text ? text : ""; *p; ++p) {
        // Reached only when another character is left, so text that exactly fills the interior
        // succeeds. What was already written stays on screen when W_STRLONG is returned.
        if (wrow >= inner_height(*w)) return window_fail(W_STRLONG);
        detail::put_cell(screen_row(*w, wrow), screen_col(*w, wcol), attr,
                         static_cast<unsigned char>(*p));
        if (++wcol == inner_width(*w)) wcol = 0, ++wrow;
    }
    return window_ok();
}

int wprintc(int wrow, int wcol, int attr, int ch) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    if (!inside(*w, wrow, wcol)) return window_fail(W_INVCOORD);
    detail::put_cell(screen_row(*w, wrow), screen_col(*w, wcol), attr, ch);
    return window_ok();
}

int wputc(int ch) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    switch (ch & 0xFF) {
    case 7: bell(); break;
    case 8: if (w->col > 0) --w->col; break;
    case 9:
        // Moves to the next multiple of 8 without drawing: column 3 goes to 8, and 8 to 16. A stop
        // beyond the interior becomes a new line.
        w->col = (w->col / 8 + 1) * 8;
        if (w->col >= inner_width(*w)) next_line(*w);
        break;
    case 10: next_line(*w); break;
    case 13: w->col = 0; break;
    default:
        detail::put_cell(screen_row(*w, w->row), screen_col(*w, w->col), w->attr, ch);
        // Wraps as soon as the last column is filled, so a character in the bottom right cell
        // scrolls the window at once and the cursor is always left on an interior cell.
        if (++w->col >= inner_width(*w)) next_line(*w);
        break;
    }
    move_hardware_cursor(*w);
    return window_ok();
}

int wgotoxy(int wrow, int wcol) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    if (!inside(*w, wrow, wcol)) return window_fail(W_INVCOORD);
    w->row = wrow;
    w->col = wcol;
    move_hardware_cursor(*w);
    return window_ok();
}

int wscroll(int count, int direction) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    // A count of zero or less does nothing and still reports success. The window's cursor keeps
    // its place while the rows move.
    if (count > 0) scroll_rows(*w, count, direction != 0);
    return window_ok();
}

}  // namespace kit
