// What sealix leaves on a terminal whose own colours are black on white: the rows below the
// information window in those colours after an exit, the screen kept above the cursor or
// cleared after a signal, the screens in line drawing or ASCII without a UTF-8 locale, and
// the terminals it refuses to start on.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

e2e::options light(const e2e::tempdir& dir, int rows, int cols, std::vector<std::string> env = {}) {
    e2e::options o;
    o.cwd = dir.path;
    o.rows = rows;
    o.cols = cols;
    o.env = std::move(env);
    o.light = true;
    return o;
}

bool in_terminal_colours(const e2e::cell& c) { return c.ch == U' ' && c.default_fg && c.default_bg; }

// Every cell of rows [first, last] from column col0 on is a blank in the terminal's colours.
void expect_terminal_rows(e2e::term& t, int first, int last, int col0 = 0) {
    for (int r = first; r <= last; ++r)
        for (int c = col0; c < t.cols(); ++c)
            ASSERT_TRUE(in_terminal_colours(t.at(r, c))) << "row " << r << ", column " << c;
}

void wait_for_list(e2e::term& t) {
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(t.wait_text(22, "[Help]"));
    t.settle();
}

TEST(restore_e2e, rows_below_the_information_window_take_the_terminals_colours) {
    struct case_t {
        int rows, cols;
        bool cipher;   // or Escape at the first choice
    };
    for (const case_t c : {case_t{25, 80, false}, case_t{25, 80, true}, case_t{30, 100, true}}) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) +
                     (c.cipher ? ", a file ciphered" : ", Escape"));
        e2e::tempdir dir;
        dir.file("plain.bin", std::string(6, '\0'));
        e2e::term t({e2e::binary()}, light(dir, c.rows, c.cols));
        ASSERT_NO_FATAL_FAILURE(wait_for_list(t));
        if (c.cipher) {
            t.send("p");
            t.key_enter();
            ASSERT_TRUE(t.wait_text(10, "[Password]"));
            t.send("abc\r");
        } else {
            t.key_escape();
        }
        ASSERT_EQ(t.wait_exit(10000), 0);
        // The information window in the program's own colours, black behind it.
        EXPECT_EQ(t.at(0, 0).ch, U'\u2584');
        EXPECT_EQ(t.at(0, 0).fg, 9);
        EXPECT_EQ(t.at(2, 8).fg, 3);
        EXPECT_FALSE(t.at(2, 8).default_bg);
        EXPECT_FALSE(t.at(17, 79).default_bg);
        EXPECT_FALSE(t.at(10, 40).default_bg);
        EXPECT_NO_FATAL_FAILURE(expect_terminal_rows(t, 18, c.rows - 1));
        EXPECT_NO_FATAL_FAILURE(expect_terminal_rows(t, 0, 17, 80));
        EXPECT_EQ(t.cursor_row(), 18);
        EXPECT_EQ(t.cursor_col(), 0);
        EXPECT_TRUE(t.cursor_visible());
        EXPECT_EQ(t.mouse_mode(), 0);
    }
}

TEST(restore_e2e, after_a_signal_nothing_is_written_over) {
    for (int rows : {25, 30}) {
        for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, signal " + std::to_string(signo));
            e2e::tempdir dir;
            dir.file("plain.bin", std::string(6, '\0'));
            e2e::term t({e2e::binary()}, light(dir, rows, 80));
            ASSERT_NO_FATAL_FAILURE(wait_for_list(t));
            kill(t.pid(), signo);
            ASSERT_EQ(t.wait_exit(), 128 + signo);
            EXPECT_TRUE(t.cursor_visible());
            EXPECT_EQ(t.mouse_mode(), 0);
            if (rows == 25) {   // no row below the screen: cleared, the cursor at the top
                EXPECT_NO_FATAL_FAILURE(expect_terminal_rows(t, 0, rows - 1));
                EXPECT_EQ(t.cursor_row(), 0);
            } else {            // the screen kept, the cursor on the first row below it
                EXPECT_NE(t.row_text(0).find("[Sealix v.1.3]"), std::string::npos);
                EXPECT_NE(t.row_text(23).find("to move through files"), std::string::npos);
                EXPECT_FALSE(t.at(24, 0).default_bg);
                EXPECT_NO_FATAL_FAILURE(expect_terminal_rows(t, 25, rows - 1));
                EXPECT_EQ(t.cursor_row(), 25);
            }
            EXPECT_EQ(t.cursor_col(), 0);
        }
    }
}

// The screens of a run, read at the list, the password and the end.
struct screens_t {
    std::u32string list_top, list_side, help, mask, info_top;
};

screens_t run_and_read(const std::vector<std::string>& env) {
    e2e::tempdir dir;
    dir.file("plain.bin", std::string(6, '\0'));
    e2e::term t({e2e::binary()}, light(dir, 25, 80, env));
    screens_t s;
    EXPECT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    EXPECT_TRUE(t.wait_text(22, "[Help]"));
    t.settle();
    auto cells = [&](int row, int col, int n) {
        std::u32string out;
        for (int i = 0; i < n; ++i) out.push_back(t.at(row, col + i).ch);
        return out;
    };
    s.list_top = cells(3, 0, 3) + cells(3, 78, 2);
    s.list_side = {t.at(4, 0).ch, t.at(4, 79).ch, t.at(20, 79).ch, t.at(21, 0).ch};
    s.help = cells(23, 45, 9);
    t.send("p");
    t.key_enter();
    EXPECT_TRUE(t.wait_text(10, "[Password]"));
    t.send("ab");
    t.settle();
    s.mask = cells(12, 2, 3);
    t.send("\r");
    EXPECT_EQ(t.wait_exit(10000), 0);
    s.info_top = cells(0, 0, 2) + cells(1, 0, 1) + cells(1, 79, 1) + cells(17, 0, 1);
    const std::string out = t.output();
    if (std::find(env.begin(), env.end(), "LANG=C") != env.end()) {
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char b) { return (b & 0x80) == 0; }))
            << "a byte beyond ASCII";
    }
    return s;
}

// Double lines become the single ones of the line-drawing set, arrows ^ v > <, the mask and
// the half blocks #; without a line-drawing set the borders are + - |.
TEST(restore_e2e, screens_without_a_utf8_locale) {
    e2e::tempdir terminfo;
    const bool have_noacs = e2e::compile_terminfo(terminfo,
                                                   "xterm-noacs|xterm without line drawing,\n"
                                                   "\tacsc@, smacs@, rmacs@, enacs@, use=xterm-256color,\n");
    struct case_t {
        std::vector<std::string> env;
        screens_t want;
    };
    const std::vector<case_t> cases = {
        {{"LANG=C.UTF-8"}, {U"╔═══╗", U"║↑↓╚", U"<↑ ↓ → ←>", U"■■ ", U"▄▄▌▐▀"}},
        {{"LANG=C"}, {U"┌───┐", U"│^v└", U"<^ v > <>", U"## ", U"####"  U"#"}},
        {{"TERMINFO=" + terminfo.path, "TERM=xterm-noacs", "LANG=C"},
         {U"+---+", U"|^v+", U"<^ v > <>", U"## ", U"#####"}},
    };
    for (const case_t& c : cases) {
        if (c.env.size() > 1 && !have_noacs) continue;
        SCOPED_TRACE(c.env.back() + (c.env.size() > 1 ? " without line drawing" : ""));
        const screens_t s = run_and_read(c.env);
        EXPECT_EQ(s.list_top, c.want.list_top);
        EXPECT_EQ(s.list_side, c.want.list_side);
        EXPECT_EQ(s.help, c.want.help);
        EXPECT_EQ(s.mask, c.want.mask);
        EXPECT_EQ(s.info_top, c.want.info_top);
    }
    REQUIRE_OR_SKIP(have_noacs, "tic, to compile a terminal type without line drawing");
}

TEST(restore_e2e, terminals_that_cannot_show_the_screens_are_refused) {
    e2e::tempdir terminfo;
    const bool have_nocup = e2e::compile_terminfo(terminfo,
                                                   "xterm-nocup|xterm without cursor addressing,\n"
                                                   "\tcup@, use=xterm-256color,\n");
    struct case_t {
        std::vector<std::string> env;
        std::string message;
        bool unset_term = false;   // started through `env -u TERM`
    };
    const std::string no_term = "sealix: TERM is not set: the terminal's type is needed to draw on it";
    const case_t cases[] = {
        {{"TERM=xterm-256color"}, no_term, true},
        {{"TERM="}, no_term},
        {{"TERM=dumb"}, "sealix: terminal type \"dumb\" cannot move the cursor to a given place"},
        {{"TERMINFO=" + terminfo.path, "TERM=xterm-nocup"},
         "sealix: terminal type \"xterm-nocup\" cannot move the cursor to a given place"},
        {{"TERM=no-such-terminal"}, "sealix: cannot start curses on terminal type \"no-such-terminal\""},
    };
    for (const case_t& c : cases) {
        if (c.env.size() > 1 && !have_nocup) continue;
        SCOPED_TRACE(c.unset_term ? "TERM unset" : c.env.back());
        e2e::tempdir dir;
        std::vector<std::string> argv = {e2e::binary()};
        if (c.unset_term) argv.insert(argv.begin(), {"/usr/bin/env", "-u", "TERM"});
        e2e::term t(argv, light(dir, 25, 80, c.env));
        EXPECT_EQ(t.wait_exit(), 1);
        EXPECT_EQ(t.row_text(0).substr(0, c.message.size()), c.message);
        EXPECT_EQ(t.row_text(1), std::string(80, ' ')) << "one line";
        EXPECT_EQ(t.cursor_row(), 1);
        EXPECT_EQ(t.output(), c.message + "\r\n") << "nothing but the line";
    }
    REQUIRE_OR_SKIP(have_nocup, "tic, to compile a terminal type without cursor addressing");
}

}  // namespace
