// The program's stages and screens on the in-memory backend: every window cell for cell,
// the window stack at each point of a run, the ways back and out, and failures told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/sealix13.h"
#include "cipher/fcrypt.h"
#include "cipher/fileio.h"
#include "platform/platform.h"
#include "tests/support/memory_backend.h"

namespace {

namespace fs = std::filesystem;
namespace mem = kit::mem;
using bytes = std::vector<unsigned char>;

// Keystreams worked out by hand from the key schedule.
// Empty password: 00, then 01 doubling with period 8.
const bytes KS_EMPTY = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02};
// "abc" (61 62 63): a; b^(a+b); c^2(a+b); a+b; (b+c)^(a+b+b+c); (c+a+b)^2(a+b+b+c).
const bytes KS_ABC = {0x61, 0xA1, 0xE5, 0xC3, 0x4D, 0x36};

// Runs in a fresh temporary directory with a fresh memory backend.
struct app_fixture : ::testing::Test {
    fs::path old_cwd, dir;

    void SetUp() override {
        old_cwd = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "sealix-app-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fs::current_path(dir);
        reset();
    }

    void TearDown() override {
        fio::disarm();
        fs::current_path(old_cwd);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
        delete[] sbuf;
        sbuf = nullptr;
    }

    void reset(const mem::options_t& opt = {}) {
        mem::reset(opt);
        delete[] sbuf;
        sbuf = nullptr;
        fname = nullptr;
        std::memset(pword, 0, sizeof pword);
    }

    void write(const std::string& name, const bytes& content) {
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(content.data()),
                static_cast<std::streamsize>(content.size()));
    }

    bytes read(const std::string& name) {
        std::ifstream f(dir / name, std::ios::binary);
        return bytes(std::istreambuf_iterator<char>(f), {});
    }

    std::vector<std::string> names() {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    }

    // The whole run; its exit status.
    int run() {
        try {
            sealix_main();
        } catch (const mem::program_exit& e) {
            return e.status;
        }
    }

    // The run up to the wait that finds the script used up.
    void run_until_idle() { EXPECT_THROW(sealix_main(), mem::script_end); }
};

// Keys that choose the file with this initial from the current directory's list.
void choose(char initial) {
    mem::text(std::string(1, initial));
    mem::key(kit::KEY_ENTER);
}

void type_password(const std::string& pw) {
    mem::text(pw);
    mem::key(kit::KEY_ENTER);
}

// Each cell of text from (row, col) holds its glyph in attr.
void expect_cells(int row, int col, const std::string& text, int attr) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = col + static_cast<int>(i);
        EXPECT_EQ(mem::glyph(row, c), static_cast<unsigned char>(text[i]))
            << "glyph at row " << row << " col " << c;
        EXPECT_EQ(mem::attr(row, c), attr) << "attr at row " << row << " col " << c;
    }
}

void expect_run(int row, int col0, int col1, int glyph, int attr) {
    expect_cells(row, col0, std::string(static_cast<size_t>(col1 - col0 + 1), static_cast<char>(glyph)),
                 attr);
}

// Column where the centring rule puts a text in a full-width window.
int centred(const std::string& text) { return 1 + 78 / 2 - static_cast<int>(text.size()) / 2; }

std::vector<kit::cell_t> screen() {
    const kit::cell_t* c = kit::screen_cells();
    return {c, c + kit::SCREEN_ROWS * kit::SCREEN_COLS};
}

const std::string HELP =
    "  <PgUp>/<PgDn> to scroll window up down   <| | | |> to move through files  ";
const std::string WARNING =
    " If you lose or forget your password, your data will be lost forever!!! ";

// A single-line frame in attribute 7 with the given rows and columns.
void expect_single_frame(int srow, int scol, int erow, int ecol) {
    EXPECT_EQ(mem::glyph(srow, scol), 0xDA);
    EXPECT_EQ(mem::glyph(srow, ecol), 0xBF);
    EXPECT_EQ(mem::glyph(erow, scol), 0xC0);
    EXPECT_EQ(mem::glyph(erow, ecol), 0xD9);
    for (int r = srow + 1; r < erow; ++r) {
        EXPECT_EQ(mem::glyph(r, scol), 0xB3);
        EXPECT_EQ(mem::glyph(r, ecol), 0xB3);
        EXPECT_EQ(mem::attr(r, scol), 7);
        EXPECT_EQ(mem::attr(r, ecol), 7);
    }
    EXPECT_EQ(mem::attr(srow, scol), 7);
    EXPECT_EQ(mem::attr(erow, ecol), 7);
}

void expect_title_window() {
    expect_single_frame(0, 0, 2, 79);
    expect_run(0, 1, 32, 0xC4, 7);
    expect_cells(0, 33, "[Sealix v.1.3]", 9);
    expect_run(0, 47, 78, 0xC4, 7);
    expect_run(1, 1, 16, ' ', 14);
    expect_cells(1, 17, "A program for crypting your important files!!!", 14);
    expect_run(1, 63, 78, ' ', 14);
    expect_run(2, 1, 78, 0xC4, 7);
}

void expect_help_window() {
    expect_single_frame(22, 0, 24, 79);
    expect_run(22, 1, 36, 0xC4, 7);
    expect_cells(22, 37, "[Help]", 12);
    expect_run(22, 43, 78, 0xC4, 7);
    std::string shown = HELP;
    shown.replace(43, 9, "<\x18 \x19 \x1A \x1B>");
    expect_cells(23, 2, shown, 14);
    expect_cells(23, 45, "<\x18 \x19 \x1A \x1B>", 14);
    expect_run(23, 1, 1, ' ', 14);
    expect_run(23, 78, 78, ' ', 14);
    expect_run(24, 1, 78, 0xC4, 7);
}

// ------------------------------------------------------------------ screens

using app_screens = app_fixture;

TEST_F(app_screens, title_and_help_windows) {
    initialize();
    titlescr();
    expect_title_window();
    expect_help_window();
    for (int r = 3; r <= 21; ++r) expect_run(r, 0, 79, ' ', 7);
}

TEST_F(app_screens, picker_between_title_and_help) {
    write("plain.bin", {1, 2, 3});
    run_until_idle();
    EXPECT_EQ(mem::glyph(3, 0), 0xC9);
    EXPECT_EQ(mem::glyph(21, 79), 0xBC);
    EXPECT_EQ(mem::attr(3, 0), 7);
    EXPECT_EQ(mem::attr(12, 0), 7);
    expect_title_window();
    expect_help_window();
}

TEST_F(app_screens, warning_and_password_windows) {
    write("plain.bin", {1, 2, 3});
    choose('p');
    run_until_idle();

    expect_title_window();
    expect_single_frame(22, 0, 24, 79);
    expect_run(22, 1, 78, 0xC4, 7);
    expect_run(23, 1, 3, ' ', 12);
    expect_cells(23, 4, WARNING, 140);
    expect_run(23, 76, 78, ' ', 12);
    expect_run(24, 1, 78, 0xC4, 7);

    EXPECT_EQ(mem::glyph(10, 0), 0xC9);
    EXPECT_EQ(mem::glyph(10, 79), 0xBB);
    expect_run(10, 1, 34, 0xCD, 7);
    expect_cells(10, 35, "[Password]", 9);
    expect_run(10, 45, 78, 0xCD, 7);
    for (int r : {11, 12, 13}) {
        expect_run(r, 0, 0, 0xBA, 7);
        expect_run(r, 79, 79, 0xBA, 7);
    }
    expect_run(11, 1, 78, 0xC4, 8);
    expect_run(12, 1, 78, ' ', 14);
    expect_run(13, 1, 78, 0xC4, 8);
    EXPECT_EQ(mem::glyph(14, 0), 0xC8);
    EXPECT_EQ(mem::glyph(14, 79), 0xBC);
    expect_run(14, 1, 28, 0xCD, 7);
    expect_cells(14, 29, "[ESC] = Select new file", 12);
    expect_run(14, 52, 78, 0xCD, 7);

    // The rows the picker and the help window gave back are bare screen again.
    for (int r : {3, 9, 15, 21}) expect_run(r, 0, 79, ' ', 7);

    const kit::cursor_t cur = kit::cursor();
    EXPECT_EQ(cur.row, 12);
    EXPECT_EQ(cur.col, 2);
    EXPECT_TRUE(cur.visible);
}

TEST_F(app_screens, password_typed_as_masks_in_the_interior_colour) {
    write("plain.bin", {1, 2, 3});
    choose('p');
    mem::text("secret");
    run_until_idle();
    expect_run(12, 2, 7, 0xFE, 14);
    expect_run(12, 8, 78, ' ', 14);
    EXPECT_EQ(kit::cursor().col, 8);
}

TEST_F(app_screens, crypting_box_finished) {
    write("plain.bin", {1, 2, 3});
    choose('p');
    type_password("abc");
    mem::signal(SIGTERM);   // arrives during the wait after the pass: the box is still up
    EXPECT_THROW(sealix_main(), mem::interrupted_exit);

    expect_single_frame(11, 33, 13, 47);
    expect_run(11, 34, 46, 0xC4, 7);
    expect_cells(12, 34, "* FINISHED! *", 142);
    expect_run(13, 34, 46, 0xC4, 7);
    expect_run(12, 32, 32, ' ', 7);
    expect_run(12, 48, 48, ' ', 7);
    expect_title_window();
    EXPECT_FALSE(kit::cursor().visible);
}

TEST_F(app_screens, information_window) {
    write("plain.bin", {1, 2, 3});
    mem::key(kit::KEY_ESC);
    ASSERT_EQ(run(), 0);

    // Half-block frame in 9 with the title in 14.
    expect_run(0, 0, 29, 0xDC, 9);
    expect_cells(0, 30, "[Program Information]", 14);
    expect_run(0, 51, 79, 0xDC, 9);
    for (int r = 1; r <= 16; ++r) {
        expect_run(r, 0, 0, 0xDD, 9);
        expect_run(r, 79, 79, 0xDE, 9);
    }
    expect_run(17, 0, 79, 0xDF, 9);

    expect_cells(2, 8, "<This is my first program to be made and released for public use>", 3);
    expect_cells(4, 9, "If you find this program to be useful in any way shape or form,", 3);
    expect_cells(5, 9, "please leave any (ideas/comments/criticisms) you may have, at: ", 3);
    expect_run(6, 1, 78, 0xC4, 13);
    expect_run(13, 1, 78, 0xC4, 13);
    expect_cells(15, 16, "<<There is no charge for use of this program!!!>>", 140);
    for (int r : {1, 3, 8, 11, 14, 16}) expect_run(r, 1, 78, ' ', 7);

    // The four contact lines: centred in 11, the two numbers marked as the nodes they are.
    for (int r : {7, 9, 10, 12}) {
        std::string line = mem::row_text(r, 1, 78);
        const size_t first = line.find_first_not_of(' ');
        const size_t last = line.find_last_not_of(' ');
        ASSERT_NE(first, std::string::npos) << "row " << r;
        const std::string text = line.substr(first, last - first + 1);
        EXPECT_EQ(static_cast<int>(first) + 1, centred(text)) << text;
        expect_cells(r, static_cast<int>(first) + 1, text, 11);
    }
    EXPECT_NE(mem::row_text(9).find("555-01"), std::string::npos);
    EXPECT_NE(mem::row_text(9).find("<Public>"), std::string::npos);
    EXPECT_NE(mem::row_text(10).find("555-01"), std::string::npos);
    EXPECT_NE(mem::row_text(10).find("<Private>"), std::string::npos);

    for (int r = 18; r <= 24; ++r) expect_run(r, 0, 79, ' ', 7);
}

TEST_F(app_screens, monochrome_attributes_converted) {
    reset({.colors = false});
    write("plain.bin", {1, 2, 3});
    choose('p');
    run_until_idle();
    // 140 keeps its blink with a white foreground; 14 becomes 15; 8 becomes 7.
    expect_cells(23, 4, WARNING, 0x8F);
    expect_run(12, 1, 78, ' ', 15);
    expect_run(11, 1, 78, 0xC4, 7);
}

// ------------------------------------------------------------------ flow

using app_flow = app_fixture;

struct stack_t {
    std::vector<kit::WINDOW> open, hidden;
};

stack_t stack_now() { return {kit::wstack(), kit::whidden()}; }

TEST_F(app_flow, window_stack_at_each_point) {
    write("plain.bin", {1, 2, 3});
    initialize();
    EXPECT_TRUE(kit::wstack().empty());
    titlescr();
    const std::vector<kit::WINDOW> title_help = kit::wstack();
    ASSERT_EQ(title_help.size(), 2u);
    EXPECT_TRUE(kit::whidden().empty());
    const kit::WINDOW title = title_help[0], help = title_help[1];

    // While the picker runs: one more window on top.
    EXPECT_THROW(filepick(), mem::script_end);
    stack_t s = stack_now();
    ASSERT_EQ(s.open.size(), 3u);
    EXPECT_EQ(s.open[0], title);
    EXPECT_EQ(s.open[1], help);
    EXPECT_TRUE(s.hidden.empty());
}

TEST_F(app_flow, window_stack_through_password_and_crypting) {
    write("plain.bin", {1, 2, 3});
    initialize();
    titlescr();
    const kit::WINDOW title = kit::wstack()[0], help = kit::wstack()[1];
    choose('p');
    filepick();
    EXPECT_EQ(kit::wstack(), (std::vector<kit::WINDOW>{title, help}));

    // While the password is typed: title, warning, password; help hidden.
    EXPECT_THROW(password(), mem::script_end);
    stack_t s = stack_now();
    ASSERT_EQ(s.open.size(), 3u);
    EXPECT_EQ(s.open[0], title);
    EXPECT_EQ(s.hidden, std::vector<kit::WINDOW>{help});

    // After Enter: title, help still hidden.
    reset();
    initialize();
    titlescr();
    const kit::WINDOW title2 = kit::wstack()[0], help2 = kit::wstack()[1];
    choose('p');
    filepick();
    type_password("abc");
    password();
    EXPECT_EQ(kit::wstack(), std::vector<kit::WINDOW>{title2});
    EXPECT_EQ(kit::whidden(), std::vector<kit::WINDOW>{help2});

    // While the box shows: title, box.
    mem::signal(SIGTERM);
    EXPECT_THROW(cryption(), mem::interrupted_exit);
    s = stack_now();
    ASSERT_EQ(s.open.size(), 2u);
    EXPECT_EQ(s.open[0], title2);
    EXPECT_EQ(s.hidden, std::vector<kit::WINDOW>{help2});
    EXPECT_EQ(kit::wactive()->srow, 11);
    EXPECT_EQ(kit::wactive()->scol, 33);
}

TEST_F(app_flow, window_stack_at_exit) {
    write("plain.bin", {1, 2, 3});
    choose('p');
    type_password("abc");
    ASSERT_EQ(run(), 0);
    stack_t s = stack_now();
    ASSERT_EQ(s.open.size(), 2u);   // title, information
    ASSERT_EQ(s.hidden.size(), 1u); // help
    EXPECT_EQ(kit::wactive()->erow, 17);
    EXPECT_EQ(kit::wactive()->btype, 4);

    reset();
    mem::key(kit::KEY_ESC);
    ASSERT_EQ(run(), 0);
    s = stack_now();
    ASSERT_EQ(s.open.size(), 1u);   // information only
    EXPECT_TRUE(s.hidden.empty());
    EXPECT_EQ(kit::wactive()->erow, 17);
}

TEST_F(app_flow, escape_at_first_choice_touches_nothing) {
    write("plain.bin", {1, 2, 3});
    write("other.txt", {9, 8, 7});
    const auto before = names();
    mem::key(kit::KEY_ESC);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(read("plain.bin"), (bytes{1, 2, 3}));
    EXPECT_EQ(read("other.txt"), (bytes{9, 8, 7}));
    const kit::cursor_t cur = kit::cursor();
    EXPECT_EQ(cur.row, 18);
    EXPECT_EQ(cur.col, 0);
    EXPECT_TRUE(cur.visible);
    EXPECT_EQ(mem::bells(), 0);
}

TEST_F(app_flow, escape_in_password_brings_help_back) {
    write("plain.bin", {1, 2, 3});
    initialize();
    titlescr();
    const auto first = screen();
    const kit::WINDOW help = kit::wstack()[1];
    reset();
    choose('p');
    mem::key(kit::KEY_ESC);
    EXPECT_THROW(sealix_main(), mem::script_end);   // the picker waits again
    stack_t s = stack_now();
    ASSERT_EQ(s.open.size(), 3u);
    EXPECT_TRUE(s.hidden.empty());
    expect_help_window();
    EXPECT_FALSE(kit::cursor().visible);
    // Rows 22 to 24 are exactly what the title stage drew.
    const auto now = screen();
    for (int i = 22 * 80; i < 25 * 80; ++i) EXPECT_EQ(now[i], first[i]) << "cell " << i;
    EXPECT_EQ(s.open[1], help);
}

TEST_F(app_flow, escape_in_password_then_escape_in_picker) {
    write("plain.bin", {1, 2, 3});
    mem::key(kit::KEY_ESC);
    ASSERT_EQ(run(), 0);
    const auto plain_exit = screen();

    reset();
    choose('p');
    mem::key(kit::KEY_ESC);
    mem::key(kit::KEY_ESC);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(screen(), plain_exit);
    EXPECT_EQ(kit::wstack().size(), 1u);
    EXPECT_TRUE(kit::whidden().empty());
    EXPECT_EQ(read("plain.bin"), (bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"plain.bin"});
}

TEST_F(app_flow, many_escape_cycles_leave_the_same_screen) {
    write("plain.bin", bytes(6, 0));
    choose('p');
    run_until_idle();
    const auto first = screen();
    const stack_t first_stack = stack_now();

    for (int cycles : {1, 2, 7}) {
        reset();
        choose('p');
        for (int i = 0; i < cycles; ++i) {
            mem::key(kit::KEY_ESC);
            choose('p');
        }
        run_until_idle();
        EXPECT_EQ(screen(), first) << cycles << " cycles";
        const stack_t s = stack_now();
        EXPECT_EQ(s.open.size(), first_stack.open.size());
        EXPECT_EQ(s.hidden.size(), 1u);
    }

    // And the run still ends normally, ciphering once.
    reset();
    choose('p');
    for (int i = 0; i < 5; ++i) {
        mem::key(kit::KEY_ESC);
        choose('p');
    }
    type_password("abc");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read("plain.bin"), KS_ABC);
}

// Whether this process still holds the file that had this inode open.
bool holds_inode(ino_t ino) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (stat(e.path().c_str(), &st) == 0 && st.st_ino == ino) return true;
    }
    return false;
}

// By the end of a run the replaced file has been let go (during the pause after the box's
// last text) and nothing is left of the password, whether it was used or given up.
TEST_F(app_flow, replaced_file_freed_and_password_wiped_before_the_end) {
    write("plain.bin", bytes(6, 0));
    struct stat was {};
    ASSERT_EQ(stat((dir / "plain.bin").c_str(), &was), 0);
    choose('p');
    type_password("abc");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read("plain.bin"), KS_ABC);
    EXPECT_FALSE(holds_inode(was.st_ino));
    EXPECT_EQ(std::count(pword, pword + sizeof pword, 0), static_cast<long>(sizeof pword));

    reset();
    choose('p');
    mem::text("given up");
    mem::key(kit::KEY_ESC);
    mem::key(kit::KEY_ESC);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::count(pword, pword + sizeof pword, 0), static_cast<long>(sizeof pword));
}

TEST_F(app_flow, only_the_last_chosen_file_is_ciphered) {
    write("plain.bin", bytes(6, 0));
    write("quiet.bin", bytes(6, 0));
    choose('p');
    mem::key(kit::KEY_ESC);
    choose('q');
    type_password("abc");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read("plain.bin"), bytes(6, 0));
    EXPECT_EQ(read("quiet.bin"), KS_ABC);
    EXPECT_EQ(names(), (std::vector<std::string>{"plain.bin", "quiet.bin"}));
}

TEST_F(app_flow, cipher_known_answers_and_restore) {
    struct case_t {
        std::string password;
        bytes plain, ciphered;
    };
    const bytes text = {'H', 'e', 'l', 'l', 'o', '!'};
    bytes text_abc(6);
    for (size_t i = 0; i < 6; ++i) text_abc[i] = static_cast<unsigned char>(text[i] ^ KS_ABC[i]);
    const case_t cases[] = {
        {"", bytes(11, 0), KS_EMPTY},
        {"", bytes(11, 0xFF), [] { bytes b; for (auto k : KS_EMPTY) b.push_back(static_cast<unsigned char>(k ^ 0xFF)); return b; }()},
        {"abc", bytes(6, 0), KS_ABC},
        {"abc", text, text_abc},
        {"k", bytes(10, 0), {0x6B, 0xD6, 0xAC, 0x58, 0xB0, 0x60, 0xC0, 0x80, 0x01, 0x02}},
        {"", {}, {}},
    };
    for (const case_t& c : cases) {
        write("plain.bin", c.plain);
        reset();
        choose('p');
        type_password(c.password);
        EXPECT_EQ(run(), 0) << "\"" << c.password << "\"";
        EXPECT_EQ(read("plain.bin"), c.ciphered) << "\"" << c.password << "\"";
        EXPECT_EQ(mem::bells(), 2);

        reset();
        choose('p');
        type_password(c.password);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(read("plain.bin"), c.plain) << "restored, \"" << c.password << "\"";
        EXPECT_EQ(names(), std::vector<std::string>{"plain.bin"});
    }
}

TEST_F(app_flow, mouse_clicks_in_the_password_window) {
    write("plain.bin", bytes(6, 0));
    choose('p');
    mem::text("abc");
    mem::click(12, 40, 0);   // a left click ends the line like Enter
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read("plain.bin"), KS_ABC);

    reset();
    choose('p');
    mem::text("abc");
    mem::click(12, 40, 1);   // a right click goes back to the file choice
    mem::key(kit::KEY_ESC);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read("plain.bin"), KS_ABC);
}

// Where a name of the list starts on the screen, or {-1, -1}.
std::pair<int, int> list_cell(const std::string& name) {
    for (int r = 4; r <= 20; ++r) {
        const size_t at = mem::row_text(r).find(name);
        if (at != std::string::npos) return {r, static_cast<int>(at)};
    }
    return {-1, -1};
}

// The second click of a double click on a file comes while the password window is already
// open; within the double-click time of the first it is part of the same gesture.
TEST_F(app_flow, double_click_on_a_file_leaves_the_password_to_be_typed) {
    write("plain.bin", bytes(6, 0));
    run_until_idle();
    const auto [row, col] = list_cell("plain.bin");
    ASSERT_GE(row, 0);
    struct case_t {
        const char* what;
        std::function<void(int, int)> after;   // given the file's cell, after the double click
        int status;
        bytes file;
    };
    const case_t cases[] = {
        {"typed and Enter at once", [](int, int) { type_password("abc"); }, 0, KS_ABC},
        {"a third click 7 ticks later is still the same gesture",
         [](int r, int c) { mem::ticks(7); mem::click(r, c, 0); type_password("abc"); }, 0, KS_ABC},
        {"a click 8 ticks later ends the line",
         [](int r, int c) { mem::text("abc"); mem::ticks(8); mem::click(r, c, 0); }, 0, KS_ABC},
        {"Escape at once goes back to the list",
         [](int, int) { mem::key(kit::KEY_ESC); mem::key(kit::KEY_ESC); }, 0, bytes(6, 0)},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        write("plain.bin", bytes(6, 0));
        mem::click(row, col, 0);
        mem::click(row, col, 0);
        c.after(row, col);
        EXPECT_EQ(run(), c.status);
        EXPECT_EQ(read("plain.bin"), c.file);
        EXPECT_EQ(mem::pending(), 0u);
    }
}

// The rows below the information window are the terminal's again at every exit.
TEST_F(app_flow, rows_below_the_information_window_given_back) {
    write("plain.bin", bytes(6, 0));
    run_until_idle();
    EXPECT_EQ(kit::released_rows(), -1) << "not while the program runs";
    for (bool cipher : {false, true}) {
        SCOPED_TRACE(cipher ? "ciphered" : "Escape");
        reset();
        if (cipher) {
            choose('p');
            type_password("abc");
        } else {
            mem::key(kit::KEY_ESC);
        }
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(kit::released_rows(), 18);
        EXPECT_EQ(kit::cursor().row, 18);
    }
}

TEST_F(app_flow, two_beeps_a_fifth_of_a_second_apart) {
    write("plain.bin", bytes(6, 0));
    choose('p');
    type_password("abc");
    EXPECT_EQ(run(), 0);
    const std::vector<uint32_t> rang = mem::bell_ticks();
    ASSERT_EQ(rang.size(), 2u);
    EXPECT_EQ(rang[1] - rang[0], 4u);
}

// ------------------------------------------------------------------ start-up

using app_startup = app_fixture;

TEST_F(app_startup, mouse_set_up_when_present) {
    initialize();
    EXPECT_EQ(kit::_mouse.level, 3);
    const kit::pointer_t p = kit::pointer();
    // Placed at 0,0, then held inside rows 4 to 20 and columns 1 to 79.
    EXPECT_EQ(p.row, 4);
    EXPECT_EQ(p.col, 1);
    EXPECT_FALSE(kit::cursor().visible);
    EXPECT_NE(sbuf, nullptr);
    for (int r = 0; r < 25; ++r) expect_run(r, 0, 79, ' ', 7);
}

TEST_F(app_startup, no_mouse_no_mouse_calls) {
    reset({.mouse = false});
    initialize();
    EXPECT_EQ(kit::_mouse.level, 0);
    // The pointer stays where the driver's reset left it: no move, no bounds.
    const kit::pointer_t p = kit::pointer();
    EXPECT_EQ(p.row, 12);
    EXPECT_EQ(p.col, 40);
    EXPECT_FALSE(p.shown);

    // And a whole run works from the keyboard.
    reset({.mouse = false});
    write("plain.bin", bytes(6, 0));
    choose('p');
    type_password("abc");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read("plain.bin"), KS_ABC);
    EXPECT_EQ(kit::pointer().row, 12);
    EXPECT_EQ(kit::pointer().col, 40);
}

TEST_F(app_startup, retrace_wait_only_on_a_cga) {
    for (int adapter = kit::ADP_NONE; adapter <= kit::ADP_VGA; ++adapter) {
        reset();
        kit::videoinit();
        kit::_vinfo.adapter = static_cast<uint8_t>(adapter);
        setsnow();
        EXPECT_EQ(kit::_vinfo.cgasnow, adapter == kit::ADP_CGA ? 1 : 0) << adapter;
        EXPECT_EQ(kit::_vinfo.usebios, 0) << adapter;
    }
    for (bool colors : {true, false}) {
        reset({.colors = colors});
        initialize();
        EXPECT_NE(kit::_vinfo.adapter, kit::ADP_CGA);
        EXPECT_EQ(kit::_vinfo.cgasnow, 0);
        EXPECT_EQ(kit::_vinfo.usebios, 0);
    }
}

TEST_F(app_startup, screen_copy_fails) {
    reset({.ssave_fails = true});
    kit::printc(5, 5, 0x1F, 'Q');   // something the program found on the screen
    run_until_idle();               // the error window waits for its key
    EXPECT_NE(mem::row_text(kit::cursor().row).find("Error"), std::string::npos);
    bool found = false;
    for (int r = 0; r < 25; ++r)
        found |= mem::row_text(r).find("Memory allocation error - Could not buffer the screen") !=
                 std::string::npos;
    EXPECT_TRUE(found);

    reset({.ssave_fails = true});
    kit::printc(5, 5, 0x1F, 'Q');
    mem::key(kit::KEY_ENTER);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sbuf, nullptr);
    EXPECT_EQ(mem::glyph(5, 5), 'Q');   // not cleared
    EXPECT_EQ(mem::attr(5, 5), 0x1F);
    EXPECT_TRUE(kit::wstack().empty());
    EXPECT_EQ(mem::glyph(1, 17), ' ');  // no title, no information window
    EXPECT_EQ(kit::_mouse.level, 0);
}

// ------------------------------------------------------------------ failures

using app_failure = app_fixture;

// The error window's text, wherever on the screen it stands.
bool screen_shows(const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (mem::row_text(r).find(text) != std::string::npos) return true;
    return false;
}

TEST_F(app_failure, read_only_file) {
    write("plain.bin", {1, 2, 3});
    fs::permissions(dir / "plain.bin", fs::perms::owner_read | fs::perms::group_read |
                                           fs::perms::others_read);
    choose('p');
    type_password("abc");
    run_until_idle();   // the error window waits
    EXPECT_TRUE(screen_shows(fcrypt_reason(FC_READONLY)));
    EXPECT_EQ(kit::wstack().size(), 2u);   // title and the error window; the box is closed

    reset();
    choose('p');
    type_password("abc");
    mem::ticks(18 + 4);         // the box's pause and the gap between its beeps
    mem::key(kit::KEY_ENTER);   // ends the error window
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(read("plain.bin"), (bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"plain.bin"});
    EXPECT_EQ(kit::cursor().row, 18);
    EXPECT_TRUE(kit::cursor().visible);
    EXPECT_EQ(kit::wactive()->erow, 17);   // the information window as on every exit
}

// The failure code whose reason the error window shows, or -1.
int reason_shown() {
    for (int code = 1; code <= FC_OLDLEFT; ++code)
        if (screen_shows(fcrypt_reason(code))) return code;
    return -1;
}

// The stages one by one, so that the file can be changed between the choice and the pass.
// Returns the status, or -1 when the run stopped waiting in the error window.
int run_stages(const std::function<void()>& before_pass, bool answer_error) {
    try {
        initialize();
        titlescr();
        choose('p');
        filepick();
        type_password("abc");
        password();
        before_pass();
        mem::ticks(18 + 4);   // the box's pause and the gap between its beeps
        if (answer_error) mem::key(kit::KEY_ENTER);
        cryption();
        normal_exit();
    } catch (const mem::program_exit& e) {
        return e.status;
    } catch (const mem::script_end&) {
        return -1;
    }
}

TEST_F(app_failure, real_failures_reach_the_user) {
    struct case_t {
        const char* what;
        std::function<void()> before_pass;
        int code;
        bool gone;   // the file is not there afterwards either
    };
    const case_t cases[] = {
        {"file removed", [this] { fs::remove(dir / "plain.bin"); }, FC_MISSING, true},
        {"file made a directory",
         [this] {
             fs::remove(dir / "plain.bin");
             fs::create_directory(dir / "plain.bin");
         },
         FC_NOSOURCE, true},
        {"read-only", [this] { fs::permissions(dir / "plain.bin", fs::perms::owner_read); },
         FC_READONLY, false},
        {"hard link", [this] { fs::create_hard_link(dir / "plain.bin", dir / "zlink.bin"); },
         FC_LINKED, false},
    };
    for (const case_t& c : cases) {
        for (bool answer : {false, true}) {
            for (const auto& n : names()) fs::remove_all(dir / n);
            write("plain.bin", {1, 2, 3});
            reset();
            const int status = run_stages(c.before_pass, answer);
            if (!answer) {
                ASSERT_EQ(status, -1) << c.what;
                EXPECT_EQ(reason_shown(), c.code) << c.what;
                EXPECT_EQ(kit::wstack().size(), 2u) << c.what;   // title and the error window
                EXPECT_EQ(kit::whidden().size(), 1u) << c.what;
                continue;
            }
            EXPECT_EQ(status, 1) << c.what;
            if (!c.gone) {
                EXPECT_EQ(read("plain.bin"), (bytes{1, 2, 3})) << c.what;
            }
            for (const auto& n : names()) EXPECT_TRUE(n == "plain.bin" || n == "zlink.bin") << n;
            EXPECT_EQ(kit::cursor().row, 18);
            EXPECT_TRUE(kit::cursor().visible);
        }
    }
}

// Each file operation of the pass failing in turn, with the errors a disk gives.
TEST_F(app_failure, every_failing_operation_is_told) {
    const bytes plain = {1, 2, 3, 4, 5, 6};
    bytes ciphered = plain;
    for (size_t k = 0; k < ciphered.size(); ++k) ciphered[k] ^= KS_ABC[k];
    write("count.bin", plain);
    char key[] = "abc";
    fio::arm({});
    ASSERT_EQ(fcrypt((dir / "count.bin").c_str(), key), FC_OK);
    const long calls = fio::calls();
    fs::remove(dir / "count.bin");
    ASSERT_GT(calls, 5);

    std::set<int> seen;
    for (int err : {EIO, ENOSPC, EACCES}) {
        for (long at = 1; at <= calls; ++at) {
            bool unsure = false;   // the file holds the ciphered bytes after all
            for (bool answer : {false, true}) {
                write("plain.bin", plain);
                reset();
                const int status = run_stages([&] { fio::arm({.at = at, .err = err}); }, answer);
                fio::disarm();
                const std::string where = std::to_string(at) + "/" + std::strerror(err);
                if (status == 0) {   // a failure the pass may ride out
                    EXPECT_EQ(read("plain.bin"), ciphered) << where;
                    break;
                }
                if (!answer) {
                    ASSERT_EQ(status, -1) << where;
                    const int code = reason_shown();
                    EXPECT_GT(code, 0) << where;
                    seen.insert(code);
                    unsure = code == FC_UNSURE;
                    continue;
                }
                EXPECT_EQ(status, 1) << where;
                EXPECT_EQ(read("plain.bin"), unsure ? ciphered : plain) << where;
                EXPECT_EQ(names(), std::vector<std::string>{"plain.bin"}) << where;
            }
        }
    }
    for (int code : {FC_NOSOURCE, FC_NOTEMP, FC_READERR, FC_WRITEERR, FC_NOSPACE, FC_SYNCERR})
        EXPECT_TRUE(seen.count(code)) << "never told: " << fcrypt_reason(code);
}

TEST_F(app_failure, failure_text_in_the_box) {
    write("plain.bin", {1, 2, 3});
    fs::permissions(dir / "plain.bin", fs::perms::owner_read);
    choose('p');
    type_password("abc");
    mem::signal(SIGTERM);   // arrives during the box's pause
    EXPECT_THROW(sealix_main(), mem::interrupted_exit);
    expect_single_frame(11, 33, 13, 47);
    expect_cells(12, 34, "*  FAILED!  *", 142);
}

TEST_F(app_failure, interrupted_pass_ends_at_once) {
    write("plain.bin", {1, 2, 3});
    choose('p');
    type_password("abc");
    fio::arm({.interrupt_at = 1});
    try {
        sealix_main();
        ADD_FAILURE() << "the run went on";
    } catch (const mem::interrupted_exit&) {
    } catch (const mem::program_exit& e) {
        ADD_FAILURE() << "exit " << e.status;
    }
    // Still the box as it was during the pass: no failure text, no beeps, no error window.
    expect_cells(12, 34, "* CRYPTING! *", 140);
    EXPECT_EQ(mem::bells(), 0);
    EXPECT_EQ(read("plain.bin"), (bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"plain.bin"});
}

}  // namespace
