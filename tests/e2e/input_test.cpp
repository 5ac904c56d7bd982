// The masked line input on a real terminal: linedemo reads a line under libvterm and reports
// the exact bytes it got, for typed text, UTF-8, Backspace, control keys and mouse clicks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/e2e/harness.h"

namespace {

constexpr int FIELD_ROW = 12, FIELD_COL = 2, FIELD_LEN = 76, RESULT_ROW = 20;
constexpr int FIELD_FG = 14, FIELD_BG = 1;   // the field is drawn yellow on blue
constexpr char32_t MASK = U'\u25A0';         // cp437 FEh as the terminal shows it

// A left or right click as one write, the way a terminal reports a quick click.
std::string sgr_click(int row, int col, int button) {
    const std::string b = button == 0 ? "0" : "2";
    const std::string at = b + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1);
    return "\x1b[<" + at + "M" + "\x1b[<" + at + "m";
}

class LineInputTest : public ::testing::Test {
 protected:
    void SetUp() override {
        out = dir.path + "/result.txt";
        t = std::make_unique<e2e::term>(std::vector<std::string>{e2e::helper("linedemo"), out});
        ASSERT_TRUE(t->wait_text(FIELD_ROW - 2, "Type a line:"));
        ASSERT_TRUE(t->wait_for([&] { return t->mouse_mode() != 0; }));
        ASSERT_TRUE(wait_masks(0));
    }

    // The field shows exactly n mask glyphs then blanks, all in its own colours, with the
    // cursor after the last glyph.
    bool shows_masks(int n) {
        for (int i = 0; i < FIELD_LEN; ++i) {
            const e2e::cell c = t->at(FIELD_ROW, FIELD_COL + i);
            const char32_t want = i < n ? MASK : U' ';
            if (c.ch != want || c.fg != FIELD_FG || c.bg != FIELD_BG) return false;
        }
        return t->cursor_row() == FIELD_ROW && t->cursor_col() == FIELD_COL + n;
    }
    bool wait_masks(int n) { return t->wait_for([&] { return shows_masks(n); }); }

    // Waits for the program to end and returns what it reported, checking the screen too.
    std::string finish(int want_status) {
        EXPECT_EQ(t->wait_exit(), want_status);
        const std::string saved = dir.read("result.txt");
        const std::string line = saved.substr(0, saved.find('\n'));
        EXPECT_NE(t->row_text(RESULT_ROW).find(line.substr(0, 80)), std::string::npos)
            << "screen row: " << t->row_text(RESULT_ROW);
        return line;
    }

    e2e::tempdir dir;
    std::string out;
    std::unique_ptr<e2e::term> t;
};

TEST_F(LineInputTest, TypedBytesUtf8BackspaceAndControlKeysThenALeftClick) {
    t->send("ab");
    t->send("\xC3\xA9");   // é
    t->send("x");
    ASSERT_TRUE(wait_masks(4));
    t->key_backspace();    // 7Fh erases the x
    ASSERT_TRUE(wait_masks(3));
    t->send("\x01");       // Ctrl+A is a character like any other
    t->key_tab();
    ASSERT_TRUE(wait_masks(5));
    t->click(12, 40, 0);
    EXPECT_EQ(finish(0), "result=0 len=5 hex=61 62 82 01 09");
}

TEST_F(LineInputTest, KeysWithoutACharacterAndPointerMovesChangeNothing) {
    t->send("k");
    ASSERT_TRUE(wait_masks(1));
    t->key_up();
    t->key_left();
    t->key_pgup();
    t->key_home();
    t->key_delete();
    t->key_f(1);
    t->key_f(12);
    t->mouse_move(2, 2);
    t->mouse_move(23, 70);
    t->mouse_move(12, 40);
    t->send("\x1b" "a");   // Alt+A
    t->send("\xE2\x82\xAC");   // € has no cp437 glyph: nothing arrives
    t->send("z");
    ASSERT_TRUE(wait_masks(2));
    t->key_enter();
    EXPECT_EQ(finish(0), "result=0 len=2 hex=6B 7A");
}

TEST_F(LineInputTest, TheLineEndsOrIsAbandoned) {
    struct {
        const char* what;
        std::function<void(e2e::term&)> end;
        int status;
        std::string want;
    } const cases[] = {
        {"Enter", [](e2e::term& tt) { tt.key_enter(); }, 0, "result=0 len=3 hex=70 77 21"},
        {"left click away from the middle",
         [](e2e::term& tt) { tt.send(sgr_click(22, 5, 0)); }, 0, "result=0 len=3 hex=70 77 21"},
        {"right click", [](e2e::term& tt) { tt.click(12, 40, 1); }, 1, "result=1 len=0 hex="},
        {"right click away from the middle",
         [](e2e::term& tt) { tt.send(sgr_click(1, 75, 1)); }, 1, "result=1 len=0 hex="},
        {"Escape", [](e2e::term& tt) { tt.key_escape(); }, 1, "result=1 len=0 hex="},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) SetUp();
        first = false;
        t->send("pw!");
        ASSERT_TRUE(wait_masks(3));
        c.end(*t);
        EXPECT_EQ(finish(c.status), c.want);
    }
}

TEST_F(LineInputTest, SeventySixCharactersAtMost) {
    const std::string typed(80, 'q');
    t->send(typed);
    ASSERT_TRUE(wait_masks(76));
    t->key_backspace();
    t->send("RS");
    ASSERT_TRUE(wait_masks(76));
    t->key_enter();
    std::string want = "result=0 len=76 hex=";
    for (int i = 0; i < 75; ++i) want += "71 ";
    want += "52";
    EXPECT_EQ(finish(0), want);
}

}  // namespace
