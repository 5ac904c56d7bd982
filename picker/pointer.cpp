// The pick list's mouse side: the scroll arrows on the right border, the hit test, and the
// pointer loop that runs before every key read.
#include "picker/pick_internal.h"
#include "platform/platform.h"

namespace picker {

namespace {

constexpr int ARROW_UP = 24, ARROW_DOWN = 25;
constexpr int HIT_NONE = -1, HIT_UP = -2, HIT_DOWN = -3;

bool pointer_in_use() { return (kit::_mouse.level & 2) != 0; }

// One row by the arrow under a held left button. True when the list moved, so that the
// next row follows after one tick; false when it was already at its end.
bool arrow_scroll(_pick_t& p, int hit) {
    const int top = p.top;
    if (hit == HIT_DOWN) scrollfwd(p, 3);
    else scrollback(p, 3);
    if (p.top == top) return false;
    if (!kit::_vinfo.usebios) kit::delay_(1);
    return true;
}

bool over_window(const kit::msplace_t& at) {
    kit::wview_t w;
    return kit::wactive_view(&w) && at.inside && at.row >= w.srow && at.row <= w.erow &&
           at.col >= w.scol && at.col <= w.ecol;
}

// Each wheel notch over the list scrolls it one row as the arrows do. True when it moved.
bool wheel_scroll(_pick_t& p) {
    kit::msplace_t at{};
    const int notches = kit::mswheel(&at);
    if (notches == 0 || !over_window(at)) return false;
    const int top = p.top;
    for (int i = 0; i < notches; ++i) scrollfwd(p, 3);
    for (int i = 0; i > notches; --i) scrollback(p, 3);
    return p.top != top;
}

}  // namespace

void drawarrows(_pick_t& p, const box_t& b) {
    p.arrows = 0;
    if (!pointer_in_use() || b.btype == 5 || b.srow + 2 >= b.erow) return;
    kit::printc(b.srow + 1, b.ecol, b.battr, ARROW_UP);
    kit::printc(b.erow - 1, b.ecol, b.battr, ARROW_DOWN);
    p.arrows = 1;
}

int mousehit(const _pick_t& p, int row, int col) {
    kit::wview_t w;
    if (!kit::wactive_view(&w)) return HIT_NONE;
    const int b = w.border;
    // Only the page's rows can hold a hit; the whole run of width cells counts.
    const int r = row - (w.srow + b);
    if (r >= 0 && r < p.irows && p.width > 0) {
        const int x = col - (w.scol + b + p.margin + p.gap);
        const int c = x >= 0 ? x / (p.width + p.gap) : -1;
        const int i = p.top + r * p.cols + c;
        if (c >= 0 && c < p.cols && x - c * (p.width + p.gap) < p.width && i <= p.bottom)
            return i;
    }
    if (p.arrows && col == w.ecol) {
        if (row == w.srow + 1) return HIT_UP;
        if (row == w.erow - 1) return HIT_DOWN;
    }
    return HIT_NONE;
}

uint16_t mousepoll(_pick_t& p) {
    if (!pointer_in_use()) return 0;
    // Nothing done before this turn counts.
    kit::msbclear();
    kit::mswheel(nullptr);
    while (!kit::kbhit()) {
        if (kit::released(1)) return kit::KEY_ESC;
        bool moved = wheel_scroll(p);
        int bstat = 0, row = 0, col = 0;
        kit::msstatus(&bstat, &row, &col);
        // Beyond the bounds the pointer is drawn at their edge, but it is over nothing there.
        const int h = kit::msrawpos().inside ? mousehit(p, row, col) : HIT_NONE;
        if (h == HIT_DOWN || h == HIT_UP) {
            if (bstat == 1) {
                moved |= arrow_scroll(p, h);
                kit::msbclear();
            }
        } else if (h == HIT_NONE) {
            kit::msbclear();
        } else if (kit::released(0)) {
            p.cur = h;
            return kit::KEY_ENTER;
        }
        // Nothing changes until the user acts, so sleep until a key or a mouse report comes.
        if (!moved) kit::waitevent(kit::WAIT_FOREVER);
    }
    return 0;
}

}  // namespace picker
