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

// Whether the button's release counter moved since it was last read (the read sets it back
// to 0): a click of that button has ended.
bool released(int button);

// The software pointer as the display draws it.
struct pointer_t {
    int row, col;
    bool shown;        // hide counter at 0
    uint16_t smask, cmask;
};

}  // namespace kit
