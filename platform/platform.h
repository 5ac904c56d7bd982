// The PC text screen, its window kit, keyboard, emulated mouse driver and tick clock:
// the one interface every other part of Sealix draws and reads through.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace kit {

// ---------------------------------------------------------------- screen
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
cell_t screen_cell(int row, int col);              // what video memory holds (0 outside)
const cell_t* screen_cells();                      // SCREEN_ROWS*SCREEN_COLS, row-major

struct cursor_t {
    int row, col;
    bool visible;
    int start, end;   // shape in scan lines
};
cursor_t cursor();

// Hands the screen, the cursor and the mouse pointer to the display now.
// Every wait does this by itself; long work between waits calls it to show progress.
void flush();

// ---------------------------------------------------------------- windows
using WINDOW = int;   // handle; 0 never names a window

enum : uint16_t {
    W_NOERROR = 0, W_ESCPRESS = 1, W_ALLOCERR = 2, W_NOTFOUND = 3, W_NOACTIVE = 4,
    W_INVCOORD = 5, W_STRLONG = 8, W_INVBTYPE = 9, W_NOBORDER = 10, W_NOHIDDEN = 11,
    W_NOTHIDD = 12, W_BADDIR = 23, W_NOMATCH = 24,
};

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

struct _winfo_t {
    uint16_t error;     // W_*: set by every window operation
    WINDOW active;      // 0 when no window is open
    int total;          // windows open (hidden ones included)
};
extern _winfo_t _winfo;

WINDOW wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr);
int wclose();
int whide();
int wunhide(WINDOW w);   // 0: the most recently hidden
int wtitle(const char* text, int tpos, int tattr);
int wcenters(int wrow, int attr, const char* text);
int wmessage(const char* text, int border, int leftofs, int attr);
int wprints(int wrow, int wcol, int attr, const char* text);
int wprintc(int wrow, int wcol, int attr, int ch);
int wputc(int ch);
int wgotoxy(int wrow, int wcol);
int whline(int wrow, int wcol, int count, int btype, int attr);
int wscroll(int count, int direction);   // direction 0 down, 1 up
// The kit's error window near the cursor; waits for a key (or a click when the mouse is in use).
void wperror(const char* message);

// The active window's outer rectangle and border, for code that draws on or hit-tests it.
struct wview_t {
    int srow, scol, erow, ecol;
    int border;   // 1 with a border, 0 for style 5
    int battr;    // the border's attribute
};
bool wactive_view(wview_t* out);    // false when no window is active

const wrec_t* wactive();            // the active window, or null
std::vector<WINDOW> wstack();       // open windows, bottom to top
std::vector<WINDOW> whidden();      // hidden windows, most recently hidden first
extern const uint8_t border_glyphs[6][13];

// ---------------------------------------------------------------- keyboard
// Key codes as the BIOS reports them: scan code high, character low.
enum : uint16_t {
    KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B, KEY_BKSP = 0x0E08, KEY_TAB = 0x0F09,
    KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_LEFT = 0x4B00, KEY_RIGHT = 0x4D00,
    KEY_HOME = 0x4700, KEY_END = 0x4F00, KEY_PGUP = 0x4900, KEY_PGDN = 0x5100,
    KEY_INS = 0x5200, KEY_DEL = 0x5300,
    // A character typed that code page 437 has no byte for (or a byte that is no UTF-8):
    // no PC key gives it, and it carries no character, so a reader of characters can tell
    // the user that the key was not taken.
    KEY_NOGLYPH = 0xFE00,
};
int kbhit();                      // non-zero when a key waits; the key stays
unsigned bioskey(int cmd);        // 0: wait for a key and remove it; 1: peek, 0 when none
void kbclear();                   // empty the keyboard buffer

// ---------------------------------------------------------------- waiting
constexpr long WAIT_FOREVER = -1;
// Blocks until a key, a mouse report, a resize or a signal arrives, or `ticks` ticks pass.
// Everything that arrived is taken in before it returns. On a signal it does not return:
// the terminal is restored and the process ends.
void waitevent(long ticks);
void pump();                      // takes in what has arrived, without waiting

// ---------------------------------------------------------------- mouse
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

struct pointer_t {
    int row, col;
    bool shown;        // hide counter at 0
    uint16_t smask, cmask;
};
pointer_t pointer();

// ---------------------------------------------------------------- signals and life
// Set by SIGINT, SIGTERM and SIGHUP; long work checks it between blocks.
bool interrupted();
int interrupt_signal();
// Restores the terminal (when one is open) and ends the process with 128 + the signal.
[[noreturn]] void die_interrupted();
// Rings the terminal's bell.
void bell();
// Ends the program: restores the terminal, leaving its last screen, and exits with status.
// Both leave through the backend: a test backend may turn them into exceptions. After a
// signal the terminal's cursor goes below the 25 rows, or the screen is cleared when the
// terminal has no row there, so that the shell writes over nothing.
[[noreturn]] void exit_(int status);
// At the end of the program the screen's rows from `first` down are the terminal's again:
// cleared in its own default colours rather than left in the program's, so that the shell
// goes on below what the program leaves as it does after any other program.
void release_rows(int first);
int released_rows();   // the first row given back, -1 when none is

}  // namespace kit
