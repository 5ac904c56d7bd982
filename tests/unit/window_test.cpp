// Window layer: placements of titles, centred texts, border messages and rules, the border
// styles, the stack and hidden list, restoring what lies beneath, and every error code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/observe.h"
#include "platform/platform.h"
#include "tests/support/memory_backend.h"

using namespace kit;

namespace {

// The same clean start for the window tests: after mem::reset() the screen is blank in attribute
// 7, and no window is open or hidden. Tests that loop over a table call mem::reset() again in each
// round, so one case's windows don't lie under the next.
class Window : public ::testing::Test {
protected:
    void SetUp() override { mem::reset(); }
};

// Copies glyphs and attributes of the full screen into a vector that later drawing can't change.
// Two snapshots compare equal only if every cell matches, which is how the tests prove that a
// refused call drew nothing or that a restore was exact.
std::vector<cell_t> snapshot() {
    const cell_t* s = screen_cells();
    return {s, s + SCREEN_ROWS * SCREEN_COLS};
}

// A screen where every cell differs from its neighbours, so a misplaced restore shows.
void fill_pattern() {
    // The attribute stays within 1 to 127, so blink is never set, and it moves by 7 per row and 1
    // per column apart from the wrap. Cell (0,0) is 'A' in 1, (1,0) is 'B' in 8, (0,1) is 'B' in
    // 2: equal letters still differ in attribute.
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) printc(r, c, (r * 7 + c) % 0x7F + 1, 'A' + (r + c) % 26);
}

// Coordinates are screen coordinates, not window ones. The cast to uint8_t matters because char
// may be signed, and a glyph above 0x7F would then compare as a negative number.
void expect_text(int row, int col, int attr, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = col + static_cast<int>(i);
        EXPECT_EQ(mem::glyph(row, c), static_cast<uint8_t>(text[i])) << "row " << row << " col " << c;
        EXPECT_EQ(mem::attr(row, c), attr) << "row " << row << " col " << c;
    }
}

// ------------------------------------------------------------ border styles

// A row of the screen as the terminal shows it.
std::u32string shown(int row, int col0, int col1) {
    // Both end columns are included, so 10 to 20 gives the 11 characters of a picture row.
    // Converting to Unicode lets the expected pictures be drawn in the source as they look.
    std::u32string s;
    for (int c = col0; c <= col1; ++c) s.push_back(cp437_to_unicode(mem::glyph(row, c)));
    return s;
}

// Each style's window with vertical lines of its own style inside (one through, one ending
// above the rule, one starting below it) and a rule across: every corner, line, tee and cross
// the screens show. Half blocks have no joints: their rule runs plain over the lines.
TEST_F(Window, EachStyleShowsItsBoxDrawingCharacters) {
    struct {
        int style;
        char32_t vertical;
        std::u32string picture[7];
    } const cases[] = {
        {0, U'│', {U"┌─────────┐", U"│  │      │", U"│  │ │    │", U"├──┼─┴─┬──┤",
                   U"│  │   │  │", U"│  │      │", U"└─────────┘"}},
        {1, U'║', {U"╔═════════╗", U"║  ║      ║", U"║  ║ ║    ║", U"╠══╬═╩═╦══╣",
                   U"║  ║   ║  ║", U"║  ║      ║", U"╚═════════╝"}},
        {2, U'║', {U"╓─────────╖", U"║  ║      ║", U"║  ║ ║    ║", U"╟──╫─╨─╥──╢",
                   U"║  ║   ║  ║", U"║  ║      ║", U"╙─────────╜"}},
        {3, U'│', {U"╒═════════╕", U"│  │      │", U"│  │ │    │", U"╞══╪═╧═╤══╡",
                   U"│  │   │  │", U"│  │      │", U"╘═════════╛"}},
        {4, U'▌', {U"▄▄▄▄▄▄▄▄▄▄▄", U"▌  ▌      ▐", U"▌  ▌ ▌    ▐", U"▌▄▄▄▄▄▄▄▄▄▐",
                   U"▌  ▌   ▌  ▐", U"▌  ▌      ▐", U"▀▀▀▀▀▀▀▀▀▀▀"}},
    };
    for (const auto& c : cases) {
        mem::reset();
        // The window spans 7 rows by 11 columns, the size of each picture, so picture row r is
        // screen row 2 + r and picture column c is screen column 10 + c.
        ASSERT_NE(wopen(2, 10, 8, 20, c.style, 7, 7), 0);
        const int v = unicode_to_cp437(c.vertical);
        // The vertical lines go in before the rule, because whline picks its joints from what
        // already stands above and below it. Window row 2 is screen row 5, so the lines at columns
        // 13, 15 and 17 give a cross, an upward tee and a downward tee.
        for (int r = 3; r <= 7; ++r) printc(r, 13, 7, v);
        printc(4, 15, 7, v);
        printc(6, 17, 7, v);
        ASSERT_EQ(whline(2, 0, 9, c.style, 7), 0);
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(shown(2 + r, 10, 20), c.picture[r]) << "style " << c.style << " row " << r;
    }
}

TEST_F(Window, EachStyleDrawsItsBorderInItsAttribute) {
    // Styles 0 to 4 have a border; style 5 has none and is tested separately below. The two
    // attributes differ so that a border cell painted with the interior colour, or the reverse, is
    // caught.
    for (int s = 0; s < 5; ++s) {
        mem::reset();
        ASSERT_NE(wopen(5, 10, 9, 20, s, 0x1F, 0x2E), 0);
        for (int c = 10; c <= 20; ++c) {
            EXPECT_EQ(mem::attr(5, c), 0x1F) << s;
            EXPECT_EQ(mem::attr(9, c), 0x1F) << s;
        }
        for (int r = 6; r <= 8; ++r) {
            EXPECT_EQ(mem::attr(r, 10), 0x1F) << s;
            EXPECT_EQ(mem::attr(r, 20), 0x1F) << s;
            for (int c = 11; c <= 19; ++c) {
                EXPECT_EQ(mem::glyph(r, c), ' ');
                EXPECT_EQ(mem::attr(r, c), 0x2E);
            }
        }
        EXPECT_EQ(mem::attr(4, 10), 0x07) << "nothing outside the rectangle changes";
        EXPECT_EQ(mem::attr(5, 21), 0x07);
    }
}

TEST_F(Window, StyleFiveHasNoBorderAndTheWholeRectangleIsInterior) {
    ASSERT_NE(wopen(5, 10, 9, 20, 5, 0x1F, 0x2E), 0);
    for (int r = 5; r <= 9; ++r)
        for (int c = 10; c <= 20; ++c) EXPECT_EQ(mem::attr(r, c), 0x2E);
    // Without a border, window coordinates start at the rectangle's own corner instead of one cell
    // inside it: (0,0) is screen (5,10), and (4,10) is the last cell, (9,20).
    EXPECT_EQ(wprintc(0, 0, 0x30, 'x'), 0);
    EXPECT_EQ(mem::glyph(5, 10), 'x');
    EXPECT_EQ(wprintc(4, 10, 0x30, 'y'), 0);
    EXPECT_EQ(mem::glyph(9, 20), 'y');
    EXPECT_EQ(wactive()->border, 0);
}

TEST_F(Window, OpenMakesTheWindowActiveWithCursorAtItsOrigin) {
    const WINDOW w = wopen(3, 4, 10, 30, 1, 7, 0x1E);
    ASSERT_NE(w, 0);
    EXPECT_EQ(_winfo.active, w);
    EXPECT_EQ(_winfo.error, W_NOERROR);
    const wrec_t* a = wactive();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->row, 0);
    EXPECT_EQ(a->col, 0);
    EXPECT_EQ(a->attr, 0x1E);
    // wputc takes no position or attribute; it uses the window's own cursor and interior
    // attribute. With a border the origin (0,0) is one cell inside the corner (3,4), hence screen
    // (4,5).
    wputc('Q');
    EXPECT_EQ(mem::glyph(4, 5), 'Q');
    EXPECT_EQ(mem::attr(4, 5), 0x1E);
}

// The picker's view of the active window follows the stack as windows open and close.
TEST_F(Window, ActiveViewIsTheTopWindowsRectangle) {
    wview_t v{};
    // With no window open the call reports false, so a caller has to check the result before using
    // the rectangle.
    EXPECT_FALSE(wactive_view(&v));
    ASSERT_NE(wopen(3, 4, 10, 30, 1, 0x17, 0x1E), 0);
    ASSERT_NE(wopen(6, 8, 9, 20, 5, 0x4F, 0x2E), 0);
    ASSERT_TRUE(wactive_view(&v));
    // The border attribute 0x4F is reported even though style 5 draws no border, while the border
    // flag is 0. The extra parentheses keep the preprocessor from splitting the braced list into
    // macro arguments.
    EXPECT_EQ((std::vector<int>{v.srow, v.scol, v.erow, v.ecol, v.border, v.battr}),
              (std::vector<int>{6, 8, 9, 20, 0, 0x4F}));
    wclose();
    ASSERT_TRUE(wactive_view(&v));
    EXPECT_EQ((std::vector<int>{v.srow, v.scol, v.erow, v.ecol, v.border, v.battr}),
              (std::vector<int>{3, 4, 10, 30, 1, 0x17}));
    wclose();
    EXPECT_FALSE(wactive_view(&v));
}

// ------------------------------------------------------------ placements

struct placement {
    const char* what;
    int srow, scol, erow, ecol, btype;
    int op;   // 0 wtitle centred, 1 wcenters, 2 wmessage
    int arg;  // window row for wcenters, offset for wmessage (on the bottom border)
    const char* text;
    int attr;
    int row, first, last;
};

// The outer blanks are part of the text and count when it is centred. With 76 characters in an
// inner width of 78 it starts at 1 + 39 - 38 = 2. The four bars hold places that a later test
// overwrites with arrows.
const char* const help_line =
    "  <PgUp>/<PgDn> to scroll window up down   <| | | |> to move through files  ";
const char* const warning =
    " If you lose or forget your password, your data will be lost forever!!! ";

const placement placements[] = {
    {"title", 0, 0, 2, 79, 0, 0, 0, "[Sealix v.1.3]", 9, 0, 33, 46},
    {"help title", 22, 0, 24, 79, 0, 0, 0, "[Help]", 12, 22, 37, 42},
    {"password title", 10, 0, 14, 79, 1, 0, 0, "[Password]", 9, 10, 35, 44},
    {"information title", 0, 0, 17, 79, 4, 0, 0, "[Program Information]", 14, 0, 30, 50},
    {"slogan", 0, 0, 2, 79, 0, 1, 0, "A program for crypting your important files!!!", 14, 1, 17, 62},
    {"help line", 22, 0, 24, 79, 0, 1, 0, help_line, 14, 23, 2, 77},
    {"warning", 22, 0, 24, 79, 0, 1, 0, warning, 140, 23, 4, 75},
    {"first info line", 0, 0, 17, 79, 4, 1, 1,
     "<This is my first program to be made and released for public use>", 3, 2, 8, 72},
    {"second info line", 0, 0, 17, 79, 4, 1, 3,
     "If you find this program to be useful in any way shape or form,", 3, 4, 9, 71},
    {"third info line", 0, 0, 17, 79, 4, 1, 4,
     "please leave any (ideas/comments/criticisms) you may have, at: ", 3, 5, 9, 71},
    {"no charge", 0, 0, 17, 79, 4, 1, 14, "<<There is no charge for use of this program!!!>>", 140, 15, 16, 64},
    {"escape message", 10, 0, 14, 79, 1, 2, 29, "[ESC] = Select new file", 12, 14, 29, 51},
};

// Centred texts start at left edge + 1 + inner width / 2 - length / 2, each division rounding
// down. "[Help]" in 0..79 gives 1 + 39 - 3 = 37 and ends at 42; the 21-character title gives 1 +
// 39 - 10 = 30. A border message starts at the left edge plus its offset.
TEST_F(Window, TextsLandOnTheCellsOfTheScreens) {
    for (const placement& p : placements) {
        SCOPED_TRACE(p.what);
        mem::reset();
        ASSERT_NE(wopen(p.srow, p.scol, p.erow, p.ecol, p.btype, 7, 14), 0);
        const std::vector<cell_t> before = snapshot();
        // Starting from -1 makes a table row with an unknown op fail the check for 0 instead of
        // passing without a call.
        int rc = -1;
        if (p.op == 0) rc = wtitle(p.text, 2, p.attr);
        if (p.op == 1) rc = wcenters(p.arg, p.attr, p.text);
        if (p.op == 2) rc = wmessage(p.text, 1, p.arg, p.attr);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(_winfo.error, W_NOERROR);
        // This checks the table itself: a text edited without its columns stops here, before the
        // cell comparisons give confusing failures.
        ASSERT_EQ(p.last - p.first + 1, static_cast<int>(std::string(p.text).size()));
        expect_text(p.row, p.first, p.attr, p.text);
        // Everything else on the screen is as the window was opened.
        const std::vector<cell_t> after = snapshot();
        for (int c = 0; c < SCREEN_COLS; ++c) {
            if (c < p.first || c > p.last) {
                EXPECT_EQ(after[p.row * SCREEN_COLS + c], before[p.row * SCREEN_COLS + c]) << c;
            }
        }
    }
}

TEST_F(Window, EscapeMessageLeavesTheRestOfTheBottomBorderDouble) {
    wopen(10, 0, 14, 79, 1, 7, 14);
    // The 23 characters from offset 29 cover columns 29 to 51, so 28 and 52 are the nearest border
    // cells that must keep the double line and the border's attribute.
    wmessage("[ESC] = Select new file", 1, 29, 12);
    EXPECT_EQ(mem::glyph(14, 28), 0xCD);
    EXPECT_EQ(mem::glyph(14, 52), 0xCD);
    EXPECT_EQ(mem::glyph(14, 0), 0xC8);
    EXPECT_EQ(mem::glyph(14, 79), 0xBC);
    EXPECT_EQ(mem::attr(14, 52), 7);
}

// Here tpos is 1 for left, 2 for centred, and 3 or 0 for right; first is the expected screen
// column and shown is the part of the text that remains after cutting.
struct title_case {
    const char* what;
    int scol, ecol, tpos;
    const char* text;
    int first;
    const char* shown;
};

// Window 0..79 (inner width 78) and 0..10 (inner width 9).
const title_case titles[] = {
    {"left", 0, 79, 1, "[ab]", 1, "[ab]"},
    {"right", 0, 79, 3, "[ab]", 75, "[ab]"},
    {"right, code 0", 0, 79, 0, "[ab]", 75, "[ab]"},
    {"centred, odd length", 0, 79, 2, "[abc]", 38, "[abc]"},
    {"centred, inner width minus 2", 0, 10, 2, "1234567", 1 + 4 - 3, "1234567"},
    {"centred, inner width minus 1", 0, 10, 2, "12345678", 1, "12345678"},
    {"cut to the inner width", 0, 10, 2, "abcdefghijkl", 1, "abcdefghi"},
    {"right and too long", 0, 10, 3, "abcdefghijkl", 1, "abcdefghi"},
};

// A right-aligned title ends at the last inner column: 78 - 4 + 1 = 75 for four characters.
// Centring seven in an inner width of 9 gives 1 + 4 - 3 = 2, and eight give 1, leaving one border
// cell free at the right. Twelve characters are cut to nine, so neither corner is overwritten.
TEST_F(Window, TitlePositionsAndCutting) {
    for (const title_case& t : titles) {
        SCOPED_TRACE(t.what);
        mem::reset();
        wopen(2, t.scol, 6, t.ecol, 0, 7, 14);
        EXPECT_EQ(wtitle(t.text, t.tpos, 0x1E), 0);
        const std::string shown = t.shown;
        expect_text(2, t.first, 0x1E, shown);
        EXPECT_EQ(mem::glyph(2, t.scol), 0xDA) << "corners stay";
        EXPECT_EQ(mem::glyph(2, t.ecol), 0xBF);
        // Each top border cell between the corners that the title doesn't cover must still be the
        // plain line in the border's attribute, so padding around the title would fail.
        for (int c = t.scol + 1; c < t.ecol; ++c)
            if (c < t.first || c >= t.first + static_cast<int>(shown.size())) {
                EXPECT_EQ(mem::glyph(2, c), 0xC4) << c;
                EXPECT_EQ(mem::attr(2, c), 7) << c;
            }
    }
}

TEST_F(Window, NewTitleReplacesTheOldOne) {
    wopen(3, 0, 21, 79, 1, 7, 3);
    wtitle("[/a/very/long/directory/name/*.*]", 2, 7);
    // The second title is shorter than the first, so wtitle has to put the border line back before
    // writing; otherwise the ends of the long path would stay. Six characters in 78 leave 36 line
    // cells on each side.
    wtitle("[/*.*]", 2, 7);
    EXPECT_EQ(mem::row_text(3, 1, 78), std::string(36, '\xCD') + "[/*.*]" + std::string(36, '\xCD'));
}

TEST_F(Window, CentredTextWiderThanTheInteriorIsNotWritten) {
    wopen(5, 0, 7, 11, 0, 7, 14);   // inner width 10
    const std::vector<cell_t> before = snapshot();
    // wcenters refuses an overlong text as a whole, whereas wtitle cuts it. Eleven characters
    // against an inner width of 10 give an error and leave the screen unchanged; exactly ten fit,
    // starting at 1 + 5 - 5 = 1.
    EXPECT_EQ(wcenters(0, 12, "12345678901"), W_STRLONG);
    EXPECT_EQ(_winfo.error, W_STRLONG);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(wcenters(0, 12, "1234567890"), 0);
    expect_text(6, 1, 12, "1234567890");
    EXPECT_EQ(wcenters(0, 12, "abc"), 0);   // 1 + 10/2 - 3/2 = 5
    expect_text(6, 5, 12, "abc");
}

TEST_F(Window, BorderMessageFitsUpToTheEndColumn) {
    wopen(5, 10, 7, 29, 0, 7, 14);   // 20 columns
    // A message may run up to and over the corner: offset 15 is column 25, and five characters end
    // at 29, the window's last column. A sixth would need column 30, so it is refused before
    // anything is drawn.
    EXPECT_EQ(wmessage("12345", 1, 15, 12), 0);
    expect_text(7, 25, 12, "12345");
    const std::vector<cell_t> before = snapshot();
    EXPECT_EQ(wmessage("123456", 0, 15, 12), W_STRLONG);
    EXPECT_EQ(snapshot(), before);
    // The second argument picks the border: 0 is the top, as here on row 5, and 1 the bottom, as
    // in the first call.
    EXPECT_EQ(wmessage("top", 0, 2, 12), 0);
    expect_text(5, 12, 12, "top");
}

TEST_F(Window, PrintsWrapsToTheNextInteriorRow) {
    wopen(5, 10, 8, 16, 0, 7, 14);   // interior 2 rows x 5 columns from 6,11
    // Window column 3 is screen column 14, so two characters fit before the right border at 16.
    // The other five go on at the start of the next interior row, not below the starting column.
    EXPECT_EQ(wprints(0, 3, 0x1A, "abcdefg"), 0);
    expect_text(6, 14, 0x1A, "ab");
    expect_text(7, 11, 0x1A, "cdefg");
    EXPECT_EQ(mem::glyph(6, 16), 0xB3) << "the border is not written";
    // Unlike wcenters, wprints writes as far as it can before it reports the error. 'x' takes the
    // last interior cell (7,15) and stays there, while 'y' and 'z' have no row left.
    EXPECT_EQ(wprints(1, 4, 0x1A, "xyz"), W_STRLONG) << "runs out of the interior";
    EXPECT_EQ(mem::glyph(7, 15), 'x');
    EXPECT_EQ(mem::glyph(8, 11), 0xC4) << "nothing lands on the bottom border";
}

TEST_F(Window, CryptingBoxTextsCoverEachOther) {
    // The interior is 47 - 33 - 1 = 13 columns, exactly the length of both texts. Since they are
    // equally long, the second covers the first completely with no clearing in between.
    wopen(11, 33, 13, 47, 0, 7, 14);
    wprints(0, 0, 140, "* CRYPTING! *");
    wprints(0, 0, 142, "* FINISHED! *");
    expect_text(12, 34, 142, "* FINISHED! *");
    EXPECT_EQ(mem::glyph(12, 33), 0xB3);
    EXPECT_EQ(mem::glyph(12, 47), 0xB3);
}

// ------------------------------------------------------------ wprintc, wputc, wgotoxy, wscroll

TEST_F(Window, PrintcRefusesCellsOutsideTheInterior) {
    wopen(5, 10, 9, 20, 0, 7, 14);   // interior 3 x 9
    const std::vector<cell_t> before = snapshot();
    // The list holds the cells just past each edge, two diagonal ones and a far one. In this
    // window (3,0) would hit the bottom border and (0,9) the right one, so a check against the
    // whole rectangle would let them damage the frame.
    const int outside[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 9}, {3, 9}, {-1, -1}, {100, 100}};
    for (const auto& o : outside) {
        EXPECT_EQ(wprintc(o[0], o[1], 0x4F, 'X'), W_INVCOORD) << o[0] << "," << o[1];
        EXPECT_EQ(snapshot(), before);
    }
    // The last valid cell is rows - 1, columns - 1: (2,8) maps to screen row 5 + 1 + 2 = 8 and
    // column 10 + 1 + 8 = 19.
    EXPECT_EQ(wprintc(2, 8, 0x4F, 'X'), 0);
    EXPECT_EQ(mem::glyph(8, 19), 'X');
    EXPECT_EQ(mem::attr(8, 19), 0x4F);
}

// All positions are relative to the interior. When writes is false, the whole screen must stay the
// same and only the cursor or the bell count may change.
struct putc_case {
    const char* what;
    int row, col;   // window cursor before
    int ch;
    int row_after, col_after;
    bool writes;
    int bells;
};

// Window 5..9, 10..29: interior 3 rows x 18 columns.
const putc_case putcs[] = {
    {"glyph", 1, 3, 'a', 1, 4, true, 0},
    {"arrow up drawn", 0, 0, 24, 0, 1, true, 0},
    {"arrow left drawn", 0, 0, 27, 0, 1, true, 0},
    {"bell", 1, 3, 7, 1, 3, false, 1},
    {"backspace", 1, 3, 8, 1, 2, false, 0},
    {"backspace at column 0", 1, 0, 8, 1, 0, false, 0},
    {"tab", 1, 3, 9, 1, 8, false, 0},
    {"tab from a tab stop", 1, 8, 9, 1, 16, false, 0},
    {"tab past the edge", 1, 16, 9, 2, 0, false, 0},
    {"line feed", 1, 3, 10, 2, 0, false, 0},
    {"carriage return", 1, 3, 13, 1, 0, false, 0},
    {"wrap at the right edge", 1, 17, 'z', 2, 0, true, 0},
};

// Tabs go to the next multiple of 8: from 3 to 8, and from 8 to 16. From 16 the next stop is 24,
// past the 18 columns, so the cursor goes to the start of the next row. A line feed also returns
// to column 0, unlike _stdoutch, which keeps the column. Codes 24 and 27 have no control meaning
// here and are drawn.
TEST_F(Window, PutcControlCodes) {
    for (const putc_case& p : putcs) {
        SCOPED_TRACE(p.what);
        mem::reset();
        wopen(5, 10, 9, 29, 0, 7, 0x1E);
        ASSERT_EQ(wgotoxy(p.row, p.col), 0);
        // The snapshot is taken after wgotoxy and before wputc, so for control codes any
        // difference can come only from the wputc call.
        const std::vector<cell_t> before = snapshot();
        EXPECT_EQ(wputc(p.ch), 0);
        EXPECT_EQ(wactive()->row, p.row_after);
        EXPECT_EQ(wactive()->col, p.col_after);
        EXPECT_EQ(cursor().row, 6 + p.row_after) << "the hardware cursor follows";
        EXPECT_EQ(cursor().col, 11 + p.col_after);
        EXPECT_EQ(mem::bells(), p.bells);
        if (p.writes) {
            EXPECT_EQ(mem::glyph(6 + p.row, 11 + p.col), p.ch);
            EXPECT_EQ(mem::attr(6 + p.row, 11 + p.col), 0x1E);
        } else {
            EXPECT_EQ(snapshot(), before);
        }
    }
}

TEST_F(Window, PutcScrollsAtTheBottom) {
    wopen(5, 10, 8, 13, 0, 7, 0x1E);   // interior 2 x 2
    // The scroll happens as soon as the last cell is filled, not when the next character arrives.
    // After 'd' the row "cd" has already moved up, the bottom row is blank and the cursor waits at
    // (1,0).
    for (char c : std::string("abcd")) wputc(c);
    EXPECT_EQ(mem::row_text(6, 11, 12), "cd");
    EXPECT_EQ(mem::row_text(7, 11, 12), "  ");
    EXPECT_EQ(wactive()->row, 1);
    EXPECT_EQ(wactive()->col, 0);
    wputc('e');
    // A line feed on the bottom row scrolls too: the 'e' just written moves to the upper row, and
    // "cd" leaves the window.
    wputc(10);
    EXPECT_EQ(mem::row_text(6, 11, 12), "e ");
    EXPECT_EQ(mem::glyph(5, 11), 0xC4) << "the top border is not scrolled";
}

TEST_F(Window, HelpLineArrowsReplaceTheBars) {
    wopen(22, 0, 24, 79, 0, 7, 14);
    wcenters(0, 14, help_line);
    // These are window columns, one less than the screen columns. The text starts at screen column
    // 2 and its first bar is character 44, so it stands at screen 46, window 45.
    const int cols[] = {45, 47, 49, 51};
    for (int i = 0; i < 4; ++i) {
        // Each arrow needs its own wgotoxy, because wputc moves one cell on and would put the next
        // arrow on the blank between two bars.
        wgotoxy(0, cols[i]);
        wputc(24 + i);
    }
    EXPECT_EQ(mem::row_text(23, 45, 53), "<\x18 \x19 \x1A \x1B>");
    for (int c = 45; c <= 53; ++c) EXPECT_EQ(mem::attr(23, c), 14);
}

TEST_F(Window, GotoxyOutsideTheInteriorIsRefused) {
    wopen(5, 10, 9, 20, 0, 7, 14);
    wgotoxy(1, 1);
    // A refused move must leave both cursors in place: the window keeps (1,1), and the hardware
    // cursor stays at 5 + 1 + 1 = 7 and 10 + 1 + 1 = 12.
    EXPECT_EQ(wgotoxy(3, 0), W_INVCOORD);
    EXPECT_EQ(wgotoxy(0, -1), W_INVCOORD);
    EXPECT_EQ(wactive()->row, 1);
    EXPECT_EQ(cursor().row, 7);
    EXPECT_EQ(cursor().col, 12);
}

TEST_F(Window, ScrollMovesTheInteriorAndBlanksTheFreedLine) {
    wopen(5, 10, 9, 14, 0, 7, 0x1E);   // interior 3 x 3
    wprints(0, 0, 0x4F, "aaabbbccc");
    // The second argument gives the direction: 1 moves the lines up, 0 moves them down. Moved
    // cells carry their attribute 0x4F along, while the freed line is blanked in the window's own
    // 0x1E.
    EXPECT_EQ(wscroll(1, 1), 0);
    EXPECT_EQ(mem::row_text(6, 11, 13), "bbb");
    EXPECT_EQ(mem::row_text(7, 11, 13), "ccc");
    EXPECT_EQ(mem::row_text(8, 11, 13), "   ");
    EXPECT_EQ(mem::attr(7, 11), 0x4F);
    for (int c = 11; c <= 13; ++c) EXPECT_EQ(mem::attr(8, c), 0x1E);
    EXPECT_EQ(wscroll(1, 0), 0);
    EXPECT_EQ(mem::row_text(6, 11, 13), "   ");
    EXPECT_EQ(mem::attr(6, 11), 0x1E);
    EXPECT_EQ(mem::row_text(7, 11, 13), "bbb");
    EXPECT_EQ(mem::row_text(8, 11, 13), "ccc");
    EXPECT_EQ(mem::glyph(9, 11), 0xC4) << "borders stay";
    EXPECT_EQ(mem::glyph(6, 10), 0xB3);
    // A count larger than the three interior rows is accepted and empties the interior; it must
    // not reach cells outside the window.
    EXPECT_EQ(wscroll(5, 1), 0);
    for (int r = 6; r <= 8; ++r) EXPECT_EQ(mem::row_text(r, 11, 13), "   ");
}

// ------------------------------------------------------------ rules

TEST_F(Window, RulesBetweenBordersOfAnotherStyleArePlain) {
    wopen(10, 0, 14, 79, 1, 7, 14);
    // The arguments are window row, window column, length, style and attribute. A single rule has
    // no joint with the double side lines, so the border cells 0xBA at both ends stay as they are.
    EXPECT_EQ(whline(0, 0, 78, 0, 8), 0);
    EXPECT_EQ(whline(2, 0, 78, 0, 8), 0);
    for (int row : {11, 13}) {
        EXPECT_EQ(mem::row_text(row, 1, 78), std::string(78, '\xC4'));
        for (int c = 1; c <= 78; ++c) EXPECT_EQ(mem::attr(row, c), 8);
        EXPECT_EQ(mem::glyph(row, 0), 0xBA);
        EXPECT_EQ(mem::glyph(row, 79), 0xBA);
    }
}

TEST_F(Window, RulesInsideTheHalfBlockFrameLeaveItAlone) {
    wopen(0, 0, 17, 79, 4, 9, 7);
    // The half-block sides take no joint from a rule either: they keep their glyphs and their
    // attribute 9, although the rule fills the interior from side to side.
    whline(5, 0, 78, 0, 13);
    EXPECT_EQ(mem::row_text(6, 1, 78), std::string(78, '\xC4'));
    EXPECT_EQ(mem::glyph(6, 0), 0xDD);
    EXPECT_EQ(mem::glyph(6, 79), 0xDE);
    EXPECT_EQ(mem::attr(6, 0), 9);
}

TEST_F(Window, RuleMeetingABorderOfItsOwnStyleGetsTees) {
    wopen(5, 10, 9, 20, 0, 0x17, 14);
    // A rule that spans the interior reaches into the border on both sides and turns the line
    // there into a tee. The tee replaces a border cell, so it keeps the border's 0x17 instead of
    // taking the rule's 0x1F.
    whline(1, 0, 9, 0, 0x1F);
    EXPECT_EQ(mem::glyph(7, 10), 0xC3);
    EXPECT_EQ(mem::glyph(7, 20), 0xB4);
    EXPECT_EQ(mem::attr(7, 10), 0x17) << "the border keeps its attribute";
    EXPECT_EQ(mem::row_text(7, 11, 19), std::string(9, '\xC4'));
    // Single-horizontal, double-vertical rule inside a double border: tees of its own style.
    mem::reset();
    wopen(5, 10, 9, 20, 1, 7, 14);
    // What has to match is the vertical line, not the style number. Style 2 has double verticals
    // like the border of style 1, so the joints are made, with the single horizontal of the rule:
    // 0xC7 on the left and 0xB6 on the right.
    whline(1, 0, 9, 2, 7);
    EXPECT_EQ(mem::glyph(7, 10), 0xC7);
    EXPECT_EQ(mem::glyph(7, 20), 0xB6);
}

TEST_F(Window, RuleJoinsVerticalLinesAboveAndBelow) {
    wopen(2, 10, 12, 40, 0, 7, 14);
    // Vertical single lines inside the interior: through row 6 at column 15, ending at
    // row 6 from above at 20, starting at row 8 below at 25, and at both ends of the rule.
    for (int r = 3; r <= 11; ++r) printc(r, 15, 7, 0xB3);
    // Window row 4 is screen row 7, so lines meant to touch the rule stand on rows 6 and 8. They
    // must be there before whline runs, as it looks at the neighbouring cells at that moment.
    printc(6, 20, 7, 0xB3);
    printc(8, 25, 7, 0xB3);
    printc(6, 12, 7, 0xB3);
    printc(8, 30, 7, 0xB3);
    printc(6, 30, 7, 0xCD);   // a double line does not join a single rule
    // Thirty columns from 12 would end at 41, beyond the last interior column 39. The rule is cut
    // there and, as it touches the border at 40, joins it with a tee.
    whline(4, 1, 30, 0, 7);   // screen row 7 from column 12, cut at the border
    EXPECT_EQ(mem::glyph(7, 15), 0xC5);
    EXPECT_EQ(mem::glyph(7, 20), 0xC1);
    EXPECT_EQ(mem::glyph(7, 25), 0xC2);
    // The left end has the rule on its right and a line above, but nothing to its left, so the
    // joint is a corner instead of a tee.
    EXPECT_EQ(mem::glyph(7, 12), 0xC0) << "left end with a line above bends";
    EXPECT_EQ(mem::glyph(7, 30), 0xC2) << "only the single line below joins";
    EXPECT_EQ(mem::glyph(7, 21), 0xC4);
    EXPECT_EQ(mem::glyph(7, 40), 0xB4) << "reaches the border of its own style";
}

TEST_F(Window, RuleEndsBendIntoCorners) {
    wopen(2, 10, 12, 40, 0, 7, 14);
    printc(6, 14, 7, 0xB3);
    printc(8, 14, 7, 0xB3);
    printc(8, 20, 7, 0xB3);
    printc(6, 31, 7, 0xB3);
    // The lines at columns 14 and 20 are each one cell beyond the ends of this rule. They are not
    // above or below any of its cells, so it stays plain.
    whline(4, 4, 5, 0, 7);    // row 7, columns 15..19: nothing joins
    EXPECT_EQ(mem::row_text(7, 15, 19), std::string(5, '\xC4'));
    // With both ends moved out by one column, the rule now stands between the lines: column 14 has
    // one above and below, giving a left tee, and column 20 has one below, giving an upper right
    // corner. The cells between them stay plain.
    whline(4, 3, 7, 0, 7);    // columns 14..20: left end joined up and down, right end down
    EXPECT_EQ(mem::glyph(7, 14), 0xC3);
    EXPECT_EQ(mem::glyph(7, 20), 0xBF);
    EXPECT_EQ(mem::row_text(7, 15, 19), std::string(5, '\xC4'));
    whline(4, 17, 4, 0, 7);   // columns 28..31: right end joined from above
    EXPECT_EQ(mem::glyph(7, 31), 0xD9);
    EXPECT_EQ(mem::glyph(7, 28), 0xC4);
}

// ------------------------------------------------------------ stack and hidden list

TEST_F(Window, StackAndHiddenList) {
    const WINDOW a = wopen(0, 0, 2, 79, 0, 7, 14);
    const WINDOW b = wopen(22, 0, 24, 79, 0, 7, 14);
    const WINDOW c = wopen(3, 0, 21, 79, 1, 7, 3);
    EXPECT_TRUE(a && b && c && a != b && b != c && a != c);
    // wstack() lists the windows from bottom to top, so the last entry is the active one.
    EXPECT_EQ(wstack(), (std::vector<WINDOW>{a, b, c}));
    EXPECT_EQ(_winfo.total, 3);
    EXPECT_EQ(_winfo.active, c);

    // whide works on the active window, and the next one down becomes active. Hidden windows still
    // count in _winfo.total, which stays 3 while two of them are out of sight.
    EXPECT_EQ(whide(), 0);
    EXPECT_EQ(_winfo.active, b);
    EXPECT_EQ(whide(), 0);
    EXPECT_EQ(wstack(), (std::vector<WINDOW>{a}));
    EXPECT_EQ(whidden(), (std::vector<WINDOW>{b, c}));
    EXPECT_EQ(_winfo.total, 3);

    // A window brought back goes on top of the stack, not to its former place: c returns above a
    // and becomes active. Passing 0 instead of a handle then brings back b, the one window still
    // hidden.
    EXPECT_EQ(wunhide(c), 0);
    EXPECT_EQ(wstack(), (std::vector<WINDOW>{a, c}));
    EXPECT_EQ(whidden(), (std::vector<WINDOW>{b}));
    EXPECT_EQ(_winfo.active, c);
    EXPECT_EQ(wunhide(0), 0);
    EXPECT_EQ(wstack(), (std::vector<WINDOW>{a, c, b}));
    EXPECT_TRUE(whidden().empty());

    EXPECT_EQ(wclose(), 0);
    EXPECT_EQ(wclose(), 0);
    EXPECT_EQ(_winfo.active, a);
    EXPECT_EQ(wclose(), 0);
    EXPECT_EQ(_winfo.active, 0);
    EXPECT_EQ(_winfo.total, 0);
    EXPECT_EQ(wactive(), nullptr);
}

TEST_F(Window, PasswordCycleLeavesTheStackAsBefore) {
    const WINDOW title = wopen(0, 0, 2, 79, 0, 7, 14);
    const WINDOW help = wopen(22, 0, 24, 79, 0, 7, 14);
    wtitle("[Help]", 2, 12);
    const std::vector<cell_t> start = snapshot();
    // Repeating the cycle shows that nothing builds up or drifts: a window left in either list, or
    // one cell saved wrongly, would break the comparison in a later round if not in the first.
    for (int i = 0; i < 3; ++i) {
        whide();
        const WINDOW warn = wopen(22, 0, 24, 79, 0, 7, 12);
        const WINDOW pass = wopen(10, 0, 14, 79, 1, 7, 14);
        EXPECT_EQ(wstack(), (std::vector<WINDOW>{title, warn, pass}));
        EXPECT_EQ(whidden(), (std::vector<WINDOW>{help}));
        wclose();
        wclose();
        // The two temporary windows must be closed before the help window returns, so that the
        // stack order and the cells beneath are the same as at the start, including the title on
        // its border.
        wunhide(0);
        EXPECT_EQ(wstack(), (std::vector<WINDOW>{title, help}));
        EXPECT_EQ(snapshot(), start);
    }
}

TEST_F(Window, HideAndUnhideRestoreTheCellsBeneathExactly) {
    fill_pattern();
    const std::vector<cell_t> bare = snapshot();
    const WINDOW a = wopen(4, 10, 14, 50, 0, 0x1F, 0x1E);
    wprints(2, 3, 0x2B, "window A");
    const std::vector<cell_t> with_a = snapshot();
    // The windows share rows 8 to 14 and columns 30 to 50. There the cells saved beneath B belong
    // to A, while elsewhere they come from the pattern, so both kinds of restore are tested.
    const WINDOW b = wopen(8, 30, 20, 70, 1, 0x4F, 0x3E);   // overlaps A
    wprints(0, 0, 0x5D, "window B over A");
    const std::vector<cell_t> with_b = snapshot();

    whide();   // B
    EXPECT_EQ(snapshot(), with_a);
    whide();   // A
    EXPECT_EQ(snapshot(), bare);
    // Both windows are hidden at this point, so the handle says which one to bring back. A has to
    // come first to get the same layering again, since each returns on top. The text written after
    // opening must return too.
    EXPECT_EQ(wunhide(a), 0);
    EXPECT_EQ(snapshot(), with_a);
    EXPECT_EQ(wunhide(b), 0);
    EXPECT_EQ(snapshot(), with_b);

    // A third window over both; closing it brings B back as it was.
    wopen(2, 20, 22, 40, 3, 0x70, 0x07);
    wclose();
    EXPECT_EQ(snapshot(), with_b);
    wclose();
    EXPECT_EQ(snapshot(), with_a);
    wclose();
    EXPECT_EQ(snapshot(), bare);
}

TEST_F(Window, UnhideOverOtherWindowsSavesWhatIsThenBeneath) {
    fill_pattern();
    wopen(5, 5, 15, 40, 0, 7, 14);
    whide();
    const WINDOW b = wopen(10, 20, 20, 60, 1, 7, 0x1E);
    wprints(3, 3, 0x1E, "B stays");
    const std::vector<cell_t> with_b = snapshot();
    // The cells beneath have changed since this window was first opened, as B now covers rows 10
    // to 15 and columns 20 to 40 of its area. Unhiding must save them afresh; putting back the
    // cells saved at opening would wipe out part of B.
    wunhide(0);
    // The first window opened after mem::reset() has handle 1, which is how the window is
    // recognised here without its handle having been kept.
    EXPECT_EQ(wstack().back(), 1);
    wclose();
    EXPECT_EQ(snapshot(), with_b);
    EXPECT_EQ(_winfo.active, b);
}

// ------------------------------------------------------------ error codes

TEST_F(Window, EveryOperationWithoutAnActiveWindow) {
    // The lambdas capture nothing, so they convert to plain function pointers and calls with
    // different arguments fit in one table.
    struct op_case {
        const char* name;
        int (*run)();
    };
    const op_case ops[] = {
        {"wclose", [] { return wclose(); }},
        {"whide", [] { return whide(); }},
        {"wtitle", [] { return wtitle("x", 2, 7); }},
        {"wcenters", [] { return wcenters(0, 7, "x"); }},
        {"wmessage", [] { return wmessage("x", 1, 1, 7); }},
        {"wprints", [] { return wprints(0, 0, 7, "x"); }},
        {"wprintc", [] { return wprintc(0, 0, 7, 'x'); }},
        {"wputc", [] { return wputc('x'); }},
        {"wgotoxy", [] { return wgotoxy(0, 0); }},
        {"whline", [] { return whline(0, 0, 1, 0, 7); }},
        {"wscroll", [] { return wscroll(1, 1); }},
    };
    for (const op_case& o : ops) {
        // The error code is cleared before each call; otherwise the code left by the previous
        // operation would satisfy the check even if this one set nothing.
        _winfo.error = W_NOERROR;
        EXPECT_EQ(o.run(), W_NOACTIVE) << o.name;
        EXPECT_EQ(_winfo.error, W_NOACTIVE) << o.name;
    }
    EXPECT_EQ(snapshot(), std::vector<cell_t>(SCREEN_ROWS * SCREEN_COLS, make_cell(' ', 7)));
}

TEST_F(Window, OpenRefusesBadRectanglesAndStyles) {
    // A bordered window needs at least 3 rows and 3 columns, so that one interior cell remains:
    // 0..2 by 0..2 is accepted, while two rows or two columns are refused. Style 5 may be a single
    // cell. Corners must be on the screen and in order, and styles run from 0 to 5.
    struct open_case {
        int srow, scol, erow, ecol, btype;
        uint16_t error;
    };
    const open_case cases[] = {
        {-1, 0, 2, 79, 0, W_INVCOORD},  {0, -1, 2, 79, 0, W_INVCOORD},
        {0, 0, 25, 79, 0, W_INVCOORD},  {0, 0, 2, 80, 0, W_INVCOORD},
        {5, 0, 4, 79, 0, W_INVCOORD},   {0, 10, 2, 9, 0, W_INVCOORD},
        {0, 0, 1, 79, 0, W_INVCOORD},   {0, 0, 2, 1, 1, W_INVCOORD},
        {3, 3, 3, 3, 5, W_NOERROR},     {0, 0, 2, 2, 0, W_NOERROR},
        {0, 0, 24, 79, 1, W_NOERROR},   {0, 0, 2, 79, -1, W_INVBTYPE},
        {0, 0, 2, 79, 6, W_INVBTYPE},
    };
    for (const open_case& c : cases) {
        mem::reset();
        const WINDOW w = wopen(c.srow, c.scol, c.erow, c.ecol, c.btype, 7, 14);
        EXPECT_EQ(_winfo.error, c.error) << c.srow << "," << c.scol << "," << c.erow << "," << c.ecol;
        EXPECT_EQ(w != 0, c.error == W_NOERROR);
        if (c.error != W_NOERROR) {
            EXPECT_TRUE(wstack().empty());
            // Negative corners are raised to 0 so that the lookup itself stays on the screen; the
            // cell there must still have the attribute it had after the reset.
            EXPECT_EQ(mem::attr(c.srow < 0 ? 0 : c.srow, c.scol < 0 ? 0 : c.scol), 7);
        }
    }
}

TEST_F(Window, OpenWithoutMemory) {
    mem::options_t opt;
    opt.window_alloc_fails = true;
    mem::reset(opt);
    EXPECT_EQ(wopen(0, 0, 2, 79, 0, 7, 14), 0);
    EXPECT_EQ(_winfo.error, W_ALLOCERR);
    EXPECT_TRUE(wstack().empty());
    // The failed open must not have drawn anything: the corner cell is still blank, and no
    // half-made window is left on the stack.
    EXPECT_EQ(mem::glyph(0, 0), ' ');
}

TEST_F(Window, BorderlessWindowHasNoTitleOrMessage) {
    wopen(5, 5, 10, 20, 5, 7, 14);
    const std::vector<cell_t> before = snapshot();
    // There is no border line to carry these texts, and they must not fall back to the first or
    // last row, which in this style belongs to the interior.
    EXPECT_EQ(wtitle("[x]", 2, 7), W_NOBORDER);
    EXPECT_EQ(wmessage("[x]", 1, 1, 7), W_NOBORDER);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Window, UnhideErrors) {
    EXPECT_EQ(wunhide(0), W_NOHIDDEN);
    const WINDOW a = wopen(0, 0, 2, 79, 0, 7, 14);
    // An empty hidden list is reported first, even for the handle of an open window. Once
    // something is hidden, the same handle gives W_NOTHIDD, and a handle that belongs to no window
    // gives W_NOTFOUND.
    EXPECT_EQ(wunhide(a), W_NOHIDDEN);
    const WINDOW b = wopen(5, 0, 7, 79, 0, 7, 14);
    whide();
    EXPECT_EQ(wunhide(a), W_NOTHIDD);
    EXPECT_EQ(wunhide(b + 100), W_NOTFOUND);
    EXPECT_EQ(wstack(), (std::vector<WINDOW>{a}));
    EXPECT_EQ(wunhide(b), 0);
    EXPECT_EQ(_winfo.error, W_NOERROR);
}

TEST_F(Window, CoordinateAndStyleErrorsOfTheTextOperations) {
    wopen(5, 10, 9, 20, 0, 7, 14);   // interior 3 x 9
    const std::vector<cell_t> before = snapshot();
    EXPECT_EQ(wcenters(3, 7, "x"), W_INVCOORD);
    EXPECT_EQ(wcenters(-1, 7, "x"), W_INVCOORD);
    // Interior columns run from 0 to 8, so 9 is the first one refused for a starting position.
    // Starting outside is an error in itself, different from a text that starts inside and runs
    // out of room.
    EXPECT_EQ(wprints(0, 9, 7, "x"), W_INVCOORD);
    EXPECT_EQ(wprints(3, 0, 7, "x"), W_INVCOORD);
    EXPECT_EQ(whline(3, 0, 2, 0, 7), W_INVCOORD);
    EXPECT_EQ(whline(0, 9, 2, 0, 7), W_INVCOORD);
    EXPECT_EQ(whline(0, 0, 2, 6, 7), W_INVBTYPE);
    EXPECT_EQ(wmessage("x", 1, -1, 7), W_INVCOORD);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(wprints(0, 0, 7, "ok"), W_NOERROR);
    EXPECT_EQ(_winfo.error, W_NOERROR) << "success clears the code";
}

// ------------------------------------------------------------ monochrome

TEST_F(Window, MonochromeConvertsEveryAttributeBeforeStoring) {
    mem::options_t opt;
    opt.colors = false;
    mem::reset(opt);
    // mem::reset(opt) sets what the adapter reports, and videoinit() then has to detect it; the
    // windows are opened after that so that their attributes are converted.
    videoinit();
    wopen(0, 0, 2, 79, 0, 9, 14);
    wtitle("[Sealix v.1.3]", 2, 0x4E);
    wcenters(0, 140, "blink");
    EXPECT_EQ(mem::attr(0, 0), 0x0F);    // 9 -> white
    EXPECT_EQ(mem::attr(1, 1), 0x0F);    // 14 -> white
    EXPECT_EQ(mem::attr(0, 33), 0x0F);   // red background -> black, yellow -> white
    // 140 is 0x8C, which becomes 0x8F. The five letters start at 1 + 39 - 2 = 38, so this is the
    // first cell of the text.
    EXPECT_EQ(mem::attr(1, 38), 0x8F);   // blink kept
}

// ------------------------------------------------------------ the error window

class ErrorWindow : public Window {};

TEST_F(ErrorWindow, OpensNearTheCursorInWhiteAndYellowOnRed) {
    const std::string msg = "Memory allocation error - Could not buffer the screen";
    // The message gets a blank and a border cell on each side, hence 4 more. Its 53 characters
    // make the window 57 columns wide, from 10 to 66.
    const int width = static_cast<int>(msg.size()) + 4;
    const std::vector<cell_t> before = snapshot();
    // With no key to come the wait gives up, leaving the window on the screen to read.
    gotoxy_(5, 10);
    // The script holds no input, so the wait ends in the script_end exception before the window is
    // closed. That is what allows the checks below to look at it on the screen.
    EXPECT_THROW(wperror(msg.c_str()), mem::script_end);
    EXPECT_EQ(mem::bells(), 1);
    EXPECT_EQ(mem::glyph(5, 10), 0xDA);
    EXPECT_EQ(mem::glyph(7, 10 + width - 1), 0xD9);
    EXPECT_EQ(mem::attr(5, 10), 0x4F);
    EXPECT_EQ(mem::attr(7, 10 + width - 1), 0x4F);
    // This is the centring rule of wtitle with the 9 characters of the title: 10 + 1 + 55 / 2 - 9
    // / 2 = 11 + 27 - 4 = 34.
    const int tcol = 10 + 1 + (width - 2) / 2 - 9 / 2;
    expect_text(5, tcol, 0x4F, "[ Error ]");
    expect_text(6, 11, 0x4E, " " + msg + " ");
    EXPECT_EQ(mem::glyph(6, 10 + width - 1), 0xB3);
    EXPECT_EQ(mem::attr(6, 10 + width), 0x07) << "exactly as wide as the message needs";

    // Now with the key: the window goes and the screen and cursor are as before.
    mem::reset();
    gotoxy_(5, 10);
    // Enter stands for a key typed before the message appeared. It must be thrown away, so that
    // the error isn't dismissed unread, and 'x' is the key that ends the wait.
    mem::buffered_key(KEY_ENTER);
    mem::key('x');
    wperror(msg.c_str());
    EXPECT_EQ(mem::pending(), 0u) << "the buffered Enter did not end it";
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(cursor().row, 5);
    EXPECT_EQ(cursor().col, 10);
    EXPECT_TRUE(wstack().empty());
}

TEST_F(ErrorWindow, StaysInsideTheScreen) {
    // From the last cell there is no room to the right or below, so the window is moved up and
    // left instead of being cut: 79 - 13 + 1 = 67 is its first column, and column 66 must stay
    // blank.
    gotoxy_(24, 79);
    EXPECT_THROW(wperror("disk full"), mem::script_end);
    // " disk full " + border = 13 columns, rows 22..24, ending at column 79
    EXPECT_EQ(mem::glyph(22, 67), 0xDA);
    EXPECT_EQ(mem::glyph(24, 79), 0xD9);
    expect_text(23, 68, 0x4E, " disk full ");
    EXPECT_EQ(mem::glyph(22, 66), ' ');
}

TEST_F(ErrorWindow, PointerMovementDoesNotEndItAClickDoes) {
    msinit();
    mssupport(3);
    // Both movements are taken from the script without ending the wait, so it runs out of input
    // and throws; pending() at 0 shows that they were read and not left waiting.
    mem::move(3, 3);
    mem::move(20, 60);
    EXPECT_THROW(wperror("moved"), mem::script_end);
    EXPECT_EQ(mem::pending(), 0u);

    mem::reset();
    msinit();
    mssupport(3);
    mem::move(3, 3);
    mem::click(10, 10, 1);
    // The key comes after the click to show which of them ended the wait: had the click been
    // ignored, 'z' would have been used up and pending() would be 0.
    mem::key('z');
    wperror("clicked");
    EXPECT_EQ(mem::pending(), 1u) << "ended by the release, the key is still to come";
    EXPECT_TRUE(wstack().empty());
}

TEST_F(ErrorWindow, WithoutTheMouseAClickIsNoAnswer) {
    // msinit() and mssupport() are not called here, so the click doesn't count as an answer and
    // the wait runs to the end of the script.
    mem::click(10, 10, 0);
    EXPECT_THROW(wperror("keys only"), mem::script_end);
}

}  // namespace
