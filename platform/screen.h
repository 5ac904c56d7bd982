// The PC text screen: 80x25 cells of glyph and attribute, the adapter record, the hardware
// cursor, and handing the screen to the display.
#pragma once

#include <cstdint>

namespace kit {

// 80x25 cells like PC video memory: glyph (code page 437) in the low byte,
// attribute in the high byte.
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
using cell_t = uint16_t;
constexpr cell_t make_cell(int ch, int attr) {
    return static_cast<cell_t>((ch & 0xFF) | ((attr & 0xFF) << 8));
}
constexpr uint8_t cell_glyph(cell_t c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t cell_attr(cell_t c) { return static_cast<uint8_t>(c >> 8); }

// Display adapter codes as the video detection reports them.
enum : uint8_t {
    ADP_NONE = 0, ADP_MDA = 1, ADP_EGAMONO = 2, ADP_MCGAMONO = 3, ADP_VGAMONO = 4,
    ADP_HGC = 5, ADP_HGCPLUS = 6, ADP_INCOLOR = 7, ADP_CGA = 8, ADP_EGA = 9,
    ADP_MCGA = 10, ADP_VGA = 11,
};

struct _vinfo_t {
    uint8_t adapter;   // ADP_*: VGA colour on a colour terminal, MDA without colours
    uint8_t cgasnow;   // wait for retrace before page redraws (a CGA only)
    uint8_t usebios;   // draw through the BIOS (never set here; kept for the flag's readers)
    uint8_t mono;      // attributes go through mono_attr() before they are stored
    uint8_t rows;      // 25
    uint8_t cols;      // 80
    uint8_t cwidth;    // character cell size in mouse units: 8
    uint8_t cheight;   // 8
};
extern _vinfo_t _vinfo;

void videoinit();
// A copy of the whole screen (rows x cols cells plus one spare), or null when memory is short.
// The caller owns it: release with delete[].
cell_t* ssave();
void printc(int row, int col, int attr, int ch);   // one cell anywhere on the screen
void clrscr();                                     // blanks in 07h, cursor to 0,0
void gotoxy_(int row, int col);                    // the hardware cursor
void hidecur();
void showcur();
// Writes at the hardware cursor, keeping the attribute of the cell it lands on;
// 7 rings the bell, 8 moves back one cell, 10 and 13 move the cursor as a console does.
void _stdoutch(int ch);

uint8_t mono_attr(uint8_t attr);                   // the monochrome mapping
// The character the display shows for the glyph: itself, or the stand-in it is drawn as where
// the terminal lacks it (é as e under an ASCII locale), so that what is seen can be typed.
uint8_t shown_glyph(uint8_t glyph);

// The hardware cursor as the display shows it.
struct cursor_t {
    int row, col;
    bool visible;
    int start, end;   // shape in scan lines
};

// Hands the screen, the cursor and the mouse pointer to the display now.
// Every wait does this by itself; long work between waits calls it to show progress.
void flush();

}  // namespace kit
