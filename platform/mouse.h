// The mouse driver as the PC had it: pointer cell, bounds, button counters, support level
// and the text pointer's masks.
#pragma once

#include <cstdint>

namespace kit {

struct _mouse_t {
    uint16_t level;   // support level: bit 0 keys from the mouse, bit 1 pick-list pointer
};
extern _mouse_t _mouse;

int msinit();                                   // non-zero with a mouse; level becomes 1
void mssupport(int level);                      // clamped to 0..3; ignored without a mouse
void msgotoxy(int row, int col);
void mshbounds(int left, int right);
void msvbounds(int top, int bottom);
void msstatus(int* bstat, int* row, int* col);  // bstat: bit 0 left, bit 1 right held
void msbclear();                                // press and release counters of both buttons to 0
void msbreles(int button, int* bstat, int* count, int* row, int* col);
void msbpress(int button, int* bstat, int* count, int* row, int* col);
void mshidecur();
void msshowcur();
void mscursor(unsigned type, unsigned smask, unsigned cmask);

// Where the terminal reported the mouse, before the bounds held the pointer: a click beyond
// the bounds is thus told apart from one on their edge. `inside` says whether the cell lay
// within the bounds then. A place the program gave (msgotoxy) counts as inside.
struct msplace_t {
    int row, col;
    bool inside;
};
msplace_t msrawpos();               // the pointer's last report
msplace_t msrawpress(int button);   // the button's last counted press
msplace_t msrawreles(int button);   // the button's last counted release
// Wheel notches since the last call, towards the user positive (the list moves on), away
// from the user negative; the place of the last notch in *at. The count is then reset.
int mswheel(msplace_t* at);
// The double-click rule, off (0) after msinit: a release that comes within `ticks` of the
// same button's previous release, at most a cell away from it, is the second half of a double
// click and is not counted, so a click that already acted does not act again on whatever its
// screen opened.
void msdblclick(unsigned ticks);

// Whether a click of the button has ended since its release counter was last read (the read
// sets it back to 0). A release beyond the pointer's bounds is no click: held at their edge,
// it would land on whatever lies there.
bool released(int button);

// The software pointer as the display draws it.
struct pointer_t {
    int row, col;
    bool shown;        // hide counter at 0
    uint16_t smask, cmask;
};

}  // namespace kit
