// The program at the edges of its screens, in a pseudo-terminal: clicks beyond the pointer's
// bounds, a directory that vanished before it was entered, double clicks on a directory and
// with the right button, names cut or accented under an ASCII locale, and a start FILE that
// the list would not show.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// "abc" (61 62 63) over six zero bytes.
const std::string KS_ABC = {'\x61', '\xA1', '\xE5', '\xC3', '\x4D', '\x36'};

// The settings of a run that starts in the test's scratch directory, so that the relative names a
// test uses are looked up there. Variables given in env go to the program's environment.
e2e::options in_dir(const e2e::tempdir& dir, std::vector<std::string> env = {}) {
    e2e::options o;
    o.cwd = dir.path;
    o.env = std::move(env);
    return o;
}

// Looks again and again until the name has a row: find_in_list gives a first of -1 for a name that
// is not on the screen, and rows count from 0.
bool list_shows(e2e::term& t, const std::string& name) {
    return t.wait_for([&] { return t.find_in_list(name).first >= 0; });
}

// Ends with the password window open for the file. It returns void because the ASSERT macros leave
// a function with a bare return.
void to_the_password(e2e::term& t, const std::string& name) {
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, name));
    // Only the initial is typed, "p" for plain.bin, so a test must not put another name with that
    // initial in the list.
    t.send(name.substr(0, 1));
    t.key_enter();
    ASSERT_TRUE(t.wait_text(10, "[Password]"));
    t.settle();
}

// A cell of the screen counted from 0, and its name for the failure trace.
struct place {
    int row, col;
    const char* what;
};

// Beyond rows 4 to 20 and columns 1 to 79 the pointer cannot go: a click there is no click.
const place BEYOND_THE_BOUNDS[] = {
    {0, 40, "title window"}, {2, 40, "title window's border"}, {3, 40, "list's top border"},
    {21, 40, "list's bottom border"}, {23, 40, "warning window"}, {12, 0, "left edge"},
};

// Six places by two buttons give twelve clicks. Each must leave both the window and the three
// typed marks as they were, so neither Enter nor Escape was taken. The file's final bytes then
// show that the password was still exactly "abc".
TEST(edges_e2e, clicks_in_the_password_window_act_only_within_the_pointers_bounds) {
    e2e::tempdir dir;
    dir.file("plain.bin", std::string(6, '\0'));
    e2e::term t({e2e::binary()}, in_dir(dir));
    to_the_password(t, "plain.bin");
    t.send("abc");
    // One square for each typed letter; waited for here, so that the marks checked after each
    // click are known to have been there before it.
    ASSERT_TRUE(t.wait_text(12, "\u25A0\u25A0\u25A0"));
    for (const place& p : BEYOND_THE_BOUNDS) {
        for (int button : {0, 1}) {
            SCOPED_TRACE(std::string(p.what) + (button ? ", right button" : ", left button"));
            t.click(p.row, p.col, button);
            t.settle(150);
            EXPECT_NE(t.row_text(10).find("[Password]"), std::string::npos);
            EXPECT_NE(t.row_text(12).find("\u25A0\u25A0\u25A0"), std::string::npos);
        }
    }
    t.click(12, 40, 0);   // within the bounds a left click is Enter
    ASSERT_EQ(t.wait_exit(10000), 0);
    EXPECT_EQ(dir.read("plain.bin"), KS_ABC);
}

// The same button ends the program from inside the list, so a border click wrongly taken would
// show as an exit. The last click proves that the button does work here.
TEST(edges_e2e, right_click_on_the_lists_left_top_or_bottom_border_does_nothing) {
    e2e::tempdir dir;
    dir.file("plain.bin", "unchanged");
    e2e::term t({e2e::binary()}, in_dir(dir));
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, "plain.bin"));
    const place borders[] = {{10, 0, "left border"}, {3, 40, "top border"}, {21, 40, "bottom border"}};
    for (const place& p : borders) {
        SCOPED_TRACE(p.what);
        t.click(p.row, p.col, 1);
        t.settle(150);
        // With a wait of 0 this only asks: -1 means that the program is still running, while an
        // exit would give its status.
        EXPECT_EQ(t.wait_exit(0), -1) << "the right click left the list";
        EXPECT_GE(t.find_in_list("plain.bin").first, 0);
    }
    t.click(10, 40, 1);   // inside the list a right click is Escape
    EXPECT_EQ(t.wait_exit(10000), 0);
    EXPECT_EQ(dir.read("plain.bin"), "unchanged");
}

TEST(edges_e2e, entering_a_directory_that_vanished_rings_and_lists_the_directory_again) {
    e2e::tempdir dir;
    dir.file("stay.bin", "unchanged");
    fs::create_directory(dir.path + "/gone");
    e2e::term t({e2e::binary()}, in_dir(dir));
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, "gone/"));
    // The title names the directory listed, so the same title afterwards means that the program
    // stayed where it was.
    const std::string title = t.row_text(3);
    // Removed only once the list shows it, so that the entry on the screen is out of date when
    // Enter is pressed.
    fs::remove(dir.path + "/gone");
    // The bell is searched for from this offset on, so one rung earlier in the run cannot satisfy
    // the wait.
    const size_t before = t.output().size();
    t.send("g");
    t.key_enter();
    ASSERT_TRUE(t.wait_for([&] { return t.output().find('\a', before) != std::string::npos; })) << "no bell";
    t.settle();
    EXPECT_EQ(t.wait_exit(0), -1) << "the run ended";
    EXPECT_EQ(t.row_text(3), title);
    EXPECT_GE(t.find_in_list("stay.bin").first, 0);
    EXPECT_EQ(t.find_in_list("gone/").first, -1) << "listed again, without the vanished directory";
    t.key_escape();
    EXPECT_EQ(t.wait_exit(10000), 0);
}

// The second click of a double click lands on what the first one opened: it is no click there.
TEST(edges_e2e, second_click_of_a_double_click_on_a_directory_is_no_click) {
    e2e::tempdir dir;
    // The same file name in both directories keeps their lists in step, so that zzz/ comes to the
    // cell where sub/ was clicked.
    dir.file("aaa.bin", "unchanged");
    fs::create_directory(dir.path + "/sub");
    dir.file("sub/aaa.bin", "unchanged");
    fs::create_directory(dir.path + "/sub/zzz");   // where sub/ stood, in sub's own list
    e2e::term t({e2e::binary()}, in_dir(dir));
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, "sub/"));
    // Taken before the first click and used for both, since the second must hit the same cell even
    // though the list has changed.
    const auto [row, col] = t.find_in_list("sub/");
    t.click(row, col + 1, 0);
    t.click(row, col + 1, 0);
    ASSERT_TRUE(t.wait_text(3, "/sub/*.*"));
    t.settle(600);
    EXPECT_NE(t.row_text(3).find("/sub/*.*"), std::string::npos) << t.row_text(3);
    EXPECT_EQ(t.row_text(3).find("zzz"), std::string::npos) << "the second click entered zzz/";
    t.key_escape();
    EXPECT_EQ(t.wait_exit(10000), 0);
}

// The cell lies inside both the password window and the list behind it. The first right click
// closes the window; a second one taken by the list would be Escape there and end the program.
TEST(edges_e2e, second_right_click_of_a_double_click_does_not_leave_the_list_it_opened) {
    e2e::tempdir dir;
    dir.file("plain.bin", "unchanged");
    e2e::term t({e2e::binary()}, in_dir(dir));
    to_the_password(t, "plain.bin");
    t.click(12, 40, 1);
    t.click(12, 40, 1);
    // The help line at the bottom tells that the list is back.
    ASSERT_TRUE(t.wait_text(22, "[Help]"));
    t.settle(600);
    EXPECT_EQ(t.wait_exit(0), -1) << "the second click left the list";
    EXPECT_GE(t.find_in_list("plain.bin").first, 0);
    t.key_escape();
    EXPECT_EQ(t.wait_exit(10000), 0);
    EXPECT_EQ(dir.read("plain.bin"), "unchanged");
}

// LC_ALL overrides LANG and the other locale variables, so the locale of the machine running the
// test has no say.
const std::vector<std::string> ASCII_LOCALE = {"LANG=C", "LC_ALL=C"};

TEST(edges_e2e, name_cut_short_ends_in_an_ascii_mark_under_an_ascii_locale) {
    e2e::tempdir dir;
    const std::string long_name = "a_name_much_longer_than_any_column_of_the_list_can_hold.txt";
    for (const char* name : {"one.bin", "two.bin", "three.bin", "four.bin", "five.bin"}) dir.file(name, "x");
    dir.file(long_name, "x");
    e2e::term t({e2e::binary()}, in_dir(dir, ASCII_LOCALE));
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, "one.bin"));
    // Searched by its beginning, since the whole name is never on the screen.
    const auto [row, col] = t.find_in_list("a_name_much");
    ASSERT_GE(row, 0);
    std::string shown;   // the entry's cells up to the first blank, ASCII all of them
    // A mark outside ASCII would stop this loop before it was added, and the last character would
    // then be a letter of the name instead of '>'.
    for (int c = col; c < 80 && t.at(row, c).ch > U' ' && t.at(row, c).ch < 0x7F; ++c) shown += char(t.at(row, c).ch);
    // At least one letter of the name must stand before the mark; this also keeps back() from
    // being called on an empty string.
    ASSERT_GT(shown.size(), 1u);
    EXPECT_EQ(shown.back(), '>') << shown;
    // All but the mark must be the name's own beginning: were "a_name_much>" shown, its first 11
    // characters would be compared.
    EXPECT_EQ(long_name.compare(0, shown.size() - 1, shown, 0, shown.size() - 1), 0) << shown;
}

// Two runs on one file, one for each case of the letter: the first ciphers it and the second, with
// the same password, undoes that.
TEST(edges_e2e, accented_initial_shown_as_its_base_letter_is_found_by_that_letter) {
    e2e::tempdir dir;
    dir.file("alpha.bin", "unchanged");
    dir.file("\xC3\xA9t\xC3\xA9.bin", std::string(6, '\0'));   // été.bin
    dir.file("zulu.bin", "unchanged");
    bool ciphered = false;
    for (const char* typed : {"e", "E"}) {
        SCOPED_TRACE(typed);
        e2e::term t({e2e::binary()}, in_dir(dir, ASCII_LOCALE));
        ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
        ASSERT_TRUE(list_shows(t, "ete.bin")) << "shown by its base letters";
        t.send(typed);
        t.key_enter();
        ASSERT_TRUE(t.wait_text(10, "[Password]")) << t.row_text(3);
        t.settle();
        t.send("abc");
        t.key_enter();
        ASSERT_EQ(t.wait_exit(10000), 0);
        // True after "e", when KS_ABC is expected, and false after "E", when the six zero bytes
        // must be back.
        ciphered = !ciphered;
        EXPECT_EQ(dir.read("\xC3\xA9t\xC3\xA9.bin"), ciphered ? KS_ABC : std::string(6, '\0'));
    }
    // A letter that failed to move the bar could have ciphered another entry instead.
    EXPECT_EQ(dir.read("alpha.bin"), "unchanged");
}

// One start that must be refused: the argument given, and the text that must appear in the output.
struct start_case {
    const char* what;
    const char* operand;
    const char* told;
};

// What the list would not show cannot have the bar on it: told in one line, like a missing file.
TEST(edges_e2e, start_file_the_list_does_not_show_is_one_line) {
    e2e::tempdir dir;
    dir.file(".hidden", "unchanged");
    dir.file("shown.bin", "unchanged");
    ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0644), 0);
    const start_case cases[] = {
        {"missing", "none.bin", "sealix: none.bin: No such file or directory"},
        {"hidden", ".hidden", "sealix: .hidden: A hidden name, not in the list"},
        {"hidden, by a path", "./.hidden", "sealix: ./.hidden: A hidden name, not in the list"},
        {"FIFO", "fifo", "sealix: fifo: Not a regular file, so not in the list"},
        {"device", "/dev/null", "sealix: /dev/null: Not a regular file, so not in the list"},
    };
    // Each refusal repeats the operand as it was typed, so "./.hidden" keeps its "./" in the
    // message.
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::term t({e2e::binary(), c.operand}, in_dir(dir));
        const int status = t.wait_exit(3000);
        // Lets the last output arrive after the exit, before it is searched.
        t.settle(50);
        EXPECT_EQ(status, 1) << t.row_text(0);
        EXPECT_NE(t.output().find(c.told), std::string::npos) << t.output();
        // The title is the sign of an opened screen; its absence from all the output shows that
        // the refusal came first.
        EXPECT_EQ(t.output().find("[Sealix v.1.3]"), std::string::npos) << "the screen opened";
    }
    e2e::term t({e2e::binary(), "shown.bin"}, in_dir(dir));   // a shown file starts the list on it
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    t.key_escape();
    EXPECT_EQ(t.wait_exit(10000), 0);
}

}  // namespace
