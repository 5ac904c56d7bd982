// A terminal smaller than 80x25, 80x24 as xterm opens by default: the note asking for a larger
// one hides the screen, every key but Escape is dropped under it, and Escape does what it does
// on the screen behind, without a resize.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "tests/e2e/harness.h"

namespace {

const std::string ZEROS(6, '\0');
const char* const NOTE = "Please enlarge it to at least 80x25.";
const char* const ESCAPE_LINE = "Or press Escape to leave.";

bool note_shown(e2e::term& t) {
    return t.row_text(0).rfind("The terminal is 80x24.", 0) == 0 && t.row_text(1).rfind(NOTE, 0) == 0 &&
           t.row_text(2).rfind(ESCAPE_LINE, 0) == 0;
}

void shrink(e2e::term& t) {
    t.resize(24, 80);
    ASSERT_TRUE(t.wait_for([&] { return note_shown(t); })) << t.row_text(0) << "\n" << t.row_text(2);
}

// Keys, clicks and the wheel that would choose plain.bin and cipher it, or answer a window.
void unseen_input(e2e::term& t) {
    t.send("p");
    t.key_enter();
    t.send("abc\r");
    t.key_down();
    t.click(4, 5, 0);
    t.click(10, 40, 1);   // a right click is Escape on the screen, not under the note
    t.mouse_wheel(10, 40, 2);
    t.settle();
}

void expect_still_running(e2e::term& t) {
    EXPECT_EQ(t.wait_exit(300), -1) << "something but Escape ended the program";
    EXPECT_TRUE(note_shown(t));
}

struct case_t {
    const char* what;
    int start_rows;
    std::function<void(e2e::term&)> play;   // up to the Escape given under the note
    int status;
};

void PrintTo(const case_t& c, std::ostream* os) { *os << c.what; }

void from_the_start(e2e::term& t) {
    ASSERT_TRUE(t.wait_for([&] { return note_shown(t); })) << t.row_text(0) << "\n" << t.row_text(2);
}

// Escape in the password window goes back to the list: so it does under the note, and a
// second Escape leaves the list.
void over_the_password(e2e::term& t) {
    t.send("p");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(10, "[Password]"));
    t.send("abc");
    t.settle();
    ASSERT_NO_FATAL_FAILURE(shrink(t));
    t.key_escape();
    t.resize(25, 80);
    ASSERT_TRUE(t.wait_text(22, "[Help]")) << t.row_text(22);
    t.settle();
    EXPECT_EQ(t.row_text(10).find("[Password]"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(shrink(t));
}

// The error window of a failed pass (plain.bin has a second link) takes any key; under the
// note only Escape, and the run ends failed as it does after that window.
void over_the_error_window(e2e::term& t) {
    t.send("p");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(10, "[Password]"));
    t.send("abc\r");
    ASSERT_TRUE(t.wait_for([&] {
        for (int row = 0; row < 25; ++row)
            if (t.row_text(row).find("[ Error ]") != std::string::npos) return true;
        return false;
    }, 10000));
    t.settle();
    ASSERT_NO_FATAL_FAILURE(shrink(t));
}

const case_t CASES[] = {
    {"started at 80x24", 24, from_the_start, 0},
    {"shrunk over the password", 25, over_the_password, 0},
    {"shrunk over the error window", 25, over_the_error_window, 1},
};

class small_terminal : public ::testing::TestWithParam<case_t> {};

TEST_P(small_terminal, only_escape_leaves_the_note) {
    const case_t& c = GetParam();
    e2e::tempdir dir;
    const std::string plain = dir.file("plain.bin", ZEROS);
    if (c.status) {
        ASSERT_EQ(link(plain.c_str(), (dir.path + "/second").c_str()), 0);
    }
    e2e::options o;
    o.cwd = dir.path;
    o.rows = c.start_rows;
    e2e::term t({e2e::binary()}, o);
    if (c.start_rows == 25) {
        ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
        t.settle();
    }
    ASSERT_NO_FATAL_FAILURE(c.play(t));
    ASSERT_NO_FATAL_FAILURE(unseen_input(t));
    ASSERT_NO_FATAL_FAILURE(expect_still_running(t));
    t.key_escape();
    EXPECT_EQ(t.wait_exit(5000), c.status);
    EXPECT_EQ(dir.read("plain.bin"), ZEROS);
    // No screen of the program is left behind the note: the terminal is blank.
    t.settle();
    for (int row = 0; row < 24; ++row) EXPECT_EQ(t.row_text(row), std::string(80, ' ')) << "row " << row;
}

std::string case_name(const ::testing::TestParamInfo<case_t>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(cases, small_terminal, ::testing::ValuesIn(CASES), case_name);

}  // namespace
