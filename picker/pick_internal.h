// The pick list's state and the operations that its key loop and its pointer loop share.
#pragma once

#include <cstdint>

namespace kit {

// One list on the screen. Indices are int rather than 16 bits: a directory may hold far
// more entries than 32767.
struct _pick_t {
    const char* const* strs;   // the table shown, null-terminated; each byte is one glyph
    // A list too long to be made into a table (the file list) leaves strs null and gives its
    // entries one at a time: entry i's glyphs, made as it is drawn and valid until the next
    // call, and its first glyph for the letter search.
    const char* (*cells)(int i);
    int (*initial)(int i);
    int count;                 // entries (before the null pointer of a table)
    int last;                  // count - 1
    int cur;                   // the entry under the bar
    int top;                   // first entry on the page
    int bottom;                // last entry on the page
    int width;                 // column width: the longest entry as shown
    int cols;                  // columns of entries
    int iwidth;                // inner width of the window
    int irows;                 // inner height: rows of entries
    int spare;                 // iwidth - cols * width
    int gap;                   // blank columns before each column
    int margin;                // further blank columns at the left
    int page;                  // entries per page: cols * irows
    int nattr;                 // entries without the bar
    int sattr;                 // the bar
    int arrows;                // 1 when the scroll arrows are on the border
};

}  // namespace kit

namespace picker {

using kit::_pick_t;

// A name's letters compare without case, ASCII ones only, as DOS compared them.
inline int upcase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// A list window: its outer rectangle (ecol -1 sizes it to the widest entry), its border
// style, and the attributes of the border, the entries and the bar.
struct box_t {
    int srow, scol, erow, ecol;
    int btype;
    int battr, wattr, sattr;
};

int rowfirst(const _pick_t& p, int i);
int rowlast(const _pick_t& p, int i);
int pagetop(const _pick_t& p, int i);
int pagebottom(const _pick_t& p, int t);

void hidemouse();
void showmouse();

void drawitem(const _pick_t& p, bool bar);
void drawrow(const _pick_t& p, int r, bool bar);
void drawpage(const _pick_t& p);

// Modes: 0 leaves the bar alone; 2 moves it with the page and draws it in the new row;
// 3 moves it with the page but leaves it undrawn (the mouse arrows).
void scrollback(_pick_t& p, int mode);
void scrollfwd(_pick_t& p, int mode);
void pageup(_pick_t& p);
void pagedown(_pick_t& p);

// Entries given one at a time: how many, the cells of the widest as shown, and the two
// functions of _pick_t that give them.
struct source_t {
    int count;
    int width;
    const char* (*cells)(int i);
    int (*initial)(int i);
};

// Opens the list's window, lays out the columns and draws the first page with the bar on
// entry `start`; false with the reason in _winfo.error when there is no list to show.
bool openlist(_pick_t& p, const box_t& box, const char* const* strs, void (*onopen)(),
              int start = 0);
bool openlist(_pick_t& p, const box_t& box, const source_t& src, void (*onopen)(),
              int start = 0);
// Acts on one key code. True when the key ended the list (window closed), with its result.
bool pickkey(_pick_t& p, uint16_t code, int* result);
// Runs an open list to its end: the chosen index, or -1.
int runlist(_pick_t& p);
// Entry i's glyphs, from the table or from the source.
inline const char* entry_cells(const _pick_t& p, int i) { return p.strs ? p.strs[i] : p.cells(i); }

// The column layout for a window of p.iwidth x p.irows and entries p.width wide.
void layout(_pick_t& p);

// Puts the scroll arrows on the right border when the mouse is in use; sets p.arrows.
void drawarrows(_pick_t& p, const box_t& box);
// The entry under a screen cell, -1 for none, -2 the up arrow, -3 the down arrow.
int mousehit(const _pick_t& p, int row, int col);
// Follows the pointer until a key waits (0), the right button is let go (Escape) or the left
// one over an entry (Enter, with cur set to it). Scrolls while the left button holds an arrow.
uint16_t mousepoll(_pick_t& p);

}  // namespace picker
