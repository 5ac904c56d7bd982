// The mouse driver, emulated over the display's mouse reports: pointer cell, bounds,
// per-button press and release counters, hide counter and the text pointer's masks.
#include <algorithm>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/inspect.h"
#include "platform/platform.h"

namespace kit {

_mouse_t _mouse;

namespace {

struct button_t {
    int presses = 0, releases = 0;
    int press_row = 0, press_col = 0;
    int release_row = 0, release_col = 0;
};

// What a driver reset leaves: pointer hidden in the middle, bounds the whole screen.
struct driver_t {
    int row = SCREEN_ROWS / 2, col = SCREEN_COLS / 2;
    int top = 0, bottom = SCREEN_ROWS - 1, left = 0, right = SCREEN_COLS - 1;
    int state = 0;
    button_t buttons[2];
    int hide = -1;
    uint16_t smask = 0x77FF, cmask = 0x7700;
};

driver_t drv;

void place(int row, int col) {
    drv.row = std::clamp(row, drv.top, drv.bottom);
    drv.col = std::clamp(col, drv.left, drv.right);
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
    place(row, col);
    if (kind == detail::MOUSE_MOVE || button < 0 || button > 1) return;
    button_t& b = drv.buttons[button];
    if (kind == detail::MOUSE_PRESS) {
        drv.state |= 1 << button;
        ++b.presses;
        b.press_row = drv.row, b.press_col = drv.col;
    } else {
        drv.state &= ~(1 << button);
        ++b.releases;
        b.release_row = drv.row, b.release_col = drv.col;
    }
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
    return count != 0;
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

pointer_t pointer() { return {drv.row, drv.col, drv.hide == 0, drv.smask, drv.cmask}; }

}  // namespace kit
