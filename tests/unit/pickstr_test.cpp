// The pick list on the in-memory screen: column layouts, every key's effect on the bar and the
// page, the letter search, the failure codes, and the pointer loop under scripted mouse events.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "picker/pick_internal.h"
#include "picker/picker.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "tests/support/memory_backend.h"

namespace mem = kit::mem;
using kit::_pick_t;

namespace {

// Checks the pick list both in steps and as a whole. openlist fills a _pick_t and draws the first
// page; pickkey, mousepoll, mousehit and the scroll functions then act on it, so cur, top and
// bottom can be read after each step, while wpickstr covers complete calls. expect_page builds the
// expected screen from the table and hand-worked column starts, not from the list's own layout.
// The three attributes differ so that border, entries and bar can be told apart. PickList tests
// have no mouse; PickPointer tests script one.
constexpr int BATTR = 0x07, WATTR = 0x03, SATTR = 0x70;

// An ecol of -1 asks for a window as wide as its longest entry, and btype 5 is a window without a
// border.
struct rect_t {
    int srow, scol, erow, ecol, btype;
};

// The file-choice window: inner area 78 x 17.
constexpr rect_t FILE_WINDOW = {3, 0, 21, 79, 1};

// A table that keeps its strings alive, ended by a null pointer.
struct table_t {
    std::vector<std::string> names;
    std::vector<const char*> ptrs;
    explicit table_t(std::vector<std::string> n) : names(std::move(n)) {
        // The pointers are taken after the names have reached their final place; moving short
        // strings later would leave them dangling. For the same reason a table is not to be
        // copied.
        for (const std::string& s : names) ptrs.push_back(s.c_str());
        ptrs.push_back(nullptr);
    }
    const char* const* data() const { return ptrs.data(); }
};

// Names of exactly `len` characters: E0, E1, ... padded with dashes.
std::vector<std::string> numbered(int count, int len) {
    std::vector<std::string> v;
    for (int i = 0; i < count; ++i) {
        // len has to hold the E and the largest number, or resize cuts digits off and two entries
        // become the same. numbered(60, 3) runs from "E0-" to "E59".
        std::string s = "E" + std::to_string(i);
        s.resize(len, '-');
        v.push_back(s);
    }
    return v;
}

// Opens the list and draws its first page but reads no key, which lets a test make each step
// itself.
bool open(_pick_t& p, const table_t& t, const rect_t& r) {
    return picker::openlist(p, {r.srow, r.scol, r.erow, r.ecol, r.btype, BATTR, WATTR, SATTR},
                            t.data(), nullptr);
}

// Where column c starts on the screen, from hand-worked starts (inner columns).
struct expect_layout {
    // Counted from the window's inner edge: the first cell inside a border is 0.
    std::vector<int> starts;
    int width;
};

// The inner area must show entries top.. in reading order at the given column starts, cur
// in the bar's attribute, every other cell a blank in the window attribute.
void expect_page(const table_t& t, const rect_t& r, const expect_layout& lay, int top, int cur) {
    // One border cell on each side, or none with style 5; the inner size and the offsets below all
    // follow from it.
    const int b = r.btype == 5 ? 0 : 1;
    const int irows = r.erow - r.srow + 1 - 2 * b, iwidth = r.ecol - r.scol + 1 - 2 * b;
    const int cols = static_cast<int>(lay.starts.size());
    const int count = static_cast<int>(t.names.size());
    for (int row = 0; row < irows; ++row) {
        // Begins as blanks in the window's attribute, so gaps, margins and places after the last
        // entry are checked as strictly as the entries.
        std::string want(iwidth, ' ');
        std::vector<int> attrs(iwidth, WATTR);
        for (int c = 0; c < cols; ++c) {
            const int i = top + row * cols + c;
            const std::string text = i < count ? t.names[i] : "";
            for (int k = 0; k < lay.width; ++k) {
                if (k < static_cast<int>(text.size())) want[lay.starts[c] + k] = text[k];
                // The bar covers the full column width even where the name is shorter, but not the
                // gap beside it. A cur of -1 matches no entry and so expects no bar.
                if (i == cur) attrs[lay.starts[c] + k] = SATTR;
            }
        }
        const int srow = r.srow + b + row, scol0 = r.scol + b;
        ASSERT_EQ(mem::row_text(srow, scol0, scol0 + iwidth - 1), want) << "inner row " << row;
        for (int k = 0; k < iwidth; ++k)
            ASSERT_EQ(mem::attr(srow, scol0 + k), attrs[k]) << "inner row " << row << " col " << k;
    }
}

void expect_invariants(const _pick_t& p) {
    // A page starts at the beginning of a row, so entries keep their column while it scrolls.
    ASSERT_EQ(p.top % p.cols, 0);
    ASSERT_EQ(p.bottom, std::min(p.last, p.top + p.page - 1));
    if (p.top > 0) {
        // Once scrolled, the page has no empty row below: ten entries in four columns and two rows
        // give top 4 and bottom 9, and 9/4 - 4/4 is 1, one less than the rows.
        ASSERT_EQ(p.bottom / p.cols - p.top / p.cols, p.irows - 1);
    }
    // The current entry stays on the page, also when an arrow or the wheel has moved the page.
    ASSERT_LE(p.top, p.cur);
    ASSERT_LE(p.cur, p.bottom);
}

class PickList : public ::testing::Test {
 protected:
    void SetUp() override { mem::reset({.mouse = false}); }
};

// ------------------------------------------------------------------ layout

struct layout_case {
    const char* what;
    int longest;
    rect_t rect;
    int cols, gap, margin, page;
    std::vector<int> starts;
};

// The spare cells are shared among the gaps before, between and after the columns, and half of
// what is left becomes the margin. Seven columns of 8 in 78 leave 22 for eight gaps: 2 each, 6
// over, margin 3. The first column starts at 2 + 3 = 5 and the next ones every 8 + 2 cells.
TEST_F(PickList, ColumnLayouts) {
    const std::vector<layout_case> cases = {
        {"12 wide in 78x17", 12, FILE_WINDOW, 5, 3, 0, 85, {3, 18, 33, 48, 63}},
        {"13 wide in 78x17", 13, FILE_WINDOW, 5, 2, 0, 85, {2, 17, 32, 47, 62}},
        {"8 wide in 78x17", 8, FILE_WINDOW, 7, 2, 3, 119, {5, 15, 25, 35, 45, 55, 65}},
        {"sized to the entry", 12, {3, 10, 21, -1, 1}, 1, 0, 0, 17, {0}},
        {"no border, 20 wide", 4, {0, 0, 4, 19, 5}, 3, 2, 0, 15, {2, 8, 14}},
    };
    for (const layout_case& lc : cases) {
        SCOPED_TRACE(lc.what);
        mem::reset({.mouse = false});
        // All entries but number 7 are one character short, so the width has to come from a search
        // of the whole table and not from the first entry.
        std::vector<std::string> names = numbered(40, lc.longest - 1);
        names[7] = std::string(lc.longest, 'W');
        const table_t t(names);
        _pick_t p;
        ASSERT_TRUE(open(p, t, lc.rect));
        EXPECT_EQ(p.width, lc.longest);
        EXPECT_EQ(p.cols, lc.cols);
        EXPECT_EQ(p.gap, lc.gap);
        EXPECT_EQ(p.margin, lc.margin);
        EXPECT_EQ(p.page, lc.page);
        rect_t shown = lc.rect;
        // From column 10 with 12 characters the right border falls on 10 + 12 + 1 = 23.
        if (shown.ecol == -1) shown.ecol = shown.scol + lc.longest + 1;
        if (lc.rect.ecol == -1) {
            EXPECT_EQ(kit::wactive()->ecol, shown.ecol);
        }
        expect_page(t, shown, {lc.starts, lc.longest}, 0, 0);
    }
}

// ------------------------------------------------------------------ keys

// Ten entries in 4 columns and 2 rows: columns at inner 2, 7, 12 and 17.
constexpr rect_t TEN_WINDOW = {5, 10, 8, 33, 1};
// 22 inner cells take four columns of 3, and the other 10 make five gaps of 2.
const expect_layout TEN_LAYOUT = {{2, 7, 12, 17}, 3};

// A key and the state expected after it. Steps build on each other, so one wrong step usually
// fails those after it.
struct step_t {
    uint16_t key;
    int cur, top, bottom;
};

struct key_case {
    const char* what;
    std::vector<step_t> steps;
    rect_t rect = TEN_WINDOW;
};

// The same columns in a single row.
constexpr rect_t TEN_ONE_ROW = {5, 10, 7, 33, 1};

TEST_F(PickList, KeysMoveBarAndPage) {
    using namespace kit;
    // The rows are 0 to 3, 4 to 7 and 8 to 9, and two of them fit, so the pages are 0 to 7 and 4
    // to 9. Down from 6 finds no entry 10: the page scrolls but the bar stays. PgDn from 7 would
    // reach 11, which does not exist, and goes a row up to 7. With one row a row up would be off
    // the page, so the bar takes entry 9.
    const std::vector<key_case> cases = {
        {"down from 6 scrolls to show 4 to 9, bar stays",
         {{KEY_RIGHT, 1, 0, 7}, {KEY_RIGHT, 2, 0, 7}, {KEY_DOWN, 6, 0, 7}, {KEY_DOWN, 6, 4, 9},
          {KEY_DOWN, 6, 4, 9}, {KEY_UP, 2, 0, 7}, {KEY_UP, 2, 0, 7}}},
        {"down onto an entry below the page scrolls with the bar",
         {{KEY_DOWN, 4, 0, 7}, {KEY_DOWN, 8, 4, 9}, {KEY_UP, 4, 4, 9}, {KEY_UP, 0, 0, 7}}},
        {"pgdn onto a short last row goes one row up",
         {{KEY_END, 9, 4, 9}, {KEY_HOME, 0, 0, 7}, {KEY_LEFT, 0, 0, 7}, {KEY_DOWN, 4, 0, 7},
          {KEY_RIGHT, 5, 0, 7}, {KEY_RIGHT, 6, 0, 7}, {KEY_RIGHT, 7, 0, 7},
          {KEY_PGUP, 7, 0, 7}, {KEY_PGDN, 7, 4, 9}, {KEY_PGDN, 7, 4, 9}, {KEY_PGUP, 3, 0, 7}}},
        {"pgdn keeps the bar's place when that entry exists",
         {{KEY_RIGHT, 1, 0, 7}, {KEY_PGDN, 5, 4, 9}, {KEY_PGUP, 1, 0, 7}}},
        {"right and left wrap rows and scroll at the page's edges",
         {{KEY_END, 9, 4, 9}, {KEY_RIGHT, 9, 4, 9}, {KEY_LEFT, 8, 4, 9}, {KEY_LEFT, 7, 4, 9},
          {KEY_LEFT, 6, 4, 9}, {KEY_LEFT, 5, 4, 9}, {KEY_LEFT, 4, 4, 9}, {KEY_LEFT, 3, 0, 7},
          {KEY_RIGHT, 4, 0, 7}, {KEY_RIGHT, 5, 0, 7}, {KEY_RIGHT, 6, 0, 7},
          {KEY_RIGHT, 7, 0, 7}, {KEY_RIGHT, 8, 4, 9}}},
        {"end with the last entry on the page only moves the bar",
         {{KEY_DOWN, 4, 0, 7}, {KEY_DOWN, 8, 4, 9}, {KEY_END, 9, 4, 9}, {KEY_HOME, 0, 0, 7},
          {KEY_HOME, 0, 0, 7}}},
        {"home on the first page only moves the bar",
         {{KEY_RIGHT, 1, 0, 7}, {KEY_RIGHT, 2, 0, 7}, {KEY_HOME, 0, 0, 7}}},
        {"keys without a meaning do nothing",
         {{0x3B00, 0, 0, 7}, {KEY_INS, 0, 0, 7}, {KEY_TAB, 0, 0, 7}}},
        {"one row: pgdn onto a short last row puts the bar on the last entry, never off the page",
         {{KEY_RIGHT, 1, 0, 3}, {KEY_RIGHT, 2, 0, 3}, {KEY_PGDN, 6, 4, 7}, {KEY_PGDN, 9, 8, 9},
          {KEY_UP, 5, 4, 7}, {KEY_UP, 1, 0, 3}, {KEY_UP, 1, 0, 3}},
         TEN_ONE_ROW},
    };
    for (const key_case& kc : cases) {
        SCOPED_TRACE(kc.what);
        // Drops the window of the case before, so each list starts on an empty screen.
        mem::reset({.mouse = false});
        const table_t t(numbered(10, 3));
        _pick_t p;
        ASSERT_TRUE(open(p, t, kc.rect));
        ASSERT_EQ(p.cols, 4);
        ASSERT_EQ(p.page, 4 * (kc.rect.erow - kc.rect.srow - 1));
        expect_page(t, kc.rect, TEN_LAYOUT, 0, 0);
        for (size_t n = 0; n < kc.steps.size(); ++n) {
            const step_t& s = kc.steps[n];
            SCOPED_TRACE("step " + std::to_string(n));
            int result = 0;
            // False means that the key did not end the list, as Enter does.
            ASSERT_FALSE(picker::pickkey(p, s.key, &result));
            EXPECT_EQ(p.cur, s.cur);
            EXPECT_EQ(p.top, s.top);
            EXPECT_EQ(p.bottom, s.bottom);
            expect_page(t, kc.rect, TEN_LAYOUT, p.top, p.cur);
        }
    }
}

TEST_F(PickList, OneEntryMovesNowhere) {
    const table_t t({"ONLY"});
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    // The letter O matches the only entry, so the search has to come round to where it started and
    // stop there.
    const std::vector<uint16_t> keys = {kit::KEY_UP,  kit::KEY_DOWN, kit::KEY_LEFT,
                                        kit::KEY_RIGHT, kit::KEY_HOME, kit::KEY_END,
                                        kit::KEY_PGUP, kit::KEY_PGDN, 0x184F /* O */};
    for (uint16_t k : keys) {
        int result = 0;
        ASSERT_FALSE(picker::pickkey(p, k, &result));
        EXPECT_EQ(p.cur, 0);
        EXPECT_EQ(p.top, 0);
        EXPECT_EQ(p.bottom, 0);
    }
    // A start value that no entry has, so the 0 checked below must have been written by the call.
    int result = -5;
    EXPECT_TRUE(picker::pickkey(p, kit::KEY_ENTER, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(kit::_winfo.error, kit::W_NOERROR);
    EXPECT_EQ(kit::_winfo.total, 0);
}

struct search_step {
    uint16_t key;
    int cur, top, bottom;
};

// Entries 1, 2, 5 and 8 begin with b or B; 9 with z; 6 with the cp437 byte 82h.
TEST_F(PickList, LetterSearchWrapsAndIgnoresCase) {
    // Cases are mixed on purpose. "b2" and the 82h entry are there for a match inside a page and
    // for a byte outside ASCII.
    const table_t t({"apple", "Bravo", "berry", "cat", "Dog", "b2", "\x82t\xe9", "fig",
                     "Banana", "zed"});
    const rect_t r = {5, 10, 8, 45, 1};   // inner 34 x 2: 4 columns of 6
    const expect_layout lay = {{2, 10, 18, 26}, 6};
    _pick_t p;
    ASSERT_TRUE(open(p, t, r));
    ASSERT_EQ(p.cols, 4);
    // The low byte of a key is its character. The search begins after the current entry, so
    // repeated b's visit 1, 2, 5 and 8 and then wrap to 1. A2h differs from 82h by 20h, as small
    // letters do from capitals, and must still not match.
    const std::vector<search_step> steps = {
        {0x3062, 1, 0, 7},   // b
        {0x3042, 2, 0, 7},   // B
        {0x3062, 5, 0, 7},
        {0x3062, 8, 4, 9},   // off the page: the list ends within it, so the last page
        {0x3062, 1, 0, 7},   // wraps to the start
        {0x2C7A, 9, 4, 9},   // z
        {0x2C7A, 9, 4, 9},   // only the current entry starts with z
        {0x1071, 9, 4, 9},   // q: no entry
        {0x0082, 6, 4, 9},   // a byte above 127, as it is
        {0x00A2, 6, 4, 9},   // no case for it
        {0x0332, 6, 4, 9},   // 2: nothing starts with it
        {0x1E61, 0, 0, 7},   // a
    };
    for (size_t n = 0; n < steps.size(); ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        const search_step& s = steps[n];
        int result = 0;
        ASSERT_FALSE(picker::pickkey(p, s.key, &result));
        EXPECT_EQ(p.cur, s.cur);
        EXPECT_EQ(p.top, s.top);
        EXPECT_EQ(p.bottom, s.bottom);
        expect_page(t, r, lay, p.top, p.cur);
    }
}

TEST_F(PickList, SearchOffThePageStartsThePageAtItsRow) {
    std::vector<std::string> names = numbered(60, 3);
    // Entry 21 is in the row that starts at 20. Enough entries follow to fill a page from there,
    // so the page begins at that row: 20 to 27. A small x finds the capital.
    names[21] = "X21";
    const table_t u(names);
    const rect_t r = {5, 10, 8, 33, 1};   // 4 columns, 2 rows
    _pick_t p;
    ASSERT_TRUE(open(p, u, r));
    int result = 0;
    ASSERT_FALSE(picker::pickkey(p, 0x2D78, &result));   // x
    EXPECT_EQ(p.cur, 21);
    EXPECT_EQ(p.top, 20);
    EXPECT_EQ(p.bottom, 27);
    expect_page(u, r, TEN_LAYOUT, 20, 21);
}

// Random keys and arrow scrolls over lists of several sizes and windows: after every step
// the invariants hold and the screen shows exactly the page, with the bar on cur (or, after
// an arrow scroll and until a key moves the bar, on no entry at all).
TEST_F(PickList, InvariantsHoldAfterEveryStep) {
    struct run_t {
        int count, len;
        rect_t rect;
        expect_layout lay;
    };
    const std::vector<run_t> runs = {
        {10, 3, TEN_WINDOW, TEN_LAYOUT},
        {1, 3, TEN_WINDOW, TEN_LAYOUT},
        {7, 3, TEN_WINDOW, TEN_LAYOUT},
        {23, 3, TEN_WINDOW, TEN_LAYOUT},
        {300, 12, FILE_WINDOW, {{3, 18, 33, 48, 63}, 12}},
        {17, 76, FILE_WINDOW, {{1}, 76}},
    };
    // Values outside the list of keys, so one random choice can pick either a key or a scroll.
    constexpr uint16_t ARROW_DOWN = 1, ARROW_UP = 2;   // not keys: the mouse arrows' scroll
    const std::vector<uint16_t> steps = {kit::KEY_UP,   kit::KEY_DOWN, kit::KEY_LEFT,
                                         kit::KEY_RIGHT, kit::KEY_HOME, kit::KEY_END,
                                         kit::KEY_PGUP, kit::KEY_PGDN, 0x2D78 /* x */,
                                         ARROW_DOWN,    ARROW_UP};
    // A fixed seed makes every run the same, so the step and code in a failure message can be
    // reached again.
    std::mt19937 rng(5);
    for (const run_t& run : runs) {
        SCOPED_TRACE("count " + std::to_string(run.count));
        mem::reset({.mouse = false});
        std::vector<std::string> names = numbered(run.count, run.len);
        // Gives the letter search several targets in the longer lists; in the list of one entry it
        // finds that entry itself.
        for (int i = 0; i < run.count; i += 5) names[i][0] = 'X';
        const table_t t(names);
        _pick_t p;
        ASSERT_TRUE(open(p, t, run.rect));
        bool bar_shown = true;
        for (int n = 0; n < 1500; ++n) {
            const uint16_t k = steps[rng() % steps.size()];
            SCOPED_TRACE("step " + std::to_string(n) + " code " + std::to_string(k));
            // Kept from before the step, because whether the bar is still drawn depends on what
            // the step changed.
            const int before = p.cur, top = p.top;
            if (k == ARROW_DOWN || k == ARROW_UP) {
                if (k == ARROW_DOWN) picker::scrollfwd(p, 3);
                else picker::scrollback(p, 3);
                // At either end of the list a scroll changes nothing, and then a bar that was
                // drawn is still there.
                if (p.top != top) bar_shown = false;
            } else {
                int result = 0;
                ASSERT_FALSE(picker::pickkey(p, k, &result));
                // Every key that moves cur or redraws the page draws the bar; Down that only
                // brings a short row into view moves the page's contents as they are.
                if (p.cur != before || (p.top != top && k != kit::KEY_DOWN)) bar_shown = true;
            }
            expect_invariants(p);
            // Short lists are compared cell by cell after each step, the long one at each seventh
            // step to save time; the invariants above are checked at every step.
            if (n % 7 == 0 || run.count < 30)
                expect_page(t, run.rect, run.lay, p.top, bar_shown ? p.cur : -1);
        }
    }
}

// ------------------------------------------------------------------ whole calls and failures

TEST_F(PickList, EnterReturnsCurAndEscapeLeaves) {
    const table_t t(numbered(10, 3));
    // A cell inside the coming window, saved to show that closing it puts the screen back.
    const kit::cell_t before = kit::screen_cell(6, 15);
    mem::key(kit::KEY_RIGHT);
    mem::key(kit::KEY_DOWN);
    mem::key(kit::KEY_ENTER);
    // Right goes from 0 to 1, and Down adds the four columns: 5.
    EXPECT_EQ(wpickstr(5, 10, 8, 33, 1, BATTR, WATTR, SATTR, t.data(), nullptr), 5);
    EXPECT_EQ(kit::_winfo.error, kit::W_NOERROR);
    EXPECT_EQ(kit::_winfo.total, 0);
    EXPECT_EQ(kit::screen_cell(6, 15), before);

    mem::key(kit::KEY_END);
    mem::key(kit::KEY_ESC);
    // The bar was on entry 9 when Escape came, yet the result is -1 and not the entry.
    EXPECT_EQ(wpickstr(5, 10, 8, 33, 1, BATTR, WATTR, SATTR, t.data(), nullptr), -1);
    EXPECT_EQ(kit::_winfo.error, kit::W_ESCPRESS);
    EXPECT_EQ(kit::_winfo.total, 0);
}

int opened_calls = 0;
void count_open() {
    ++opened_calls;
    // Called with the window open and before any entry is drawn.
    EXPECT_EQ(kit::_winfo.total, 1);
    // The first entry will start here: column 10, one for the border, two for the gap.
    EXPECT_EQ(mem::glyph(6, 13), ' ');
}

TEST_F(PickList, OnOpenRunsOnceBeforeTheEntries) {
    // A plain global that no SetUp resets, so the test has to clear it.
    opened_calls = 0;
    const table_t t(numbered(10, 3));
    mem::key(kit::KEY_ESC);
    wpickstr(5, 10, 8, 33, 1, BATTR, WATTR, SATTR, t.data(), count_open);
    EXPECT_EQ(opened_calls, 1);
}

struct failure_case {
    const char* what;
    rect_t rect;
    int longest;
    bool alloc_fails;
    uint16_t error;
};

TEST_F(PickList, FailuresOpenNoWindow) {
    // Worked widths: 79 characters do not fit in 78 cells, nor 11 in the 10 cells of columns 0 to
    // 9. An entry of 75 from column 10 would put the right border on 86, beyond column 79.
    const std::vector<failure_case> cases = {
        {"one cell wider than the inside", FILE_WINDOW, 79, false, kit::W_STRLONG},
        {"wider than a window without border", {0, 0, 4, 9, 5}, 11, false, kit::W_STRLONG},
        {"border style 9", {3, 0, 21, 79, 9}, 12, false, kit::W_INVBTYPE},
        {"rows off the screen", {3, 0, 30, 79, 1}, 12, false, kit::W_INVCOORD},
        {"sized to an entry too wide for the screen", {3, 10, 21, -1, 1}, 75, false,
         kit::W_INVCOORD},
        {"no memory for the window", FILE_WINDOW, 12, true, kit::W_ALLOCERR},
    };
    for (const failure_case& fc : cases) {
        SCOPED_TRACE(fc.what);
        mem::reset({.mouse = false, .window_alloc_fails = fc.alloc_fails});
        std::vector<std::string> names = numbered(5, 3);
        // One long entry among short ones is enough to fail the whole call.
        names[2] = std::string(fc.longest, 'L');
        const table_t t(names);
        // Left in the queue on purpose: if a list did open it would take this Enter, and the
        // pending count below would fall to 0.
        mem::key(kit::KEY_ENTER);
        const rect_t& r = fc.rect;
        EXPECT_EQ(wpickstr(r.srow, r.scol, r.erow, r.ecol, r.btype, BATTR, WATTR, SATTR,
                           t.data(), nullptr),
                  -1);
        EXPECT_EQ(kit::_winfo.error, fc.error);
        EXPECT_EQ(kit::_winfo.total, 0);
        // A blank row 3, where most of these windows would have their top border, shows that no
        // frame was drawn before the failure was found.
        EXPECT_EQ(mem::row_text(3), std::string(80, ' '));
        EXPECT_EQ(mem::pending(), 1u) << "no key was read";
    }
}

TEST_F(PickList, EntryAsWideAsTheInsideFits) {
    std::vector<std::string> names = numbered(5, 3);
    // Exactly the 78 inner cells: one column with no gaps, so Down moves by a single entry.
    names[1] = std::string(78, 'L');
    const table_t t(names);
    mem::key(kit::KEY_DOWN);
    mem::key(kit::KEY_ENTER);
    EXPECT_EQ(wpickstr(3, 0, 21, 79, 1, BATTR, WATTR, SATTR, t.data(), nullptr), 1);
    EXPECT_EQ(kit::_winfo.error, kit::W_NOERROR);
}

TEST_F(PickList, EmptyTableIsRefused) {
    // Only the terminator: the list has no entry to put the bar on, so it is refused before a
    // window opens.
    const char* none[] = {nullptr};
    EXPECT_EQ(wpickstr(3, 0, 21, 79, 1, BATTR, WATTR, SATTR, none, nullptr), -1);
    EXPECT_EQ(kit::_winfo.error, kit::W_NOMATCH);
    EXPECT_EQ(kit::_winfo.total, 0);
}

// ------------------------------------------------------------------ pointer

class PickPointer : public ::testing::Test {
 protected:
    // The helper returns a bool so that the ASSERT stands here and in the tests that call it, and
    // ends them. Inside the helper it could not stop its caller.
    void SetUp() override { ASSERT_TRUE(fresh_pointer()); }
    // A fresh driver with the pick list's pointer in use, as each case of a table begins.
    static bool fresh_pointer() {
        mem::reset();
        if (!kit::msinit()) return false;
        // The level at which the list uses the pointer in these tests; at level 1 it draws no
        // arrows and mousepoll returns at once.
        kit::mssupport(3);
        return true;
    }
};

TEST_F(PickPointer, ArrowsOnTheRightBorder) {
    struct arrow_case {
        const char* what;
        rect_t rect;
        bool mouse;
        bool arrows;
    };
    const std::vector<arrow_case> cases = {
        {"the file window", FILE_WINDOW, true, true},
        {"no mouse", FILE_WINDOW, false, false},
        {"no border", {3, 0, 21, 79, 5}, true, false},
        {"one inner row", {3, 0, 5, 79, 1}, true, false},
        {"two inner rows", {3, 0, 6, 79, 1}, true, true},
    };
    for (const arrow_case& ac : cases) {
        SCOPED_TRACE(ac.what);
        mem::reset({.mouse = ac.mouse});
        // Skipped without a mouse, which leaves the level at 0 for that case.
        if (kit::msinit()) kit::mssupport(3);
        const table_t t(numbered(200, 12));
        _pick_t p;
        ASSERT_TRUE(open(p, t, ac.rect));
        EXPECT_EQ(p.arrows, ac.arrows ? 1 : 0);
        // The arrows take the right border beside the first and last inner rows. With a single
        // inner row both would need the same cell, and none is drawn.
        const int up = ac.rect.srow + 1, down = ac.rect.erow - 1;
        if (ac.arrows) {
            // 18h and 19h are the cp437 up and down arrows, drawn in the border's attribute.
            EXPECT_EQ(mem::glyph(up, 79), 0x18);
            EXPECT_EQ(mem::attr(up, 79), BATTR);
            EXPECT_EQ(mem::glyph(down, 79), 0x19);
            EXPECT_EQ(mem::attr(down, 79), BATTR);
        } else if (ac.rect.btype != 5) {
            // BAh is the double vertical line: where arrows are not used the border stays whole.
            EXPECT_EQ(mem::glyph(up, 79), 0xBA);
            EXPECT_EQ(mem::glyph(down, 79), 0xBA);
        }
    }
}

TEST_F(PickPointer, HitTest) {
    const table_t t(numbered(200, 12));
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    // Columns at inner 3, 18, 33, 48, 63: screen columns 4, 19, 34, 49, 64.
    const std::vector<std::array<int, 3>> cases = {
        {4, 4, 0},    {4, 15, 0},  {4, 16, -1}, {4, 18, -1}, {4, 19, 1},  {4, 64, 4},
        {4, 75, 4},   {4, 76, -1}, {5, 4, 5},   {20, 64, 84}, {4, 3, -1}, {3, 4, -1},
        {21, 4, -1},  {4, 79, -2}, {20, 79, -3}, {12, 79, -1}, {4, 0, -1},
    };
    // An entry's index, or -2 for the up arrow, -3 for the down arrow and -1 for anything else. A
    // column of 12 from screen column 4 ends at 15, so 16 is already the gap. Row 20, column 64 is
    // the seventeenth row and fifth column: 16 * 5 + 4 = 84.
    for (const auto& c : cases)
        EXPECT_EQ(picker::mousehit(p, c[0], c[1]), c[2]) << "row " << c[0] << " col " << c[1];
    // Past the last entry the page is blanks, and they are no entry.
    const table_t few(numbered(7, 12));
    _pick_t q;
    ASSERT_TRUE(open(q, few, FILE_WINDOW));
    // Seven entries fill one row and two places of the next, so the cell for entry 7 is blank and
    // must give -1.
    EXPECT_EQ(picker::mousehit(q, 5, 19), 6);
    EXPECT_EQ(picker::mousehit(q, 5, 34), -1);
    EXPECT_EQ(picker::mousehit(q, 6, 4), -1);
}

TEST_F(PickPointer, RightClickLeaves) {
    const table_t t(numbered(30, 12));
    mem::click(10, 40, 1);
    // A right click counts as Escape wherever in the window it lands, here above an entry's row or
    // not.
    EXPECT_EQ(wpickstr(3, 0, 21, 79, 1, BATTR, WATTR, SATTR, t.data(), nullptr), -1);
    EXPECT_EQ(kit::_winfo.error, kit::W_ESCPRESS);
    EXPECT_EQ(kit::_winfo.total, 0);
    // The pointer is hidden again on the way out, so it does not stay on the caller's screen.
    EXPECT_FALSE(kit::pointer().shown);
}

TEST_F(PickPointer, LeftReleaseOnAnEntryChoosesIt) {
    const table_t t(numbered(30, 12));
    mem::click(5, 20, 0);   // row 1, column 1: entry 6
    EXPECT_EQ(wpickstr(3, 0, 21, 79, 1, BATTR, WATTR, SATTR, t.data(), nullptr), 6);
    EXPECT_EQ(kit::_winfo.error, kit::W_NOERROR);
}

TEST_F(PickPointer, ReleasesElsewhereAreDiscarded) {
    const table_t t(numbered(30, 12));
    // The release alone decides. A press on entry 6 let go over a gap chooses nothing, while a
    // press over a gap let go over entry 14 chooses it.
    mem::move(5, 20);   // on entry 6
    mem::press(0);
    mem::move(5, 17);   // the gap
    mem::release(0);
    mem::click(4, 1, 0);    // the margin
    mem::click(3, 40, 0);   // the border
    mem::click(12, 4, 0);   // blanks after the last entry
    mem::move(6, 17);       // press over a gap ...
    mem::press(0);
    mem::move(6, 64);       // ... released over entry 14
    mem::release(0);
    EXPECT_EQ(wpickstr(3, 0, 21, 79, 1, BATTR, WATTR, SATTR, t.data(), nullptr), 14);
    // All events were taken, so the four releases before the last were read and dropped, not left
    // for later.
    EXPECT_EQ(mem::pending(), 0u);
}

// The bar is not on any entry after an arrow scroll; cur moved with the page.
TEST_F(PickPointer, HeldLeftButtonOnTheDownArrowScrollsOneRowPerTick) {
    const table_t t(numbered(200, 12));
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    int result = 0;
    // Moves off entry 0 so that cur can be seen to keep its column while the page scrolls.
    ASSERT_FALSE(picker::pickkey(p, kit::KEY_RIGHT, &result));
    mem::move(20, 79);
    mem::press(0);
    // Three separate ticks and not ticks(3), so the loop gets a turn at each.
    for (int i = 0; i < 3; ++i) mem::ticks(1);
    mem::release(0);
    mem::key(kit::KEY_ENTER);
    const uint32_t start = mem::now();
    // 0 means that a key is waiting. mousepoll leaves it in the queue, and the test fetches it
    // with bioskey below, as a caller would.
    EXPECT_EQ(picker::mousepoll(p), 0);
    // One row after each of the three ticks and one before the release came in.
    EXPECT_EQ(mem::now() - start, 4u);
    // Four rows of five entries; cur moves by the same 20 and so stays in the first row.
    EXPECT_EQ(p.top, 4 * 5);
    EXPECT_EQ(p.cur, 1 + 4 * 5);
    expect_invariants(p);
    for (int c : {4, 19, 34, 49, 64})
        for (int row = 4; row <= 20; ++row) EXPECT_EQ(mem::attr(row, c), WATTR);
    // Top 20 puts E20 in the first cell, and the last place on the page is 20 + 84 = 104.
    EXPECT_EQ(mem::row_text(4, 4, 15), "E20---------");
    EXPECT_EQ(mem::row_text(20, 64, 75), "E104--------");
    ASSERT_TRUE(picker::pickkey(p, static_cast<uint16_t>(kit::bioskey(0)), &result));
    EXPECT_EQ(result, 21);
}

TEST_F(PickPointer, UpArrowScrollsBackAndStopsAtTheStart) {
    const table_t t(numbered(200, 12));
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    int result = 0;
    ASSERT_FALSE(picker::pickkey(p, kit::KEY_PGDN, &result));
    // A page is 17 rows of 5 entries, 85 in all.
    ASSERT_EQ(p.top, 85);
    mem::move(4, 79);
    mem::press(0);
    mem::ticks(1);
    mem::key(kit::KEY_DOWN);
    EXPECT_EQ(picker::mousepoll(p), 0);
    // One row back after the tick and one more before the key is noticed: 85 - 10 = 75.
    EXPECT_EQ(p.top, 75);
    EXPECT_EQ(p.cur, 75);
    ASSERT_FALSE(picker::pickkey(p, static_cast<uint16_t>(kit::bioskey(0)), &result));
    // Down counts from cur although the bar was not drawn: 75 + 5 = 80.
    EXPECT_EQ(p.cur, 80);

    // Held at the top of the list: nothing moves, and a key still comes through.
    ASSERT_FALSE(picker::pickkey(p, kit::KEY_HOME, &result));
    // No release was scripted, so the button is still down on the up arrow while this key comes
    // in.
    mem::key(kit::KEY_RIGHT);
    EXPECT_EQ(picker::mousepoll(p), 0);
    EXPECT_EQ(p.top, 0);
    ASSERT_FALSE(picker::pickkey(p, static_cast<uint16_t>(kit::bioskey(0)), &result));
    EXPECT_EQ(p.cur, 1);
}

TEST_F(PickPointer, HeldAtTheEndChangesNothingAndStillTakesClicks) {
    const table_t t(numbered(200, 12));
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    int result = 0;
    // 200 entries are 40 rows, and the last 17 start at entry 115, so the arrow has nothing left
    // to scroll.
    ASSERT_FALSE(picker::pickkey(p, kit::KEY_END, &result));
    const int top = p.top;
    mem::move(20, 79);
    mem::press(0);
    mem::ticks(5);
    mem::release(0);
    mem::move(10, 78);      // the right margin
    mem::click(4, 4, 0);    // the page's first entry
    // A click on an entry is answered as Enter with cur already set to it, so the caller can treat
    // it like the key.
    EXPECT_EQ(picker::mousepoll(p), kit::KEY_ENTER);
    EXPECT_EQ(mem::pending(), 0u);
    EXPECT_EQ(p.top, top);
    EXPECT_EQ(p.cur, top);
}

// With the pointer held to the file window's rows and columns as the program holds it, what
// the mouse does beyond them is drawn at their edge but acts on nothing; the same inside acts.
TEST_F(PickPointer, BeyondThePointerBoundsNothingActs) {
    struct bound_case {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing. It runs only
        // after the list is open.
        void (*script)();
        uint16_t result;   // of the loop: 0 when the key after the script ended it
        int top, cur;
    };
    // The pointer held at 20,79 sits on the down arrow even when the terminal reported 22,79, so
    // the list has to ask for the reported place as well. On the arrow itself three ticks give
    // four rows, 20 entries; the corner at 20,4 is entry 16 * 5 = 80.
    const bound_case cases[] = {
        {"left click on the title window", [] { mem::click(1, 20, 0); }, 0, 0, 0},
        {"left click on the help window", [] { mem::click(23, 20, 0); }, 0, 0, 0},
        {"left click below 25 rows", [] { mem::click(27, 20, 0); }, 0, 0, 0},
        {"left click on the border's column 0", [] { mem::click(10, 0, 0); }, 0, 0, 0},
        {"right click on the title window", [] { mem::click(1, 40, 1); }, 0, 0, 0},
        {"right click right of 80 columns", [] { mem::click(12, 90, 1); }, 0, 0, 0},
        {"held below the down arrow", [] { mem::move(22, 79); mem::press(0); mem::ticks(3); }, 0, 0, 0},
        {"held right of the down arrow", [] { mem::move(20, 85); mem::press(0); mem::ticks(3); }, 0, 0, 0},
        {"wheel on the help window", [] { mem::wheel(23, 40, 2); }, 0, 0, 0},
        {"left click inside", [] { mem::click(4, 20, 0); }, kit::KEY_ENTER, 0, 1},
        {"left click on the bounds' corner", [] { mem::click(20, 4, 0); }, kit::KEY_ENTER, 0, 80},
        {"right click inside", [] { mem::click(12, 40, 1); }, kit::KEY_ESC, 0, 0},
        {"held on the down arrow", [] { mem::move(20, 79); mem::press(0); mem::ticks(3); }, 0, 20, 20},
        {"pressed inside, released beyond",
         [] { mem::move(4, 20); mem::press(0); mem::move(2, 20); mem::release(0); }, 0, 0, 0},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fresh_pointer());
        // Set before the list opens and dropped by msinit in fresh_pointer, so each case sets its
        // own.
        kit::mshbounds(1, 79);
        kit::msvbounds(4, 20);
        const table_t t(numbered(200, 12));
        _pick_t p;
        ASSERT_TRUE(open(p, t, FILE_WINDOW));
        c.script();
        // Ends the loop where the mouse did nothing. mousepoll does not act on it, so top and cur
        // are as the mouse left them; where a click acts, the loop returns before this key counts.
        mem::key(kit::KEY_HOME);
        EXPECT_EQ(picker::mousepoll(p), c.result);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.cur, c.cur);
    }
}

// A notch scrolls one row as the arrows do (the bar left undrawn, cur moving with the page);
// over anything but the list's window the wheel does nothing.
TEST_F(PickPointer, WheelScrollsTheListOneRowANotch) {
    struct wheel_case {
        const char* what;
        std::vector<std::array<int, 3>> notches;   // row, column, notches
        int top, cur;
    };
    // Positive notches go down. On the right border at row 4 the wheel scrolls down although the
    // up arrow is there. Forty notches stop at row 40 - 17 = 23, entry 115.
    const std::vector<wheel_case> cases = {
        {"one down", {{10, 40, 1}}, 5, 5},
        {"three down, one up", {{10, 40, 3}, {12, 4, -1}}, 10, 10},
        {"up at the start", {{10, 40, -2}}, 0, 0},
        {"on the right border", {{4, 79, 1}}, 5, 5},
        {"down past the end", {{10, 40, 40}}, 115, 115},   // 40 rows, 17 on the page
        {"beside the window", {{22, 40, 1}, {1, 40, 1}}, 0, 0},
    };
    for (const wheel_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fresh_pointer());
        const table_t t(numbered(200, 12));
        _pick_t p;
        ASSERT_TRUE(open(p, t, FILE_WINDOW));
        // Queued together, so several events may add up before the loop looks; the net movement
        // has to be the same.
        for (const auto& n : c.notches) mem::wheel(n[0], n[1], n[2]);
        mem::key(kit::KEY_HOME);
        EXPECT_EQ(picker::mousepoll(p), 0);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.cur, c.cur);
        expect_invariants(p);
        if (c.top > 0) {
            for (int row = 4; row <= 20; ++row) EXPECT_EQ(mem::attr(row, 4), WATTR) << "no bar";
        }
    }
    // Notches made before the loop began do not count.
    ASSERT_TRUE(fresh_pointer());
    const table_t t(numbered(200, 12));
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    // Goes straight into the driver instead of the script, so it has arrived before mousepoll
    // starts and must be thrown away.
    kit::detail::sink_mouse(kit::detail::MOUSE_WHEEL, 1, 10, 40);
    mem::key(kit::KEY_HOME);
    EXPECT_EQ(picker::mousepoll(p), 0);
    EXPECT_EQ(p.top, 0);
}

TEST_F(PickPointer, KeyAnsweredWhileThePointerRests) {
    const table_t t(numbered(30, 12));
    // The pointer rests on entry 6, but Right moves from the bar at 0 to 1: hovering does not
    // select.
    mem::move(5, 20);
    mem::key(kit::KEY_RIGHT);
    mem::key(kit::KEY_ENTER);
    EXPECT_EQ(wpickstr(3, 0, 21, 79, 1, BATTR, WATTR, SATTR, t.data(), nullptr), 1);
}

TEST_F(PickPointer, ClickBeforeTheLoopDoesNotCount) {
    const table_t t(numbered(30, 12));
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    // Arrived while the list was busy: the loop clears the counters before it looks.
    kit::detail::sink_mouse(kit::detail::MOUSE_PRESS, 0, 4, 4);
    // Together with the press above a full click on entry 0, which would have returned Enter if
    // the loop had not cleared it.
    kit::detail::sink_mouse(kit::detail::MOUSE_RELEASE, 0, 4, 4);
    mem::key(kit::KEY_DOWN);
    EXPECT_EQ(picker::mousepoll(p), 0);
    // Still 0, because the Down that ended the loop is left for the caller to handle.
    EXPECT_EQ(p.cur, 0);
}

TEST_F(PickPointer, WithoutThePointerLevelTheLoopLeavesAtOnce) {
    // Lowered before the list opens, since opening decides whether the arrows are drawn.
    kit::mssupport(1);
    const table_t t(numbered(30, 12));
    _pick_t p;
    ASSERT_TRUE(open(p, t, FILE_WINDOW));
    EXPECT_EQ(p.arrows, 0);
    mem::click(4, 4, 0);
    EXPECT_EQ(picker::mousepoll(p), 0);
    // The click's three events are still queued: the loop returned without waiting for any of
    // them.
    EXPECT_EQ(mem::pending(), 3u);
}

}  // namespace
