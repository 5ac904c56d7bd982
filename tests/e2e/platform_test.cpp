// The terminal backend on a real emulator: kitdemo drawn cell by cell, keys and clicks read
// back from its status rows, resizes, and the terminal as it was once the program is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

constexpr int KEYS_ROW = 20, MOUSE_ROW = 21, POINTER_ROW = 22, STATUS_ROW = 23;

void expect_cell(e2e::term& t, int row, int col, char32_t ch, int fg, int bg) {
    const e2e::cell c = t.at(row, col);
    EXPECT_EQ(c.ch, ch) << row << "," << col;
    EXPECT_EQ(c.fg, fg) << row << "," << col;
    EXPECT_EQ(c.bg, bg) << row << "," << col;
}

void expect_same_modes(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    for (int i = 0; i < NCCS; ++i) EXPECT_EQ(a.c_cc[i], b.c_cc[i]) << "c_cc[" << i << "]";
}

// Modes a program may leave behind, each compared with a fresh terminal's.
void expect_terminal_restored(e2e::term& t) {
    EXPECT_EQ(t.mouse_mode(), 0);
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_FALSE(t.keypad_app());
    EXPECT_FALSE(t.cursor_keys_app());
    EXPECT_FALSE(t.alt_screen());
    const std::string out = t.output();
    for (const char* alt : {"\x1b[?1049h", "\x1b[?47h", "\x1b[?1047h"})
        EXPECT_EQ(out.find(alt), std::string::npos) << "alternate screen entered";
    expect_same_modes(t.termios_now(), t.termios_at_start());
}

void expect_drawn(e2e::term& t) {
    // The two windows: borders and title in white, text in yellow, on blue and on red.
    expect_cell(t, 0, 0, U'╔', 15, 1);
    expect_cell(t, 0, 39, U'╗', 15, 1);
    expect_cell(t, 4, 0, U'╚', 15, 1);
    expect_cell(t, 0, 40, U'┌', 15, 4);
    expect_cell(t, 4, 79, U'┘', 15, 4);
    EXPECT_NE(t.row_text(0).find("═[ kitdemo ]═"), std::string::npos);
    expect_cell(t, 1, 2, U'd', 14, 1);
    expect_cell(t, 2, 42, U's', 14, 4);
    // The sixteen foregrounds on black, the eight backgrounds, blink.
    for (int c = 0; c < 16; ++c) expect_cell(t, 6, c, U'X', c, 0);
    for (int b = 0; b < 8; ++b) expect_cell(t, 7, b, U'O', 15, b);
    expect_cell(t, 7, 10, U'B', 12, 0);
    EXPECT_TRUE(t.at(7, 10).blink);
    EXPECT_FALSE(t.at(7, 9).blink);
    EXPECT_EQ(t.row_text(8).rfind("╔═╗║╚╝┌─┐│└┘↑↓→←░▒▓█☺⌂é£", 0), 0u);
}

TEST(PlatformE2E, DrawsReadsKeysAndClicksSurvivesResizesAndRestores) {
    e2e::term t({e2e::helper("kitdemo")});
    ASSERT_TRUE(t.wait_text(STATUS_ROW, "ready, mouse on")) << t.row_text(STATUS_ROW);
    t.settle();
    expect_drawn(t);
    EXPECT_EQ(t.mouse_mode(), 3);   // any motion
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.cursor_row(), 18);
    EXPECT_EQ(t.cursor_col(), 5);
    // What is restored later is really changed while it runs.
    EXPECT_TRUE(t.keypad_app());
    EXPECT_TRUE(t.cursor_keys_app());
    EXPECT_EQ(t.termios_now().c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(t.termios_at_start().c_lflag & (ICANON | ECHO | ISIG), 0u);

    // A lone Escape stands for itself; the next keys come after it is seen.
    t.send("a");
    t.send("\xc3\xa9");   // é
    t.key_backspace();
    t.send("\x03");       // Ctrl+C is a key, not a signal
    t.key_up();
    t.key_f(1);
    t.key_escape();
    ASSERT_TRUE(t.wait_text(KEYS_ROW, "keys 1E61 0082 0E08 2E03 4800 3B00 011B"))
        << t.row_text(KEYS_ROW);
    t.send("\x11\x13");   // Ctrl+Q and Ctrl+S pass through, no flow control
    ASSERT_TRUE(t.wait_text(KEYS_ROW, "011B 1011 1F13")) << t.row_text(KEYS_ROW);

    t.click(5, 10, 0);
    t.click(6, 20, 1);
    ASSERT_TRUE(t.wait_text(MOUSE_ROW, "mouse left 1/1 at 5,10  right 1/1 at 6,20"))
        << t.row_text(MOUSE_ROW);
    ASSERT_TRUE(t.wait_text(POINTER_ROW, "pointer 6,20 buttons 0")) << t.row_text(POINTER_ROW);
    t.settle();
    expect_cell(t, 6, 20, U' ', 0, 7);   // the pointer: attribute 07h shown as 70h
    t.mouse_move(10, 60);
    ASSERT_TRUE(t.wait_text(POINTER_ROW, "pointer 10,60")) << t.row_text(POINTER_ROW);
    t.settle();
    expect_cell(t, 6, 20, U' ', 7, 0);
    expect_cell(t, 10, 60, U' ', 0, 7);

    t.resize(20, 60);
    ASSERT_TRUE(t.wait_text(0, "The terminal is 60x20.")) << t.row_text(0);
    EXPECT_TRUE(t.wait_text(1, "Please enlarge it to at least 80x25."));
    t.resize(25, 80);
    ASSERT_TRUE(t.wait_text(KEYS_ROW, "keys 1E61")) << t.row_text(KEYS_ROW);
    t.settle();
    expect_drawn(t);
    t.resize(30, 100);
    ASSERT_TRUE(t.wait_for([&] { return t.at(0, 0).ch == U'╔' && t.rows() == 30; }));
    t.settle();
    expect_drawn(t);
    EXPECT_EQ(t.row_text(0).substr(t.row_text(0).size() - 20), std::string(20, ' '));
    EXPECT_EQ(t.row_text(27), std::string(100, ' '));

    t.key_f(10);
    EXPECT_EQ(t.wait_exit(), 0);
    // The last screen stays, with the cursor where the program left it.
    EXPECT_TRUE(t.row_text(STATUS_ROW).rfind("bye", 0) == 0) << t.row_text(STATUS_ROW);
    expect_drawn(t);
    EXPECT_EQ(t.cursor_row(), 19);
    EXPECT_EQ(t.cursor_col(), 3);
    expect_terminal_restored(t);
}

// The software pointer is the cell under it through the driver's masks: first the driver's
// own (AND 77FFh, XOR 7700h: intensity and blink lost), then those the pick list sets (AND
// FFFFh, XOR 7700h: the character kept, the attribute XOR 77h, intensity and blink with it).
TEST(PlatformE2E, PointerShowsTheCellUnderItThroughItsMasks) {
    e2e::term t({e2e::helper("kitdemo")});
    ASSERT_TRUE(t.wait_text(STATUS_ROW, "ready, mouse on")) << t.row_text(STATUS_ROW);
    t.settle();
    struct seen {
        int row, col;
        char32_t ch;
        int fg, bg;
        bool blink;
    };
    const auto expect_pointer = [&](const seen& s) {
        t.mouse_move(s.row, s.col);
        ASSERT_TRUE(t.wait_text(POINTER_ROW, "pointer " + std::to_string(s.row) + "," + std::to_string(s.col)))
            << t.row_text(POINTER_ROW);
        t.settle();
        SCOPED_TRACE("pointer at " + std::to_string(s.row) + "," + std::to_string(s.col));
        expect_cell(t, s.row, s.col, s.ch, s.fg, s.bg);
        EXPECT_EQ(t.at(s.row, s.col).blink, s.blink);
    };
    // Yellow (0Eh) on row 6, blinking light red (8Ch) at 7,10.
    expect_pointer({6, 14, U'X', 1, 7, false});    // 0Eh becomes 71h
    expect_pointer({7, 10, U'B', 3, 7, false});    // 8Ch becomes 73h
    t.key_f(2);
    ASSERT_TRUE(t.wait_text(KEYS_ROW, "keys 3C00")) << t.row_text(KEYS_ROW);
    expect_pointer({6, 14, U'X', 9, 7, false});    // 0Eh becomes 79h
    expect_pointer({7, 10, U'B', 11, 7, true});    // 8Ch becomes FBh
    expect_cell(t, 6, 14, U'X', 14, 0);            // left as it was
    t.key_f(10);
    EXPECT_EQ(t.wait_exit(), 0);
}

struct look {
    int fg, bg;
    bool bold, reverse;
};

void expect_look(e2e::term& t, int row, int col, char32_t ch, look l) {
    const e2e::cell c = t.at(row, col);
    EXPECT_EQ(c.ch, ch) << row << "," << col;
    EXPECT_EQ(c.fg, l.fg) << row << "," << col;
    EXPECT_EQ(c.bg, l.bg) << row << "," << col;
    EXPECT_EQ(c.bold, l.bold) << row << "," << col;
    EXPECT_EQ(c.reverse, l.reverse) << row << "," << col;
}

// Intensity as bold on 8 colours; without colours every attribute has already become 07h
// plain, 0Fh bold or 70h reverse (blink kept).
TEST(PlatformE2E, FewerColoursAndNoColours) {
    {
        e2e::term t({e2e::helper("kitdemo")}, {25, 80, "", {"TERM=xterm"}});
        ASSERT_TRUE(t.wait_text(STATUS_ROW, "ready, mouse on")) << t.row_text(STATUS_ROW);
        t.settle();
        expect_look(t, 0, 0, U'╔', {7, 1, true, false});
        expect_look(t, 1, 2, U'd', {6, 1, true, false});
        for (int c = 0; c < 16; ++c) expect_look(t, 6, c, U'X', {c & 7, 0, c >= 8, false});
        for (int b = 0; b < 7; ++b) expect_look(t, 7, b, U'O', {7, b, true, false});
        expect_look(t, 7, 7, U'O', {0, 7, true, false});   // white on grey has no pair left
        expect_look(t, 7, 10, U'B', {4, 0, true, false});
        EXPECT_TRUE(t.at(7, 10).blink);
        t.key_f(10);
        EXPECT_EQ(t.wait_exit(), 0);
        expect_terminal_restored(t);
    }
    {
        e2e::term t({e2e::helper("kitdemo")}, {25, 80, "", {"TERM=vt100"}});
        ASSERT_TRUE(t.wait_text(STATUS_ROW, "ready, mouse off")) << t.row_text(STATUS_ROW);
        t.settle();
        expect_look(t, 0, 0, U'╔', {7, 0, true, false});
        expect_look(t, 1, 2, U'd', {7, 0, true, false});
        for (int c = 0; c < 16; ++c) expect_look(t, 6, c, U'X', {7, 0, c >= 9, false});
        for (int b = 0; b < 8; ++b) {
            const bool light_bg = b == 2 || b == 3 || b == 6 || b == 7;
            expect_look(t, 7, b, U'O', {7, 0, !light_bg, light_bg});
        }
        expect_look(t, 7, 10, U'B', {7, 0, true, false});
        EXPECT_TRUE(t.at(7, 10).blink);
        t.send("q");
        ASSERT_TRUE(t.wait_text(KEYS_ROW, "keys 1071")) << t.row_text(KEYS_ROW);
        t.key_f(10);
        EXPECT_EQ(t.wait_exit(), 0);
        expect_terminal_restored(t);
    }
}

// Under a locale that is not UTF-8 the terminal would show Unicode glyphs as junk: what its
// locale lacks comes from its line-drawing set where terminfo's acsc has the form (xterm's
// has lines, the shade and the pound sign), else as the nearest ASCII. Only ASCII is sent.
TEST(PlatformE2E, WithoutUtf8LineDrawingOrAscii) {
    // xterm as it is, but without a line-drawing set.
    e2e::tempdir terminfo;
    REQUIRE_OR_SKIP(e2e::compile_terminfo(terminfo, "xterm-noacs|xterm without line drawing,\n"
                                                    "\tacsc@, smacs@, rmacs@, enacs@, use=xterm-256color,\n"),
                    "tic, to compile a terminal type without line drawing");
    const std::string noacs = "TERMINFO=" + terminfo.path;
    struct case_t {
        std::vector<std::string> env;
        std::u32string glyphs;   // row 8: ╔═╗║╚╝┌─┐│└┘↑↓→←░▒▓█☺⌂é£
        char32_t corner, top, bottom_right;
    };
    const case_t cases[] = {
        {{"LANG=C"}, U"┌─┐│└┘┌─┐│└┘^v><▒▒▒#??e£", U'┌', U'─', U'┘'},
        {{noacs, "TERM=xterm-noacs", "LANG=C"}, U"+-+|+++-+|++^v><####??eL", U'+', U'-', U'+'},
        {{noacs, "TERM=xterm-noacs", "LANG=C.UTF-8"}, U"╔═╗║╚╝┌─┐│└┘↑↓→←░▒▓█☺⌂é£", U'╔', U'═', U'┘'},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.env.back());
        e2e::term t({e2e::helper("kitdemo")}, {25, 80, "", c.env});
        ASSERT_TRUE(t.wait_text(STATUS_ROW, "ready")) << t.row_text(STATUS_ROW);
        t.settle();
        for (size_t i = 0; i < c.glyphs.size(); ++i)
            EXPECT_EQ(t.at(8, static_cast<int>(i)).ch, c.glyphs[i]) << "column " << i;
        EXPECT_EQ(t.at(0, 0).ch, c.corner);
        EXPECT_EQ(t.at(0, 5).ch, c.top);
        EXPECT_EQ(t.at(4, 79).ch, c.bottom_right);
        EXPECT_EQ(t.at(1, 2).ch, U'd');
        if (c.env.back() == "LANG=C") {
            const std::string out = t.output();
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char b) { return (b & 0x80) == 0; }))
                << "a byte beyond ASCII";
        }
        t.key_f(10);
        EXPECT_EQ(t.wait_exit(), 0);
        expect_terminal_restored(t);
    }
}

// After a signal the shell's next lines must not overwrite the screen: the cursor goes below
// the 25 rows, and where the terminal has none the screen is cleared to its own colours.
TEST(PlatformE2E, TerminationSignalRestoresTheTerminal) {
    for (int rows : {25, 30}) {
        for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, signal " + std::to_string(signo));
            e2e::options o{rows, 80, "", {}};
            o.light = true;
            e2e::term t({e2e::helper("kitdemo")}, o);
            ASSERT_TRUE(t.wait_text(STATUS_ROW, "ready")) << t.row_text(STATUS_ROW);
            t.settle();
            kill(t.pid(), signo);
            EXPECT_EQ(t.wait_exit(), 128 + signo);
            expect_terminal_restored(t);
            if (rows > 25) {
                expect_drawn(t);
                EXPECT_EQ(t.cursor_row(), 25);
                EXPECT_EQ(t.cursor_col(), 0);
                continue;
            }
            EXPECT_EQ(t.cursor_row(), 0);
            EXPECT_EQ(t.cursor_col(), 0);
            for (int r = 0; r < rows; ++r) {
                for (int col = 0; col < 80; ++col) {
                    const e2e::cell cell = t.at(r, col);
                    ASSERT_TRUE(cell.ch == U' ' && cell.default_fg && cell.default_bg) << r << "," << col;
                }
            }
        }
    }
}

TEST(PlatformE2E, RefusesToStartWithoutATerminal) {
    struct case_t {
        std::string redirect, env, message;
    };
    const case_t cases[] = {
        {"< /dev/null", "TERM=xterm", "kitdemo: standard input is not a terminal"},
        {"> /dev/null", "TERM=xterm", "kitdemo: standard output is not a terminal"},
        {"", "TERM=no-such-terminal", "kitdemo: cannot start curses on terminal type \"no-such"},
    };
    for (const case_t& c : cases) {
        e2e::term t({"/bin/sh", "-c", "'" + e2e::helper("kitdemo") + "' " + c.redirect},
                    {25, 80, "", {c.env}});
        EXPECT_EQ(t.wait_exit(), 1);
        EXPECT_TRUE(t.wait_text(0, c.message)) << t.row_text(0);
    }
}

}  // namespace
