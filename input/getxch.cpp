// One key code from the keyboard or the mouse: clicks become Enter and Escape, pushes of the
// pointer away from the middle of the screen become arrow keys.
#include "input/input.h"

#include "platform/platform.h"

namespace {

constexpr int HOME_ROW = 12, HOME_COL = 40;
// The neutral zone around the home cell, both ends included.
constexpr int ZONE_TOP = 11, ZONE_BOTTOM = 13, ZONE_LEFT = 37, ZONE_RIGHT = 43;

bool mouse_keys() { return (kit::_mouse.level & 1) != 0; }

// The arrow the pointer's cell stands for, 0 while it is inside the zone.
// Rows are tested first, so a diagonal push gives Up or Down.
uint16_t push_code() {
    int bstat = 0, row = 0, col = 0;
    kit::msstatus(&bstat, &row, &col);
    if (row < ZONE_TOP) return kit::KEY_UP;
    if (row > ZONE_BOTTOM) return kit::KEY_DOWN;
    if (col < ZONE_LEFT) return kit::KEY_LEFT;
    if (col > ZONE_RIGHT) return kit::KEY_RIGHT;
    return 0;
}

// One pass over the sources in their fixed order; 0 when none of them has anything.
uint16_t poll_once() {
    if (kit::kbhit()) return static_cast<uint16_t>(kit::bioskey(0));
    if (kit::released(0)) return kit::KEY_ENTER;
    if (kit::released(1)) return kit::KEY_ESC;
    return push_code();
}

}  // namespace

uint16_t getxch() {
    if (!mouse_keys() || kit::kbhit()) return static_cast<uint16_t>(kit::bioskey(0));

    // Clicks and moves made before this call must not count.
    kit::msgotoxy(HOME_ROW, HOME_COL);
    kit::msbclear();
    for (;;) {
        if (uint16_t code = poll_once()) return code;
        // Sleep until a key, a mouse report or a resize arrives rather than spinning.
        kit::waitevent(kit::WAIT_FOREVER);
    }
}
