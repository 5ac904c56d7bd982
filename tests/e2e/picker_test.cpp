// The file picker on a real terminal: pickdemo lists a directory under libvterm, and the tests
// read its columns and colours, move the bar with keys, and choose or leave with the mouse.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// "../", "./", "alpha.txt", "beta.txt", "gamma.txt", "sub/": nine cells wide, so six columns
// at inner columns 4, 16, 28, 40, 52 and 64 (gap 3, margin 1), screen columns one more.
const std::vector<std::string> ENTRIES = {"../", "./", "alpha.txt", "beta.txt", "gamma.txt",
                                          "sub/"};
const int COLUMN[] = {5, 17, 29, 41, 53, 65};
constexpr int FIRST_ROW = 4, WIDTH = 9;
constexpr int LIST_FG = 3, LIST_BG = 0, BAR_FG = 0, BAR_BG = 7;

std::string real(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// n cells from a column as text; a glyph outside ASCII reads as '#'.
std::string cells(e2e::term& t, int row, int col, int n) {
    std::string s;
    for (int c = col; c < col + n; ++c) {
        const char32_t ch = t.at(row, c).ch;
        s += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch == 0 ? ' ' : '#';
    }
    return s;
}

class PickerTerm : public ::testing::Test {
 protected:
    void SetUp() override {
        for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) work.file(f, "x");
        ASSERT_EQ(::mkdir((work.path + "/sub").c_str(), 0755), 0);
        work.file("sub/inner.txt", "y");
    }

    void start(const std::string& spec = "*.*") {
        e2e::options opt;
        opt.cwd = work.path;
        t = std::make_unique<e2e::term>(
            std::vector<std::string>{e2e::helper("pickdemo"), out.path + "/result.txt", spec},
            opt);
        ASSERT_TRUE(t->wait_text(FIRST_ROW, "gamma.txt"));
        ASSERT_TRUE(t->wait_for([&] { return t->mouse_mode() != 0; }));
        t->settle();
    }

    // The entry in column c of the first row, in the bar's colours or the list's.
    bool entry_shows(int c, bool bar) {
        const std::string text = cells(*t, FIRST_ROW, COLUMN[c], WIDTH);
        std::string want = ENTRIES[c];
        want.resize(WIDTH, ' ');
        if (text != want) return false;
        for (int k = 0; k < WIDTH; ++k) {
            const e2e::cell cell = t->at(FIRST_ROW, COLUMN[c] + k);
            if (cell.fg != (bar ? BAR_FG : LIST_FG) || cell.bg != (bar ? BAR_BG : LIST_BG))
                return false;
        }
        return true;
    }

    bool bar_on(int c) {
        return t->wait_for([&] {
            for (int i = 0; i < static_cast<int>(ENTRIES.size()); ++i)
                if (!entry_shows(i, i == c)) return false;
            return true;
        });
    }

    std::string result() {
        EXPECT_EQ(t->wait_exit(), 0);
        const std::string s = out.read("result.txt");
        return s.substr(0, s.find('\n'));
    }

    e2e::tempdir work, out;
    std::unique_ptr<e2e::term> t;
};

TEST_F(PickerTerm, ListDrawnInItsColumnsUnderItsTitle) {
    start();
    EXPECT_TRUE(bar_on(0));
    const std::string title = " " + real(work.path) + "/*.* ";
    const int at = 1 + 39 - static_cast<int>(title.size()) / 2;
    EXPECT_EQ(cells(*t, 3, at, static_cast<int>(title.size())), title);
    EXPECT_EQ(t->at(3, 0).ch, U'\u2554');    // the double border
    EXPECT_EQ(t->at(21, 79).ch, U'\u255D');
    EXPECT_EQ(t->at(4, 79).ch, U'\u2191');   // the scroll arrows
    EXPECT_EQ(t->at(20, 79).ch, U'\u2193');
    for (int row = FIRST_ROW + 1; row <= 20; ++row)
        EXPECT_EQ(cells(*t, row, 1, 78), std::string(78, ' ')) << "row " << row;
    t->key_escape();
    EXPECT_EQ(result(), "none error=1");
}

TEST_F(PickerTerm, BarMovedByKeysSendsOnlyTheChangedCells) {
    start();
    ASSERT_TRUE(bar_on(0));
    const size_t before = t->output().size();
    t->key_right();
    ASSERT_TRUE(bar_on(1));
    t->settle();
    // Two entries of nine cells with their colours and cursor moves, no page redrawn.
    EXPECT_LT(t->output().size() - before, 160u) << t->output().substr(before);
    t->key_end();
    ASSERT_TRUE(bar_on(5));
    t->key_home();
    ASSERT_TRUE(bar_on(0));
    t->send("g");   // the letter search
    ASSERT_TRUE(bar_on(4));
    t->key_left();
    ASSERT_TRUE(bar_on(3));
    t->key_enter();
    EXPECT_EQ(result(), "chose " + real(work.path) + "/beta.txt");
}

TEST_F(PickerTerm, ClicksWalkIntoADirectoryAndChooseAFile) {
    start();
    t->click(FIRST_ROW, COLUMN[5] + 1, 0);   // sub/
    ASSERT_TRUE(t->wait_text(FIRST_ROW, "inner.txt"));
    ASSERT_TRUE(t->wait_text(3, "/sub/*.*"));
    t->settle();
    // In sub: "../", "./", "inner.txt", the last at inner column 4 + 2 * 12.
    t->click(FIRST_ROW, 29 + 8, 0);
    EXPECT_EQ(result(), "chose " + real(work.path) + "/sub/inner.txt");
}

TEST_F(PickerTerm, ClickOnAGapChoosesNothingAndARightClickLeaves) {
    start();
    t->click(FIRST_ROW, COLUMN[2] - 1, 0);   // the gap before alpha.txt
    t->settle();
    EXPECT_TRUE(bar_on(0));
    t->click(12, 40, 1);
    EXPECT_EQ(result(), "none error=1");
}

TEST_F(PickerTerm, HeldButtonOnTheDownArrowScrolls) {
    for (int i = 0; i < 400; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        work.file(name, "");
    }
    e2e::options opt;
    opt.cwd = work.path;
    t = std::make_unique<e2e::term>(
        std::vector<std::string>{e2e::helper("pickdemo"), out.path + "/result.txt"}, opt);
    ASSERT_TRUE(t->wait_text(FIRST_ROW, "f000"));
    ASSERT_TRUE(t->wait_for([&] { return t->mouse_mode() != 0; }));
    const std::string first = t->row_text(FIRST_ROW);
    t->mouse_press(20, 79, 0);
    EXPECT_TRUE(t->wait_for([&] { return t->row_text(FIRST_ROW) != first; }));
    t->mouse_release(20, 79, 0);
    t->settle();
    // No entry shows the bar after an arrow scroll; Enter takes the entry cur moved to.
    for (int col = 1; col < 79; ++col) EXPECT_NE(t->at(FIRST_ROW, col).bg, BAR_BG);
    t->key_escape();
    EXPECT_EQ(result(), "none error=1");
}

}  // namespace
