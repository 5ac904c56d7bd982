// The terminal backend's drawing: the PC screen put on the terminal with ncursesw, cell by
// changed cell, in the terminal's colours and glyphs, and the note shown while the terminal
// is too small.
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/glyph_forms.h"
#include "platform/signals.h"
#include "platform/term_internal.h"

// Last: term.h's capability macros (bell, lines, columns ...) would rename ordinary names.
#include <curses.h>

namespace kit {

namespace {

constexpr int CELLS = SCREEN_ROWS * SCREEN_COLS;

enum class palette { mono, eight, sixteen };

// How one glyph goes to the terminal: a character of its locale, or one of its line-drawing
// set (the letter that names it, drawn with the alternate character set).
struct form_t {
    wchar_t ch;
    bool line_drawing;
};

struct draw_t {
    palette colours = palette::mono;
    // The last frame handed over, for redrawing after a resize.
    std::array<cell_t, CELLS> frame{};
    cursor_t cur{0, 0, true, 6, 7};
    pointer_t ptr{0, 0, false, 0xFFFF, 0};
    // What the terminal shows now, pointer included; invalid after a resize or the notice.
    std::array<cell_t, CELLS> shown{};
    bool shown_valid = false;
    bool notice = false;
    std::array<form_t, 256> forms{};
};

draw_t D;

// PC colour numbers to ANSI ones: blue and red, cyan and brown swap places.
constexpr short ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

short ansi(int pc) { return static_cast<short>(ANSI_OF_PC[pc & 7] + (pc & 8)); }

// One pair per colour combination, made the first time it is drawn.
short pair_for(short fg, short bg, int fg_count) {
    const int index = 1 + fg + fg_count * bg;
    if (index >= COLOR_PAIRS) return -1;
    static std::array<bool, 1 + 16 * 8> made{};
    if (!made[index]) {
        init_pair(static_cast<short>(index), fg, bg);
        made[index] = true;
    }
    return static_cast<short>(index);
}

struct style_t {
    attr_t attrs;
    short pair;
    bool blank;   // the glyph cannot be shown in these colours; a blank looks the same
};

style_t style_of(uint8_t attr) {
    const int fg = attr & 15, bg = (attr >> 4) & 7;
    style_t s{(attr & 0x80) ? A_BLINK : A_NORMAL, 0, false};
    if (D.colours == palette::mono) {
        if (bg) s.attrs |= A_REVERSE;
        if (fg & 8) s.attrs |= A_BOLD;
        return s;
    }
    short pair = -1;
    if (D.colours == palette::sixteen) {
        pair = pair_for(ansi(fg), ansi(bg), 16);
    } else {
        if (fg & 8) s.attrs |= A_BOLD;
        pair = pair_for(ansi(fg & 7), ansi(bg), 8);
        // An 8-colour terminal has one pair too few, the last: grey on grey. Plain, its
        // glyph cannot be seen and a blank looks the same; bright, it is drawn in black.
        if (pair < 0) {
            pair = pair_for(0, ansi(bg), 8);
            s.blank = !(fg & 8);
        }
    }
    s.pair = pair < 0 ? 0 : pair;
    return s;
}

void put_cell(int row, int col, cell_t c) {
    const style_t s = style_of(cell_attr(c));
    const form_t& f = D.forms[cell_glyph(c)];
    wchar_t text[2] = {s.blank ? L' ' : f.ch, L'\0'};
    const attr_t attrs = s.attrs | (f.line_drawing && !s.blank ? A_ALTCHARSET : A_NORMAL);
    cchar_t cc;
    setcchar(&cc, text, attrs, s.pair, nullptr);
    mvadd_wch(row, col, &cc);
}

// Whether the locale's character set holds the character (every one in a UTF-8 locale).
bool encodable(wchar_t ch) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, ch, &state) != static_cast<size_t>(-1);
}

// Whether terminfo's acsc gives the terminal a form for this line-drawing letter: acsc is
// pairs of a VT100 letter and the terminal's own character for it.
bool has_line_drawing(char letter) {
    const char* acsc = tigetstr("acsc");
    if (acsc == nullptr || acsc == reinterpret_cast<char*>(-1)) return false;
    for (const char* p = acsc; p[0] && p[1]; p += 2)
        if (p[0] == letter) return true;
    return false;
}

// Each glyph as its Unicode character where the locale can write it; otherwise by the
// terminal's line-drawing set where it has the form, else as the nearest ASCII.
form_t form_of(uint8_t glyph) {
    const wchar_t unicode = glyph == 0 ? L' ' : static_cast<wchar_t>(cp437_to_unicode(glyph));
    if (encodable(unicode)) return {unicode, false};
    const glyph_form_t g = glyph_form(glyph);
    if (g.acs && has_line_drawing(g.acs)) return {static_cast<wchar_t>(g.acs), true};
    return {static_cast<wchar_t>(g.ascii), false};
}

}  // namespace

namespace detail {
uint8_t draw_stand_in(uint8_t glyph) {
    const form_t& f = D.forms[glyph];
    return !f.line_drawing && f.ch > L' ' && f.ch < 0x7F ? static_cast<uint8_t>(f.ch) : glyph;
}
}  // namespace detail

namespace {

bool too_small() { return LINES < SCREEN_ROWS || COLS < SCREEN_COLS; }

void show_notice() {
    if (!D.notice) {
        erase();
        D.notice = true;
        D.shown_valid = false;
    }
    const std::string size = "The terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) + ".";
    move(0, 0);
    clrtoeol();
    mvaddstr(0, 0, size.c_str());
    mvaddstr(1, 0, "Please enlarge it to at least 80x25.");
    mvaddstr(2, 0, "Or press Escape to leave.");
    curs_set(0);
    move(std::min(3, LINES - 1), 0);
    wnoutrefresh(stdscr);
    doupdate();
}

// The cell as the terminal should show it, with the software pointer laid over it.
cell_t visible_cell(int i) {
    cell_t c = D.frame[i];
    if (D.ptr.shown && i == D.ptr.row * SCREEN_COLS + D.ptr.col)
        c = static_cast<cell_t>((c & D.ptr.smask) ^ D.ptr.cmask);
    return c;
}

void place_cursor() {
    const bool inside = D.cur.row >= 0 && D.cur.row < SCREEN_ROWS && D.cur.col >= 0 &&
                        D.cur.col < SCREEN_COLS;
    curs_set(D.cur.visible && inside ? 1 : 0);
    if (inside) move(D.cur.row, D.cur.col);
}

void draw() {
    if (too_small()) return show_notice();
    if (D.notice) {
        erase();
        D.notice = false;
    }
    for (int i = 0; i < CELLS; ++i) {
        const cell_t c = visible_cell(i);
        if (D.shown_valid && D.shown[i] == c) continue;
        put_cell(i / SCREEN_COLS, i % SCREEN_COLS, c);
        D.shown[i] = c;
    }
    D.shown_valid = true;
    place_cursor();
    wnoutrefresh(stdscr);
    doupdate();
}

// NO_COLOR set (and not empty) asks every program for no colours: the monochrome mapping,
// as on a terminal without them.
bool colours_refused() {
    const char* no_color = std::getenv("NO_COLOR");
    return no_color && *no_color;
}

void choose_palette() {
    D.colours = palette::mono;
    if (colours_refused() || !has_colors() || start_color() != OK || COLORS < 8) return;
    D.colours = COLORS >= 16 && COLOR_PAIRS > 16 * 8 ? palette::sixteen : palette::eight;
    // What lies beyond the 80x25 cells, and the note about the size, keep the terminal's own
    // colours; every cell of the screen names its colours itself.
    use_default_colors();
}

}  // namespace

namespace detail {

void draw_open() {
    choose_palette();
    for (int g = 0; g < 256; ++g) D.forms[g] = form_of(static_cast<uint8_t>(g));
    D.shown_valid = false;
    D.notice = false;
    erase();
}

bool draw_has_colors() { return D.colours != palette::mono; }

bool draw_notice_shown() { return D.notice; }

void draw_present(const cell_t* cells, const cursor_t& cur, const pointer_t& ptr) {
    if (!tty.open) return;
    std::copy(cells, cells + CELLS, D.frame.begin());
    D.cur = cur;
    D.ptr = ptr;
    // Long work shows its progress without waiting; a resize is taken in here as well.
    if (detail::drain_signals()) draw_resized();
    else draw();
}

void draw_resized() {
    winsize ws{};
    if (ioctl(tty.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    erase();
    D.shown_valid = false;
    D.notice = false;
    clearok(curscr, TRUE);
    draw();
    detail::sink_resize();
}

void draw_close() {
    if (D.cur.row >= 0 && D.cur.row < LINES && D.cur.col >= 0 && D.cur.col < COLS)
        move(D.cur.row, D.cur.col);
    wnoutrefresh(stdscr);
    doupdate();   // also empties curses' output buffer before the bytes written after it
}

}  // namespace detail

}  // namespace kit
