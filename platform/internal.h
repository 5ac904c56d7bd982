// Hooks the platform core's modules share among themselves and with backends: state resets
// (a test backend starts every case afresh), the single cell-writing primitive, and the ways
// input reaches each module.
#pragma once

#include <cstdint>

#include "platform/backend.h"
#include "platform/platform.h"

namespace kit::detail {

// Back to the state of a freshly started program.
void screen_reset();
void window_reset();
void keyboard_reset();
void mouse_reset();
void signals_reset();

// Every cell write of the kit goes through here, so the monochrome mapping is never missed.
void put_cell(int row, int col, int attr, int ch);
// Stores a cell exactly as given: for putting back cells that were already on the screen.
void put_raw(int row, int col, cell_t cell);

void key_arrived(uint16_t code);
void mouse_arrived(mouse_kind kind, int button, int row, int col);
void mouse_let_go(int button);   // up again, no release counted

// The signal flag as the handlers leave it: 0 when no signal came.
int signal_number();
void set_signal(int signo);

}  // namespace kit::detail
