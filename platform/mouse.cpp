// The mouse driver, emulated over the display's mouse reports: pointer cell, bounds,
// per-button press and release counters, the wheel, the double-click rule, hide counter and
// the text pointer's masks.
#include <algorithm>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/platform.h"

namespace kit {

_mouse_t _mouse;

namespace {

struct button_t {
    int presses = 0, releases = 0;
    int press_row = 0, press_col = 0;
    int release_row = 0, release_col = 0;
    msplace_t press_at{}, release_at{};   // as reported, before the bounds held them
    bool released_once = false;
    uint32_t release_tick = 0;            // of the last release, counted or not
    msplace_t last_release{};             // and its place
};

// What a driver reset leaves: pointer hidden in the middle, bounds the whole screen, no
// double-click rule.
struct driver_t {
    int row = SCREEN_ROWS / 2, col = SCREEN_COLS / 2;
    int top = 0, bottom = SCREEN_ROWS - 1, left = 0, right = SCREEN_COLS - 1;
    msplace_t reported{SCREEN_ROWS / 2, SCREEN_COLS / 2, true};
    int state = 0;
    button_t buttons[2];
    int wheel = 0;
    msplace_t wheel_at{};
    unsigned double_click = 0;
    int hide = -1;
    uint16_t smask = 0x77FF, cmask = 0x7700;
};

driver_t drv;

bool within_bounds(int row, int col) {
    return row >= drv.top && row <= drv.bottom && col >= drv.left && col <= drv.right;
}

// The pointer is held inside the bounds: where the program puts it, it really is.
void place(int row, int col) {
    drv.row = std::clamp(row, drv.top, drv.bottom);
    drv.col = std::clamp(col, drv.left, drv.right);
    drv.reported = {drv.row, drv.col, true};
}

// A report from the terminal moves the pointer as far as the bounds let it; the cell as
// reported is kept beside it, so that a click beyond the bounds is told apart from one on
// their edge.
void report_at(int row, int col) {
    place(row, col);
    drv.reported = {row, col, within_bounds(row, col)};
}

// Under the double-click rule a release that follows the button's previous one within the
// double-click time, and at most one cell away from it, belongs to the same gesture: the
// click before it has already acted.
bool second_click(button_t& b) {
    const msplace_t& at = drv.reported;
    const bool quick = drv.double_click > 0 && b.released_once &&
                       ticks_since(b.release_tick) < drv.double_click &&
                       std::abs(at.row - b.last_release.row) <= 1 &&
                       std::abs(at.col - b.last_release.col) <= 1;
    b.released_once = true;
    b.release_tick = timer();
    b.last_release = at;
    return quick;
}

void set_out(int* p, int v) {
    if (p) *p = v;
}

// Driver units are 8 per cell; the bounds are given in cells here, so they need no scaling.
void bound(int& lo, int& hi, int a, int b, int limit) {
    lo = std::clamp(std::min(a, b), 0, limit - 1);
    hi = std::clamp(std::max(a, b), 0, limit - 1);
}

// Reads one of a button's counters with the place it last counted, and sets it back to 0.
void read_counter(int button, int button_t::*count_of, int button_t::*row_of,
                  int button_t::*col_of, int* bstat, int* count, int* row, int* col) {
    pump();
    set_out(bstat, drv.state);
    if (button < 0 || button > 1) {
        set_out(count, 0);
        return;
    }
    button_t& b = drv.buttons[button];
    set_out(count, b.*count_of);
    set_out(row, b.*row_of);
    set_out(col, b.*col_of);
    b.*count_of = 0;
}

}  // namespace

namespace detail {

void mouse_reset() {
    drv = {};
    _mouse = {};
}

void mouse_arrived(detail::mouse_kind kind, int button, int row, int col) {
    report_at(row, col);
    if (kind == detail::MOUSE_WHEEL) {
        drv.wheel += button == 0 ? -1 : 1;
        drv.wheel_at = drv.reported;
        return;
    }
    if (kind == detail::MOUSE_MOVE || button < 0 || button > 1) return;
    button_t& b = drv.buttons[button];
    if (kind == detail::MOUSE_PRESS) {
        drv.state |= 1 << button;
        ++b.presses;
        b.press_row = drv.row, b.press_col = drv.col;
        b.press_at = drv.reported;
    } else {
        drv.state &= ~(1 << button);
        if (second_click(b)) return;
        ++b.releases;
        b.release_row = drv.row, b.release_col = drv.col;
        b.release_at = drv.reported;
    }
}

void mouse_let_go(int button) {
    if (button == 0 || button == 1) drv.state &= ~(1 << button);
}

}  // namespace detail

int msinit() {
    drv = {};
    if (!detail::backend().has_mouse()) {
        _mouse.level = 0;
        return 0;
    }
    _mouse.level = 1;
    detail::backend().mouse_reporting(true);
    return 1;
}

void mssupport(int level) {
    if (_mouse.level == 0) return;
    _mouse.level = static_cast<uint16_t>(std::clamp(level, 0, 3));
}

void msgotoxy(int row, int col) { place(row, col); }

void mshbounds(int left, int right) {
    bound(drv.left, drv.right, left, right, SCREEN_COLS);
    place(drv.row, drv.col);
}

void msvbounds(int top, int bottom) {
    bound(drv.top, drv.bottom, top, bottom, SCREEN_ROWS);
    place(drv.row, drv.col);
}

void msstatus(int* bstat, int* row, int* col) {
    pump();
    set_out(bstat, drv.state);
    set_out(row, drv.row);
    set_out(col, drv.col);
}

void msbclear() {
    pump();
    for (button_t& b : drv.buttons) b.presses = b.releases = 0;
}

void msbreles(int button, int* bstat, int* count, int* row, int* col) {
    read_counter(button, &button_t::releases, &button_t::release_row, &button_t::release_col,
                 bstat, count, row, col);
}

void msbpress(int button, int* bstat, int* count, int* row, int* col) {
    read_counter(button, &button_t::presses, &button_t::press_row, &button_t::press_col,
                 bstat, count, row, col);
}

bool released(int button) {
    int bstat = 0, count = 0, row = 0, col = 0;
    msbreles(button, &bstat, &count, &row, &col);
    return count != 0 && msrawreles(button).inside;
}

// The kit keeps the pointer's state rather than passing every call to the driver's counter:
// a list that hides and shows around each write, and hides once more when it closes, would
// otherwise leave the counter lower with every list, and the pointer would never show again.
void mshidecur() { drv.hide = -1; }

void msshowcur() { drv.hide = 0; }

void mscursor(unsigned type, unsigned smask, unsigned cmask) {
    (void)type;   // only the software text pointer exists here
    drv.smask = static_cast<uint16_t>(smask);
    drv.cmask = static_cast<uint16_t>(cmask);
}

// These take in nothing new: they tell about the reports that the last read went by.
msplace_t msrawpos() { return drv.reported; }

msplace_t msrawpress(int button) {
    return button == 0 || button == 1 ? drv.buttons[button].press_at : msplace_t{};
}

msplace_t msrawreles(int button) {
    return button == 0 || button == 1 ? drv.buttons[button].release_at : msplace_t{};
}

int mswheel(msplace_t* at) {
    pump();
    const int notches = drv.wheel;
    if (at) *at = drv.wheel_at;
    drv.wheel = 0;
    return notches;
}

void msdblclick(unsigned ticks) { drv.double_click = ticks; }

pointer_t pointer() { return {drv.row, drv.col, drv.hide == 0, drv.smask, drv.cmask}; }

}  // namespace kit
