// What only tests and the platform itself look at: the window records, the stacks of open
// and hidden windows, the screen's cells, the cursor and the pointer as they stand.
#pragma once

#include <vector>

#include "platform/mouse.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace kit {

struct wrec_t {
    WINDOW handle;
    int srow, scol, erow, ecol;   // outer rectangle on the screen
    int btype;                    // 0..5
    int border;                   // 1 with a border, 0 for style 5
    int battr, wattr;             // border and interior attributes
    int attr;                     // current text attribute (wattr at open)
    int row, col;                 // window cursor, window coordinates
    std::vector<cell_t> under;    // the screen beneath, while shown
    std::vector<cell_t> saved;    // the window's own cells, while hidden
};

const wrec_t* wactive();            // the active window, or null
std::vector<WINDOW> wstack();       // open windows, bottom to top
std::vector<WINDOW> whidden();      // hidden windows, most recently hidden first

cell_t screen_cell(int row, int col);   // what video memory holds (0 outside)
const cell_t* screen_cells();           // SCREEN_ROWS*SCREEN_COLS, row-major
cursor_t cursor();
pointer_t pointer();

}  // namespace kit
