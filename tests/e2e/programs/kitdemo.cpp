// A small program on the real terminal: draws windows, glyphs and colours, and shows on its
// status rows every key code and mouse button event it receives. F2 gives the pointer the pick
// list's shape; F10 ends it.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/term.h"

namespace {

using namespace kit;

constexpr int KEYS_ROW = 20, MOUSE_ROW = 21, POINTER_ROW = 22, STATUS_ROW = 23;
constexpr unsigned KEY_F2 = 0x3C00, KEY_F10 = 0x4400;

std::string keys_seen;   // the codes so far, newest last, as "1E61 0E08 ..."

void show_row(int row, const std::string& text) {
    std::string line = text.size() > SCREEN_COLS ? text.substr(text.size() - SCREEN_COLS) : text;
    line.resize(SCREEN_COLS, ' ');
    for (int col = 0; col < SCREEN_COLS; ++col) printc(row, col, 0x07, line[col]);
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// Windows in two border styles, the 16 colours on black, the 8 backgrounds, blink, and
// a row of glyphs that only code page 437 has.
void draw_screen() {
    wopen(0, 0, 4, 39, 1, 0x1F, 0x1E);
    wtitle("[ kitdemo ]", 2, 0x1F);
    wprints(0, 1, 0x1E, "double border, yellow on blue");
    wopen(0, 40, 4, 79, 0, 0x4F, 0x4E);
    wprints(1, 1, 0x4E, "single border, yellow on red");
    for (int c = 0; c < 16; ++c) printc(6, c, c, 'X');
    for (int b = 0; b < 8; ++b) printc(7, b, b << 4 | 0x0F, 'O');
    printc(7, 10, 0x8C, 'B');
    const unsigned char glyphs[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xDA, 0xC4, 0xBF, 0xB3,
                                    0xC0, 0xD9, 0x18, 0x19, 0x1A, 0x1B, 0xB0, 0xB1, 0xB2, 0xDB,
                                    0x01, 0x7F, 0x82, 0x9C};
    int col = 0;
    for (unsigned char g : glyphs) printc(8, col++, 0x07, g);
}

void report_key(unsigned code) {
    keys_seen += (keys_seen.empty() ? "" : " ") + hex4(code);
    show_row(KEYS_ROW, "keys " + keys_seen);
}

// Presses and releases so far, and where the last release was.
struct button_log {
    int presses = 0, releases = 0, row = -1, col = -1;
};
button_log buttons[2];

std::string take_button(int button, const char* name) {
    button_log& b = buttons[button];
    int state = 0, count = 0, row = 0, col = 0;
    msbpress(button, &state, &count, &row, &col);
    b.presses += count;
    msbreles(button, &state, &count, &row, &col);
    if (count) b.releases += count, b.row = row, b.col = col;
    return std::string(name) + " " + std::to_string(b.presses) + "/" + std::to_string(b.releases) +
           " at " + std::to_string(b.row) + "," + std::to_string(b.col);
}

void report_mouse() {
    show_row(MOUSE_ROW, "mouse " + take_button(0, "left") + "  " + take_button(1, "right"));
    int state = 0, row = 0, col = 0;
    msstatus(&state, &row, &col);
    show_row(POINTER_ROW, "pointer " + std::to_string(row) + "," + std::to_string(col) +
                              " buttons " + std::to_string(state));
}

}  // namespace

int main() {
    std::string why;
    if (!term_open(&why)) {
        std::fprintf(stderr, "kitdemo: %s\n", why.c_str());
        return 1;
    }
    videoinit();
    clrscr();
    draw_screen();
    const bool mouse = msinit() != 0;
    if (mouse) msshowcur();
    show_row(STATUS_ROW, std::string("ready, mouse ") + (mouse ? "on" : "off"));
    show_row(KEYS_ROW, "keys");
    gotoxy_(18, 5);
    showcur();
    for (;;) {
        waitevent(WAIT_FOREVER);
        while (kbhit()) {
            const unsigned code = bioskey(0);
            report_key(code);
            if (code == KEY_F2 && mouse) mscursor(0, 0xFFFF, 0x7700);   // the character kept, the attribute XOR 77h
            if (code == KEY_F10) {
                show_row(STATUS_ROW, "bye");
                gotoxy_(19, 3);
                exit_(0);
            }
        }
        if (mouse) report_mouse();
    }
}
