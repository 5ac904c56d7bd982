// The 80x25 screen of glyph/attribute cells, the hardware cursor, and the adapter record.
#include <algorithm>
#include <array>
#include <new>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/platform.h"

namespace kit {

// Every write lands in one in-memory 80x25 array, and the display side reads that array and the
// cursor record back through screen_cells() and cursor(). Ordinary drawing goes through
// put_cell(), which applies the monochrome mapping as it stores. videoinit() asks the backend
// about colours, so it has to run once the backend is in place and before anything is drawn.
_vinfo_t _vinfo = {ADP_NONE, 0, 0, 0, SCREEN_ROWS, SCREEN_COLS, 8, 8};

namespace {

constexpr int DEFAULT_START = 6, DEFAULT_END = 7;   // the underline cursor of a colour mode

using screen_t = std::array<cell_t, SCREEN_ROWS * SCREEN_COLS>;

screen_t blank_screen() {
    screen_t s;
    s.fill(make_cell(' ', 0x07));
    return s;
}

screen_t cells = blank_screen();
// -1 means no rows were given back; the terminal's shutdown then clears nothing on a normal exit.
int first_released = -1;

struct {
    int row = 0, col = 0;
    bool visible = true;
    int start = DEFAULT_START, end = DEFAULT_END;
    bool remembered = false;
    int saved_start = DEFAULT_START, saved_end = DEFAULT_END;
} cur;

bool on_screen(int row, int col) {
    return row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS;
}

}  // namespace

namespace detail {

void screen_reset() {
    cells = blank_screen();
    cur = {};
    first_released = -1;
    _vinfo = {ADP_NONE, 0, 0, 0, SCREEN_ROWS, SCREEN_COLS, 8, 8};
}

// Stores the cell exactly as given, without the monochrome mapping; a position off the screen is
// dropped.
void put_raw(int row, int col, cell_t cell) {
    if (on_screen(row, col)) cells[row * SCREEN_COLS + col] = cell;
}

void put_cell(int row, int col, int attr, int ch) {
    uint8_t a = static_cast<uint8_t>(attr);
    put_raw(row, col, make_cell(ch, _vinfo.mono ? mono_attr(a) : a));
}

}  // namespace detail

uint8_t mono_attr(uint8_t attr) {
    const int blink = attr & 0x80;
    const int bg = (attr >> 4) & 0x07;
    // Backgrounds 2, 3, 6 and 7 become reverse video, the others black, and blink survives: 30h
    // gives 70h, 1Fh gives 0Fh, 9Eh gives 8Fh. Foreground 8 counts as normal, not bright.
    if (bg == 2 || bg == 3 || bg == 6 || bg == 7) return static_cast<uint8_t>(0x70 | blink);
    const int fg = attr & 0x0F;
    return static_cast<uint8_t>((fg >= 9 ? 0x0F : 0x07) | blink);
}

void videoinit() {
    // The terminal backend answers no under NO_COLOR, as a terminal without colours does.
    const bool colour = detail::backend().has_colors();
    _vinfo.adapter = colour ? ADP_VGA : ADP_MDA;
    _vinfo.mono = colour ? 0 : 1;
    _vinfo.cgasnow = 0;
    _vinfo.usebios = 0;
    _vinfo.rows = SCREEN_ROWS;
    _vinfo.cols = SCREEN_COLS;
    _vinfo.cwidth = 8;
    _vinfo.cheight = 8;
}

cell_t* ssave() {
    if (detail::backend().alloc_fails(detail::ALLOC_SCREEN_COPY)) return nullptr;
    cell_t* copy = new (std::nothrow) cell_t[cells.size() + 1];
    if (!copy) return nullptr;
    std::copy(cells.begin(), cells.end(), copy);
    copy[cells.size()] = 0;
    return copy;
}

uint8_t shown_glyph(uint8_t glyph) {
    const auto stand_in = detail::backend().stand_in;
    return stand_in ? stand_in(glyph) : glyph;
}

void printc(int row, int col, int attr, int ch) { detail::put_cell(row, col, attr, ch); }

void clrscr() {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) detail::put_cell(r, c, 0x07, ' ');
    gotoxy_(0, 0);
}

void gotoxy_(int row, int col) {
    // Ignoring a bad position keeps the cursor on a real cell, which _stdoutch() relies on when it
    // indexes the array unchecked.
    if (!on_screen(row, col)) return;
    cur.row = row;
    cur.col = col;
}

void hidecur() {
    // Hiding does not nest: one showcur() undoes any number of hidecur() calls.
    if (!cur.visible) return;
    cur.saved_start = cur.start;
    cur.saved_end = cur.end;
    cur.remembered = true;
    cur.visible = false;
}

void showcur() {
    if (cur.visible) return;
    cur.start = cur.remembered ? cur.saved_start : DEFAULT_START;
    cur.end = cur.remembered ? cur.saved_end : DEFAULT_END;
    cur.visible = true;
}

// A console writes over the glyph only; the colours are whatever the cell already had.
void _stdoutch(int ch) {
    switch (ch & 0xFF) {
    case 7: bell(); return;
    case 8: if (cur.col > 0) --cur.col; return;
    // Moves down without touching the column; on the bottom row nothing scrolls.
    case 10: if (cur.row < SCREEN_ROWS - 1) ++cur.row; return;
    case 13: cur.col = 0; return;
    default: break;
    }
    cell_t& c = cells[cur.row * SCREEN_COLS + cur.col];
    c = make_cell(ch, cell_attr(c));
    // After column 79 the cursor wraps to the next row. In the bottom right corner it stays put,
    // so further characters overwrite that cell.
    if (cur.col < SCREEN_COLS - 1) {
        ++cur.col;
    } else if (cur.row < SCREEN_ROWS - 1) {
        cur.col = 0;
        ++cur.row;
    }
}

cell_t screen_cell(int row, int col) {
    return on_screen(row, col) ? cells[row * SCREEN_COLS + col] : 0;
}

const cell_t* screen_cells() { return cells.data(); }

// 0 gives back the whole screen and 25 none of its rows. A negative value becomes 0, so only
// screen_reset() brings back -1.
void release_rows(int first) { first_released = std::clamp(first, 0, SCREEN_ROWS); }

int released_rows() { return first_released; }

cursor_t cursor() { return {cur.row, cur.col, cur.visible, cur.start, cur.end}; }

}  // namespace kit
