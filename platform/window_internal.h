// What the window layer's files share: the active window, the way an operation reports
// its outcome, a window's interior in screen cells, and the border glyphs by position.
#pragma once

#include <cstdint>

#include "platform/observe.h"
#include "platform/platform.h"

namespace kit::detail {

// Top left, top, top right, left, right, bottom left, bottom, bottom right,
// cross, left tee, right tee, top tee, bottom tee: the places in a row of border_glyphs.
enum { G_TL, G_TOP, G_TR, G_LEFT, G_RIGHT, G_BL, G_BOTTOM, G_BR, G_CROSS, G_LTEE, G_RTEE,
       G_TTEE, G_BTEE };

wrec_t* top();   // the active window, or null

// Sets _winfo.error to code and returns it; window_ok() is window_fail(W_NOERROR).
int window_fail(uint16_t code);
inline int window_ok() { return window_fail(W_NOERROR); }

inline int inner_width(const wrec_t& w) { return w.ecol - w.scol + 1 - 2 * w.border; }
inline int inner_height(const wrec_t& w) { return w.erow - w.srow + 1 - 2 * w.border; }
inline int screen_row(const wrec_t& w, int wrow) { return w.srow + w.border + wrow; }
inline int screen_col(const wrec_t& w, int wcol) { return w.scol + w.border + wcol; }
inline bool inside(const wrec_t& w, int wrow, int wcol) {
    return wrow >= 0 && wrow < inner_height(w) && wcol >= 0 && wcol < inner_width(w);
}

// Rows first to last of the interior cleared to attr.
void fill_rows(const wrec_t& w, int first, int last, int attr);

}  // namespace kit::detail
