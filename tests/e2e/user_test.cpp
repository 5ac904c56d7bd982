// The program in a user's hands on a real terminal: clicks beyond the pointer's bounds, a
// double click on a file, characters the PC lacks, input while the screen is hidden by the
// note about its size (a button let go under it included), the mouse wheel and the two beeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace {

using clock_type = std::chrono::steady_clock;

// "abc" (61 62 63) over six zero bytes: the keystream itself.
const std::string KS_ABC = {'\x61', '\xA1', '\xE5', '\xC3', '\x4D', '\x36'};
const std::string ZEROS(6, '\0');
constexpr char32_t MASK = U'\u25A0';

// The list's row inside its borders; the names are ASCII.
std::string inside(e2e::term& t, int row) {
    std::string s;
    for (int c = 1; c <= 78; ++c) s.push_back(static_cast<char>(t.at(row, c).ch));
    return s;
}

size_t bells_in(e2e::term& t) {
    const std::string out = t.output();
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\a'));
}

bool password_open(e2e::term& t) { return t.row_text(10).find("[Password]") != std::string::npos; }

// The password row shows n masks and then blanks.
bool shows_masks(e2e::term& t, int n) {
    for (int i = 0; i < 76; ++i)
        if (t.at(12, 2 + i).ch != (i < n ? MASK : U' ')) return false;
    return true;
}

// A run in a directory of plain.bin (six zero bytes) and, behind it in the list, enough
// files to fill two pages, so that every row of the list holds a name and it can scroll.
struct run_t {
    e2e::term& t;
    std::pair<int, int> file;   // where plain.bin stands in the list

    void choose_by_keys() {
        t.send("p");
        t.key_enter();
        ASSERT_TRUE(t.wait_text(10, "[Password]"));
        t.settle();
    }
    // The second click comes once the first has opened the password window, as a hand's
    // double click does: a tenth of a second or two after the first.
    void double_click_file() {
        t.click(file.first, file.second + 1, 0);
        ASSERT_TRUE(t.wait_text(10, "[Password]"));
        t.click(file.first, file.second + 1, 0);
        t.settle();
        ASSERT_TRUE(password_open(t));
    }
    void type(const std::string& bytes, int masks) {
        t.send(bytes);
        ASSERT_TRUE(t.wait_for([&] { return shows_masks(t, masks); })) << t.row_text(12);
    }
    // Still the list as it was first drawn: nothing chosen, nothing scrolled.
    void expect_list_unmoved() {
        t.settle();
        EXPECT_FALSE(password_open(t));
        EXPECT_EQ(t.find_in_list("plain.bin"), file);
        const auto [row, col] = t.find_in_list("../");
        EXPECT_EQ(row, 4) << "no scroll";
        EXPECT_EQ(t.at(row, col).bg, 7) << "the bar still on the first entry";
    }
};

struct case_t {
    const char* what;
    int rows, cols;
    std::function<void(run_t&)> play;
    int status;
    std::string file;   // plain.bin afterwards
};

void PrintTo(const case_t& c, std::ostream* os) { *os << c.what; }

// Away from the pointer's bounds (rows 4 to 20, columns 1 to 79) the program would hold the
// click at their edge, on a name or an arrow.
void clicks_beyond_the_bounds_in_the_list(run_t& r) {
    const int c = r.file.second + 1;
    r.t.click(1, c, 0);      // the title window, above plain.bin
    r.t.click(2, c, 0);
    r.t.click(23, c, 0);     // the help line, below a name on row 20
    r.t.click(27, c, 0);     // below the 25 rows
    r.t.click(r.file.first, 90, 0);   // right of the 80 columns
    r.t.click(1, 40, 1);     // right clicks
    r.t.click(24, 40, 1);
    r.t.mouse_press(22, 79, 0);   // held below the down arrow
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    r.t.mouse_release(22, 79, 0);
    r.expect_list_unmoved();
    r.t.key_escape();
}

void clicks_beyond_the_bounds_in_the_password(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.choose_by_keys());
    ASSERT_NO_FATAL_FAILURE(r.type("abc", 3));
    r.t.click(1, 40, 0);     // would end the line
    r.t.click(23, 40, 1);    // would abandon it
    r.t.click(12, 95, 0);
    r.t.click(28, 40, 1);
    r.t.settle();
    EXPECT_TRUE(password_open(r.t));
    EXPECT_TRUE(shows_masks(r.t, 3));
    r.t.click(12, 40, 0);    // inside: ends the line as Enter does
}

void double_click_then_typed(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.double_click_file());
    EXPECT_TRUE(shows_masks(r.t, 0));
    ASSERT_NO_FATAL_FAILURE(r.type("abc", 3));
    r.t.key_enter();
}

void double_click_then_escape(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.double_click_file());
    r.t.key_escape();
    ASSERT_TRUE(r.t.wait_text(22, "[Help]"));
    r.t.settle();
    EXPECT_FALSE(password_open(r.t));
    r.t.key_escape();
}

void double_click_then_a_later_click(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.double_click_file());
    ASSERT_NO_FATAL_FAILURE(r.type("abc", 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));   // past the double-click time
    r.t.click(12, 40, 0);
}

void characters_the_pc_lacks(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.choose_by_keys());
    const size_t before = bells_in(r.t);
    ASSERT_NO_FATAL_FAILURE(r.type("a\xE2\x82\xAC" "b\xE4\xB8\xAD" "c", 3));   // a€b中c
    ASSERT_TRUE(r.t.wait_for([&] { return bells_in(r.t) == before + 2; }));
    r.t.settle();
    EXPECT_EQ(bells_in(r.t), before + 2);
    r.t.key_enter();
}

void past_the_end_stays_silent(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.choose_by_keys());
    const size_t before = bells_in(r.t);
    ASSERT_NO_FATAL_FAILURE(r.type(std::string(76, 'q'), 76));
    r.t.send("\xE2\x82\xAC");
    r.t.send("q");
    r.t.settle();
    EXPECT_EQ(bells_in(r.t), before);
    EXPECT_TRUE(shows_masks(r.t, 76));
    r.t.key_escape();
    ASSERT_TRUE(r.t.wait_text(22, "[Help]"));
    r.t.key_escape();
}

// The note asking for a larger terminal hides the screen: nothing done meanwhile may act.
void shrink(run_t& r) {
    r.t.resize(24, 80);
    ASSERT_TRUE(r.t.wait_text(1, "Please enlarge it to at least 80x25."));
}

void enlarge(run_t& r) {
    r.t.resize(25, 80);
    ASSERT_TRUE(r.t.wait_text(0, "[Sealix v.1.3]"));
    r.t.settle();
}

void blind_input_in_the_list(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(shrink(r));
    r.t.mouse_wheel(10, 40, 2);
    r.t.click(10, 40, 1);
    r.t.settle();
    r.t.click(r.file.first, r.file.second + 1, 0);
    r.t.settle();
    r.t.send("p");
    r.t.key_enter();
    r.t.send("abc\r");   // the file would be chosen and ciphered unseen
    r.t.settle();
    ASSERT_NO_FATAL_FAILURE(enlarge(r));
    r.expect_list_unmoved();
    r.t.key_escape();
}

// A button pressed before the note and let go under it is up afterwards: the pointer
// resting on the down arrow does not scroll the list as a held button would.
void button_let_go_under_the_note(run_t& r) {
    r.t.mouse_press(10, 40, 0);
    r.t.settle();
    ASSERT_NO_FATAL_FAILURE(shrink(r));
    r.t.mouse_release(10, 40, 0);
    r.t.settle();
    ASSERT_NO_FATAL_FAILURE(enlarge(r));
    r.t.mouse_move(20, 79);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.expect_list_unmoved();
    r.t.key_escape();
}

void blind_input_in_the_password(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.choose_by_keys());
    ASSERT_NO_FATAL_FAILURE(r.type("abc", 3));
    ASSERT_NO_FATAL_FAILURE(shrink(r));
    r.t.send("x");
    r.t.key_enter();
    r.t.click(12, 40, 0);
    r.t.settle();
    ASSERT_NO_FATAL_FAILURE(enlarge(r));
    EXPECT_TRUE(password_open(r.t));
    EXPECT_TRUE(shows_masks(r.t, 3));
    r.t.key_enter();
}

// Each notch moves the list one row, as the arrows on the border do.
void wheel_in_the_list(run_t& r) {
    const std::string row5 = inside(r.t, 5), row7 = inside(r.t, 7);
    r.t.mouse_wheel(1, 40, 1);    // on the title window: nothing
    r.t.mouse_wheel(23, 40, 1);   // on the help line: nothing
    r.expect_list_unmoved();
    r.t.mouse_wheel(10, 40, 3);
    ASSERT_TRUE(r.t.wait_for([&] { return inside(r.t, 4) == row7; })) << r.t.row_text(4);
    r.t.mouse_wheel(10, 40, -2);
    ASSERT_TRUE(r.t.wait_for([&] { return inside(r.t, 4) == row5; })) << r.t.row_text(4);
    r.t.key_escape();
}

void wheel_in_the_password(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.choose_by_keys());
    r.t.mouse_wheel(12, 40, 2);
    r.t.mouse_wheel(12, 40, -1);
    r.t.settle();
    EXPECT_TRUE(password_open(r.t));
    EXPECT_TRUE(shows_masks(r.t, 0));
    ASSERT_NO_FATAL_FAILURE(r.type("abc", 3));
    r.t.key_enter();
}

// Two bells written together sound as one; the second must come a good while after the first.
void two_beeps_heard(run_t& r) {
    ASSERT_NO_FATAL_FAILURE(r.choose_by_keys());
    const size_t before = bells_in(r.t);
    ASSERT_NO_FATAL_FAILURE(r.type("abc", 3));
    r.t.key_enter();
    ASSERT_TRUE(r.t.wait_for([&] { return bells_in(r.t) > before; }, 10000));
    const auto first = clock_type::now();
    ASSERT_TRUE(r.t.wait_for([&] { return bells_in(r.t) == before + 2; }));
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - first);
    EXPECT_GE(gap.count(), 150) << "4 ticks are about 220 ms";
}

const case_t CASES[] = {
    {"clicks beyond the bounds in the list", 30, 100, clicks_beyond_the_bounds_in_the_list, 0, ZEROS},
    {"clicks beyond the bounds in the password", 30, 100, clicks_beyond_the_bounds_in_the_password, 0, KS_ABC},
    {"a double click on the file, then typing", 25, 80, double_click_then_typed, 0, KS_ABC},
    {"a double click on the file, then Escape", 25, 80, double_click_then_escape, 0, ZEROS},
    {"a double click, then a click after its time", 25, 80, double_click_then_a_later_click, 0, KS_ABC},
    {"characters the PC lacks ring", 25, 80, characters_the_pc_lacks, 0, KS_ABC},
    {"a character past the end is silent", 25, 80, past_the_end_stays_silent, 0, ZEROS},
    {"keys and clicks on the list while the note shows", 25, 80, blind_input_in_the_list, 0, ZEROS},
    {"keys and clicks on the password while the note shows", 25, 80, blind_input_in_the_password, 0, KS_ABC},
    {"a button let go while the note shows", 25, 80, button_let_go_under_the_note, 0, ZEROS},
    {"the wheel in the list", 25, 80, wheel_in_the_list, 0, ZEROS},
    {"the wheel in the password", 25, 80, wheel_in_the_password, 0, KS_ABC},
    {"two beeps heard", 25, 80, two_beeps_heard, 0, KS_ABC},
};

// One test per case, so that the runner can take them side by side.
class user_e2e : public ::testing::TestWithParam<case_t> {};

TEST_P(user_e2e, plays_out) {
    const case_t& c = GetParam();
    e2e::tempdir dir;
    dir.file("plain.bin", ZEROS);
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "q%03d", i);
        dir.file(name, "other");
    }
    e2e::options o;
    o.cwd = dir.path;
    o.rows = c.rows;
    o.cols = c.cols;
    e2e::term t({e2e::binary()}, o);
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(t.wait_for([&] { return t.row_text(20).find("q0") != std::string::npos; }))
        << "a name on the list's last row";
    ASSERT_TRUE(t.wait_for([&] { return t.mouse_mode() != 0; }));
    t.settle();
    run_t r{t, t.find_in_list("plain.bin")};
    ASSERT_EQ(r.file.first, 4);
    c.play(r);
    EXPECT_EQ(t.wait_exit(10000), c.status);
    EXPECT_EQ(dir.read("plain.bin"), c.file);
    EXPECT_EQ(dir.read("q042"), "other");
}

std::string case_name(const ::testing::TestParamInfo<case_t>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(cases, user_e2e, ::testing::ValuesIn(CASES), case_name);

}  // namespace
