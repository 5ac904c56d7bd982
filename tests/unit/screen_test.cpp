// The screen: adapter detection, the monochrome mapping, the screen copy, clearing,
// the hardware cursor and console output at the cursor.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "tests/support/memory_backend.h"

using namespace kit;

namespace {

// Each test starts from mem::reset(), so cells, cursor and bell count from one test can't reach
// the next. A test that needs other options calls mem::reset(opt) itself, and videoinit() after it
// where the adapter matters.
class Screen : public ::testing::Test {
protected:
    void SetUp() override { mem::reset(); }
};

TEST_F(Screen, MonochromeMapping) {
    struct pair_t {
        uint8_t in, out;
    };
    // In these pairs bit 7 (blink) is kept, a background with bit 0x20 becomes reverse 0x70 and
    // other backgrounds become black. On black, foregrounds 0 to 8 give 7 and brighter ones 0x0F.
    // So 0xA1 gives 0xF0, and 0xD4 (background 5, foreground 4) gives 0x87.
    const pair_t table[] = {
        {0x0E, 0x0F}, {0x8C, 0x8F}, {0x70, 0x70}, {0x08, 0x07}, {0x07, 0x07}, {0x09, 0x0F},
        {0x0F, 0x0F}, {0x03, 0x07}, {0x00, 0x07}, {0x8E, 0x8F}, {0x1F, 0x0F}, {0x4E, 0x0F},
        {0x4F, 0x0F}, {0x17, 0x07}, {0x20, 0x70}, {0x3F, 0x70}, {0x6E, 0x70}, {0x7F, 0x70},
        {0xF0, 0xF0}, {0xA1, 0xF0}, {0xD4, 0x87}, {0x5A, 0x0F}, {0x88, 0x87}, {0x01, 0x07},
    };
    for (const pair_t& p : table) EXPECT_EQ(mono_attr(p.in), p.out) << std::hex << int(p.in);
}

TEST_F(Screen, VideoDetection) {
    struct case_t {
        bool colors;
        uint8_t adapter, mono;
    };
    for (const case_t& c : {case_t{true, ADP_VGA, 0}, case_t{false, ADP_MDA, 1}}) {
        mem::options_t opt;
        opt.colors = c.colors;
        mem::reset(opt);
        // Both flags are set to 1 first, so the zeros expected below prove that videoinit() wrote
        // them.
        _vinfo.cgasnow = 1;
        _vinfo.usebios = 1;
        videoinit();
        EXPECT_EQ(_vinfo.adapter, c.adapter);
        EXPECT_EQ(_vinfo.mono, c.mono);
        EXPECT_EQ(_vinfo.cgasnow, 0);
        EXPECT_EQ(_vinfo.usebios, 0);
        EXPECT_EQ(_vinfo.rows, 25);
        EXPECT_EQ(_vinfo.cols, 80);
        EXPECT_EQ(_vinfo.cwidth, 8);
        EXPECT_EQ(_vinfo.cheight, 8);
    }
}

TEST_F(Screen, CellWritesGoThroughTheMappingOnlyOnMonochrome) {
    videoinit();
    printc(3, 4, 0x8C, 'a');
    EXPECT_EQ(mem::attr(3, 4), 0x8C);
    mem::options_t opt;
    opt.colors = false;
    mem::reset(opt);
    videoinit();
    printc(3, 4, 0x8C, 'a');
    EXPECT_EQ(mem::glyph(3, 4), 'a');
    EXPECT_EQ(mem::attr(3, 4), 0x8F);
    clrscr();
    EXPECT_EQ(mem::attr(3, 4), 0x07);
}

TEST_F(Screen, PrintcAnywhereButNotOutside) {
    printc(0, 0, 0x1E, 'A');
    printc(24, 79, 0x2F, 'Z');
    EXPECT_EQ(screen_cell(0, 0), make_cell('A', 0x1E));
    EXPECT_EQ(screen_cell(24, 79), make_cell('Z', 0x2F));
    // The whole screen is compared because a bad column could land on a valid cell: with plain row
    // * 80 + col, (0, 80) would be (1, 0).
    const std::vector<cell_t> before(screen_cells(), screen_cells() + 2000);
    printc(25, 0, 0x4F, 'X');
    printc(0, 80, 0x4F, 'X');
    printc(-1, -1, 0x4F, 'X');
    EXPECT_EQ(std::vector<cell_t>(screen_cells(), screen_cells() + 2000), before);
    EXPECT_EQ(screen_cell(25, 0), 0);
}

TEST_F(Screen, SaveCopiesTheWholeScreen) {
    // Attribute and glyph run at different steps, so swapped bytes or a shifted cell show up: cell
    // 2 has attribute 2 and glyph 26. Note that printc takes the attribute first, make_cell the
    // glyph.
    for (int i = 0; i < 2000; ++i) printc(i / 80, i % 80, i % 256, (i * 13) % 256);
    // The caller owns the buffer, and unique_ptr<cell_t[]> releases it with delete[].
    std::unique_ptr<cell_t[]> copy(ssave());
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(copy[i], make_cell((i * 13) % 256, i % 256)) << i;
    printc(0, 0, 7, 'x');
    EXPECT_EQ(copy[0], make_cell(0, 0)) << "a copy, not a view";
}

TEST_F(Screen, SaveWithoutMemoryGivesNull) {
    mem::options_t opt;
    opt.ssave_fails = true;
    mem::reset(opt);
    EXPECT_EQ(ssave(), nullptr);
}

TEST_F(Screen, ClearBlanksInLightGreyAndHomesTheCursor) {
    printc(10, 10, 0x4F, 'X');
    gotoxy_(12, 40);
    clrscr();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(screen_cell(r, c), make_cell(' ', 0x07));
    EXPECT_EQ(cursor().row, 0);
    EXPECT_EQ(cursor().col, 0);
}

TEST_F(Screen, CursorHideAndShowKeepTheShape) {
    EXPECT_TRUE(cursor().visible);
    hidecur();
    EXPECT_FALSE(cursor().visible);
    hidecur();
    showcur();
    EXPECT_TRUE(cursor().visible);
    EXPECT_EQ(cursor().start, 6);
    EXPECT_EQ(cursor().end, 7);
    showcur();
    EXPECT_TRUE(cursor().visible);
    gotoxy_(18, 0);
    EXPECT_EQ(cursor().row, 18);
    EXPECT_EQ(cursor().col, 0);
    gotoxy_(30, 90);
    EXPECT_EQ(cursor().row, 18) << "a place off the screen is ignored";
}

// Positions are screen coordinates. When writes is false, the cell at the starting position must
// still hold the filler dot.
struct out_case {
    const char* what;
    int row, col, ch;
    int row_after, col_after;
    bool writes;
    int bells;
};

const out_case outs[] = {
    {"glyph", 12, 2, 'A', 12, 3, true, 0},
    {"mask glyph", 12, 2, 0xFE, 12, 3, true, 0},
    {"bell", 12, 2, 7, 12, 2, false, 1},
    {"backspace", 12, 2, 8, 12, 1, false, 0},
    {"backspace at column 0", 12, 0, 8, 12, 0, false, 0},
    {"carriage return", 12, 40, 13, 12, 0, false, 0},
    {"line feed", 12, 40, 10, 13, 40, false, 0},
    {"wrap at the right edge", 12, 79, 'B', 13, 0, true, 0},
    {"bottom right stays", 24, 79, 'C', 24, 79, true, 0},
};

TEST_F(Screen, ConsoleOutputAtTheCursorKeepsTheColours) {
    for (const out_case& o : outs) {
        SCOPED_TRACE(o.what);
        mem::reset();
        // _stdoutch takes no attribute, so the row is given 0x1E beforehand to show that output
        // keeps the colour already in the cell.
        for (int c = 0; c < 80; ++c) printc(o.row, c, 0x1E, '.');
        gotoxy_(o.row, o.col);
        _stdoutch(o.ch);
        EXPECT_EQ(cursor().row, o.row_after);
        EXPECT_EQ(cursor().col, o.col_after);
        EXPECT_EQ(mem::bells(), o.bells);
        EXPECT_EQ(mem::glyph(o.row, o.col), o.writes ? o.ch : '.');
        EXPECT_EQ(mem::attr(o.row, o.col), 0x1E);
    }
}

TEST_F(Screen, EchoAndEraseLikeTheLineInput) {
    for (int c = 0; c < 80; ++c) printc(12, c, 14, ' ');
    gotoxy_(12, 2);
    for (int i = 0; i < 3; ++i) _stdoutch(0xFE);
    // Backspace only moves, so erasing takes three codes: from column 5 back to 4, a space that
    // blanks 4 and advances to 5, then back to 4.
    for (int ch : {8, 32, 8}) _stdoutch(ch);
    EXPECT_EQ(mem::row_text(12, 2, 5), "\xFE\xFE  ");
    EXPECT_EQ(cursor().col, 4);
    for (int c = 2; c <= 5; ++c) EXPECT_EQ(mem::attr(12, c), 14);
}

}  // namespace
