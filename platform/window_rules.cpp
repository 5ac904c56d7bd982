// Rules across the active window: each cell's glyph joins the lines that run into it from
// the rows above and below, and an end that meets the border turns it into a tee.
#include <algorithm>

#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/platform.h"
#include "platform/window_internal.h"

namespace kit {

namespace {

using namespace detail;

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

int whline(int wrow, int wcol, int count, int btype, int attr) {
    wrec_t* w = top();
    if (!w) return window_fail(W_NOACTIVE);
    if (btype < 0 || btype > 5) return window_fail(W_INVBTYPE);
    if (!inside(*w, wrow, wcol) || count < 1) return window_fail(W_INVCOORD);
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
    return window_ok();
}

}  // namespace kit
