// The window kit: a stack of bordered windows over the screen, hidden windows, the text
// operations on the active window, and the kit's error window.
#pragma once

#include <cstdint>

namespace kit {

using WINDOW = int;   // handle; 0 never names a window

enum : uint16_t {
    W_NOERROR = 0, W_ESCPRESS = 1, W_ALLOCERR = 2, W_NOTFOUND = 3, W_NOACTIVE = 4,
    W_INVCOORD = 5, W_STRLONG = 8, W_INVBTYPE = 9, W_NOBORDER = 10, W_NOHIDDEN = 11,
    W_NOTHIDD = 12, W_BADDIR = 23, W_NOMATCH = 24,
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

// The glyphs of the six border styles: top left, top, top right, left, right, bottom left,
// bottom, bottom right, cross, left tee, right tee, top tee, bottom tee.
extern const uint8_t border_glyphs[6][13];

}  // namespace kit
