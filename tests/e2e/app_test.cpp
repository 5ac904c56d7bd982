// The sealix program itself in a pseudo-terminal: files ciphered by keys and by mouse, the
// ways out, a failure told, the long-file progress, and what the terminal is left with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// Keystreams worked out by hand from the key schedule.
// Empty password: 00, then 01 doubling with period 8.
const std::string KS_EMPTY = {'\x00', '\x01', '\x02', '\x04', '\x08', '\x10',
                              '\x20', '\x40', '\x80', '\x01', '\x02'};
// "abc" (61 62 63): a; b^(a+b); c^2(a+b); a+b; (b+c)^(a+b+b+c); (c+a+b)^2(a+b+b+c).
const std::string KS_ABC = {'\x61', '\xA1', '\xE5', '\xC3', '\x4D', '\x36'};

std::string xor_with(const std::string& a, const std::string& b) {
    std::string r = a;
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(a[i] ^ b[i]);
    return r;
}

e2e::options in_dir(const e2e::tempdir& dir, int rows = 25, int cols = 80) {
    e2e::options o;
    o.cwd = dir.path;
    o.rows = rows;
    o.cols = cols;
    return o;
}

// The first 80 columns of a row, as UTF-8.
std::string left80(e2e::term& t, int row) {
    std::string out;
    for (int c = 0; c < 80; ++c) {
        const char32_t ch = t.at(row, c).ch ? t.at(row, c).ch : U' ';
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (ch < 0x800) {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (ch >> 12));
            out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

bool list_shows(e2e::term& t, const std::string& name) {
    return t.wait_for([&] { return t.find_in_list(name).first >= 0; });
}

// Up to the password window, with the file chosen by its initial and Enter.
void choose_by_keys(e2e::term& t, const std::string& name) {
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, name));
    t.send(name.substr(0, 1));
    t.key_enter();
    ASSERT_TRUE(t.wait_text(10, "[Password]"));
    t.settle();   // the whole window drawn, not just its title
}

// What every run leaves: the information window, the cursor below it, the modes put back.
void expect_final_screen(e2e::term& t) {
    EXPECT_NE(t.row_text(0).find("[Program Information]"), std::string::npos);
    EXPECT_NE(t.row_text(15).find("<<There is no charge for use of this program!!!>>"),
              std::string::npos);
    EXPECT_EQ(t.at(0, 0).ch, U'\u2584');    // the half-block frame
    EXPECT_EQ(t.at(0, 0).fg, 9);
    EXPECT_EQ(t.at(17, 79).ch, U'\u2580');
    EXPECT_EQ(t.at(0, 30).fg, 14);
    EXPECT_EQ(t.at(2, 8).ch, U'<');
    EXPECT_EQ(t.at(2, 8).fg, 3);
    EXPECT_EQ(t.cursor_row(), 18);
    EXPECT_EQ(t.cursor_col(), 0);
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.mouse_mode(), 0);
    EXPECT_FALSE(t.keypad_app());
    EXPECT_FALSE(t.cursor_keys_app());
    EXPECT_FALSE(t.alt_screen());
    const std::string out = t.output();
    for (const char* alt : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"})
        EXPECT_EQ(out.find(alt), std::string::npos) << "alternate screen entered";
    const struct termios now = t.termios_now(), was = t.termios_at_start();
    EXPECT_EQ(now.c_lflag, was.c_lflag);
    EXPECT_EQ(now.c_iflag, was.c_iflag);
    EXPECT_EQ(now.c_oflag, was.c_oflag);
}

std::vector<std::string> names_in(const e2e::tempdir& dir) { return e2e::names_in(dir.path); }

// Keys typed while the shell still ran before the program (`sleep 1; sealix`, End and Enter
// typed during the sleep) were taken by the line discipline under its cooked modes, which
// turned the Enter into a LF: they act as typed all the same, End then Enter on the last
// file opening its password window. The shell waits on a FIFO until the keys are in.
TEST(app_e2e, keys_typed_before_the_program_starts_act_as_typed) {
    e2e::tempdir dir;
    dir.file("a.txt", "first");
    dir.file("b.txt", "last");
    const std::string go = dir.path + "/.go";
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    e2e::term t({"/bin/sh", "-c", "read line <\"$0\"; exec \"$1\"", go, e2e::binary()}, in_dir(dir));
    int fd = -1;   // opened once the shell waits on the FIFO's other end
    ASSERT_TRUE(t.wait_for([&] { return (fd = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    ASSERT_NE(t.termios_now().c_iflag & ICRNL, 0u) << "the shell's terminal turns CR into LF";
    t.key_end();
    t.key_enter();
    ASSERT_TRUE(t.wait_for([&] { return t.output().find("^[[F\r\n") != std::string::npos; }))
        << "the line discipline took the keys: " << t.output();
    ASSERT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    EXPECT_TRUE(t.wait_text(10, "[Password]")) << "End and Enter, typed ahead, chose b.txt";
    t.key_escape();
    t.key_escape();
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(dir.read("b.txt"), "last");
}

TEST(app_e2e, keys_cipher_and_a_second_run_restores) {
    struct case_t {
        std::string password, plain, ciphered;
    };
    const std::string hello = "Hello!";
    const case_t cases[] = {
        {"", std::string(11, '\0'), KS_EMPTY},
        {"abc", std::string(6, '\0'), KS_ABC},
        {"abc", hello, xor_with(hello, KS_ABC)},
    };
    for (const case_t& c : cases) {
        e2e::tempdir dir;
        dir.file("plain.bin", c.plain);
        dir.file("other.txt", "left alone");
        for (const std::string& expected : {c.ciphered, c.plain}) {
            e2e::term t({e2e::binary()}, in_dir(dir));
            choose_by_keys(t, "plain.bin");
            EXPECT_TRUE(t.wait_for([&] {
                return t.cursor_row() == 12 && t.cursor_col() == 2 && t.cursor_visible();
            })) << "cursor at " << t.cursor_row() << "," << t.cursor_col();
            t.send(c.password);
            t.key_enter();
            ASSERT_TRUE(t.wait_text(12, "* FINISHED! *"));
            t.settle(50);
            EXPECT_EQ(t.at(12, 34).fg, 14);
            EXPECT_TRUE(t.at(12, 34).blink);
            ASSERT_EQ(t.wait_exit(10000), 0);
            EXPECT_EQ(dir.read("plain.bin"), expected) << "\"" << c.password << "\"";
            EXPECT_EQ(dir.read("other.txt"), "left alone");
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"other.txt", "plain.bin"}));
            // A small file shows no progress on the box's border.
            EXPECT_EQ(t.output().find('%'), std::string::npos);
            expect_final_screen(t);
        }
    }
}

// é typed on a Latin-1 terminal is the key é typed on a UTF-8 one gives: 82h on the PC.
TEST(app_e2e, password_typed_in_the_locales_character_set) {
    e2e::tempdir locales;
    REQUIRE_OR_SKIP(e2e::make_latin1_locale(locales), "localedef and the locale sources, to make a Latin-1 locale");
    const std::string ks_e_acute = {'\x82', '\x04', '\x08', '\x10', '\x20', '\x40'};
    const struct {
        const char* lang;
        const char* typed;
    } cases[] = {{e2e::LATIN1_LOCALE, "\xE9"}, {"C.UTF-8", "\xC3\xA9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        e2e::tempdir dir;
        dir.file("plain.bin", std::string(6, '\0'));
        e2e::options o = in_dir(dir);
        o.env = {"LOCPATH=" + locales.path, std::string("LANG=") + c.lang};
        e2e::term t({e2e::binary()}, o);
        choose_by_keys(t, "plain.bin");
        t.send(c.typed);
        t.key_enter();
        ASSERT_TRUE(t.wait_text(12, "* FINISHED! *"));
        ASSERT_EQ(t.wait_exit(10000), 0);
        EXPECT_EQ(dir.read("plain.bin"), ks_e_acute);
    }
}

// On a Latin-1 terminal a Latin-1 name shows as itself, and its first letter typed finds it.
TEST(app_e2e, names_in_the_locales_character_set) {
    e2e::tempdir locales;
    REQUIRE_OR_SKIP(e2e::make_latin1_locale(locales), "localedef and the locale sources, to make a Latin-1 locale");
    e2e::tempdir dir;
    dir.file("alpha.bin", "unchanged");
    dir.file("\xE9t\xE9.bin", std::string(6, '\0'));
    e2e::options o = in_dir(dir);
    o.env = {"LOCPATH=" + locales.path, std::string("LANG=") + e2e::LATIN1_LOCALE};
    e2e::term t({e2e::binary()}, o);
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(t.wait_for([&] { return t.output().find("\xE9t\xE9.bin") != std::string::npos; }))
        << "the name as the terminal's own characters";
    t.send("\xE9");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(10, "[Password]"));
    t.settle();
    t.send("abc");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(12, "* FINISHED! *"));
    ASSERT_EQ(t.wait_exit(10000), 0);
    EXPECT_EQ(dir.read("\xE9t\xE9.bin"), KS_ABC);
    EXPECT_EQ(dir.read("alpha.bin"), "unchanged");
}

TEST(app_e2e, file_chosen_with_the_mouse) {
    e2e::tempdir dir;
    dir.file("alpha.bin", "unchanged");
    dir.file("plain.bin", std::string(6, '\0'));
    dir.file("zulu.bin", "unchanged");
    e2e::term t({e2e::binary()}, in_dir(dir));
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, "plain.bin"));
    EXPECT_GT(t.mouse_mode(), 0);
    const auto [row, col] = t.find_in_list("plain.bin");
    t.click(row, col + 2, 0);
    ASSERT_TRUE(t.wait_text(10, "[Password]"));
    t.send("abc");
    // A click counts once the line input waits for it, not while it is still busy.
    ASSERT_TRUE(t.wait_text(12, "\u25A0\u25A0\u25A0"));
    t.settle();
    t.click(12, 40, 0);   // a left click ends the password like Enter
    ASSERT_EQ(t.wait_exit(10000), 0);
    EXPECT_EQ(dir.read("plain.bin"), KS_ABC);
    EXPECT_EQ(dir.read("alpha.bin"), "unchanged");
    EXPECT_EQ(dir.read("zulu.bin"), "unchanged");
    expect_final_screen(t);
}

TEST(app_e2e, escape_at_the_first_choice_touches_nothing) {
    e2e::tempdir dir;
    dir.file("plain.bin", "some bytes");
    dir.file("notes.txt", "more bytes");
    fs::create_directory(dir.path + "/sub");
    const auto before = names_in(dir);
    e2e::term t({e2e::binary()}, in_dir(dir));
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(list_shows(t, "plain.bin"));
    t.key_escape();
    ASSERT_EQ(t.wait_exit(10000), 0);
    EXPECT_EQ(names_in(dir), before);
    EXPECT_EQ(dir.read("plain.bin"), "some bytes");
    EXPECT_EQ(dir.read("notes.txt"), "more bytes");
    expect_final_screen(t);
    for (int r = 18; r < 25; ++r) EXPECT_EQ(left80(t, r), std::string(80, ' ')) << r;
}

TEST(app_e2e, escape_in_the_password_goes_back_to_the_list) {
    e2e::tempdir dir;
    dir.file("plain.bin", std::string(6, '\0'));
    dir.file("quiet.bin", std::string(6, '\0'));
    e2e::term t({e2e::binary()}, in_dir(dir));
    choose_by_keys(t, "plain.bin");
    EXPECT_NE(t.row_text(23).find("your data will be lost forever!!!"), std::string::npos);
    EXPECT_TRUE(t.at(23, 4).blink);
    t.key_escape();
    ASSERT_TRUE(list_shows(t, "quiet.bin"));
    ASSERT_TRUE(t.wait_text(22, "[Help]"));
    t.settle();
    EXPECT_FALSE(t.cursor_visible());
    EXPECT_EQ(t.at(23, 46).ch, U'\u2191');
    EXPECT_EQ(t.at(23, 52).ch, U'\u2190');
    t.send("q");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(10, "[Password]"));
    t.send("abc");
    t.key_enter();
    ASSERT_EQ(t.wait_exit(10000), 0);
    EXPECT_EQ(dir.read("plain.bin"), std::string(6, '\0'));
    EXPECT_EQ(dir.read("quiet.bin"), KS_ABC);
}

TEST(app_e2e, read_only_file_fails_and_says_why) {
    e2e::tempdir dir;
    const std::string path = dir.file("plain.bin", "keep me as I am");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    e2e::term t({e2e::binary()}, in_dir(dir));
    choose_by_keys(t, "plain.bin");
    t.send("abc");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(12, "*  FAILED!  *"));
    t.settle(50);
    EXPECT_TRUE(t.at(12, 34).blink);
    ASSERT_TRUE(t.wait_for([&] {
        for (int r = 0; r < 25; ++r)
            if (t.row_text(r).find("read-only") != std::string::npos) return true;
        return false;
    }));
    bool titled = false;
    for (int r = 0; r < 25; ++r) titled |= t.row_text(r).find("[ Error ]") != std::string::npos;
    EXPECT_TRUE(titled);
    t.settle();
    EXPECT_EQ(t.wait_exit(300), -1);   // the error window waits for its key
    t.key_enter();
    ASSERT_EQ(t.wait_exit(10000), 1);
    EXPECT_EQ(dir.read("plain.bin"), "keep me as I am");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"plain.bin"});
    expect_final_screen(t);
}

// Listing needs read permission, which root has everywhere: as root the program runs as
// nobody through setpriv.
TEST(app_e2e, unreadable_start_directory_says_why_and_fails) {
    e2e::tempdir dir;
    const std::string locked = dir.path + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0311), 0);   // can be entered, not read
    ASSERT_EQ(chmod(locked.c_str(), 0311), 0);
    std::vector<std::string> argv = {e2e::binary()};
    if (geteuid() == 0) {
        REQUIRE_OR_SKIP(access("/usr/bin/setpriv", X_OK) == 0, "setpriv, to run as nobody when root");
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups"});
    }
    e2e::options o;
    o.cwd = locked;
    e2e::term t(argv, o);
    ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
    ASSERT_TRUE(t.wait_for([&] {
        for (int r = 0; r < 25; ++r)
            if (t.row_text(r).find("Cannot read the directory: Permission denied") != std::string::npos)
                return true;
        return false;
    })) << t.row_text(23);
    bool titled = false;
    for (int r = 0; r < 25; ++r) titled |= t.row_text(r).find("[ Error ]") != std::string::npos;
    EXPECT_TRUE(titled);
    EXPECT_EQ(t.wait_exit(300), -1);   // the error window waits for its key
    t.key_enter();
    ASSERT_EQ(t.wait_exit(10000), 1);
    expect_final_screen(t);
}

TEST(app_e2e, larger_terminal_uses_its_top_left) {
    e2e::tempdir dir;
    dir.file("plain.bin", std::string(6, '\0'));
    std::vector<std::string> small_list, small_password, small_end;
    for (auto [rows, cols] : {std::pair{25, 80}, std::pair{30, 100}}) {
        e2e::term t({e2e::binary()}, in_dir(dir, rows, cols));
        ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
        ASSERT_TRUE(list_shows(t, "plain.bin"));
        t.settle();
        std::vector<std::string> list, pw, end;
        for (int r = 0; r < 25; ++r) list.push_back(left80(t, r));
        t.send("p");
        t.key_enter();
        ASSERT_TRUE(t.wait_text(10, "[Password]"));
        t.settle();
        for (int r = 0; r < 25; ++r) pw.push_back(left80(t, r));
        t.send("abc");
        t.key_enter();
        ASSERT_EQ(t.wait_exit(10000), 0);
        for (int r = 0; r < 25; ++r) end.push_back(left80(t, r));
        EXPECT_EQ(t.cursor_row(), 18);
        EXPECT_EQ(t.cursor_col(), 0);
        if (rows == 25) {
            small_list = list;
            small_password = pw;
            small_end = end;
            continue;
        }
        EXPECT_EQ(list, small_list);
        EXPECT_EQ(pw, small_password);
        EXPECT_EQ(end, small_end);
        for (int r = 0; r < rows; ++r)
            for (int c = r < 25 ? 80 : 0; c < cols; ++c)
                EXPECT_TRUE(t.at(r, c).ch == 0 || t.at(r, c).ch == U' ') << r << "," << c;
    }
    // Ciphered twice with the same password: back as it was.
    EXPECT_EQ(dir.read("plain.bin"), std::string(6, '\0'));
}

// A 256 MiB file of zeros (sparse, so quick to make) for passes long enough to watch.
constexpr off_t LONG_FILE = off_t{256} << 20;

std::string long_file(e2e::tempdir& dir) {
    const std::string path = dir.file("plain.bin", "");
    return truncate(path.c_str(), LONG_FILE) == 0 ? path : std::string();
}

// The long file chosen and an empty password entered: the pass is under way on return.
void begin_long_pass(e2e::term& t) {
    choose_by_keys(t, "plain.bin");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(12, "* CRYPTING! *", 10000));
}

TEST(app_e2e, long_file_shows_progress_on_the_border) {
    e2e::tempdir dir;
    const std::string path = long_file(dir);
    ASSERT_FALSE(path.empty());
    e2e::term t({e2e::binary()}, in_dir(dir));
    ASSERT_NO_FATAL_FAILURE(begin_long_pass(t));
    // Held still again and again, and let run a few milliseconds at a time, the pass takes
    // long enough to show how far it is, however fast the disk (256 MiB of a sparse file go
    // through the page cache in less than 0.1 s).
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
        kill(t.pid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(t.pid(), SIGCONT);
        t.wait_for([&] { return t.row_text(13).find('%') != std::string::npos; }, 3);
        shown = t.row_text(13).find('%') != std::string::npos;
        if (t.row_text(12).find("FINISHED") != std::string::npos) break;
    }
    ASSERT_TRUE(shown) << t.row_text(13);
    ASSERT_TRUE(t.wait_text(12, "* FINISHED! *", 20000));
    EXPECT_NE(t.row_text(13).find(" 100% "), std::string::npos);
    // The percentage stays on the bottom border, between its corners.
    EXPECT_EQ(t.at(13, 33).ch, U'\u2514');
    EXPECT_EQ(t.at(13, 47).ch, U'\u2518');
    EXPECT_EQ(t.at(13, 34).ch, U'\u2500');
    EXPECT_EQ(t.at(13, 46).ch, U'\u2500');
    ASSERT_EQ(t.wait_exit(20000), 0);
    EXPECT_EQ(fs::file_size(path), uint64_t(LONG_FILE));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"plain.bin"});
}

TEST(app_e2e, signal_during_a_long_pass_leaves_the_file) {
    e2e::tempdir dir;
    const std::string path = long_file(dir);
    ASSERT_FALSE(path.empty());
    e2e::term t({e2e::binary()}, in_dir(dir));
    ASSERT_NO_FATAL_FAILURE(begin_long_pass(t));
    kill(t.pid(), SIGSTOP);
    kill(t.pid(), SIGTERM);
    kill(t.pid(), SIGCONT);
    EXPECT_EQ(t.wait_exit(20000), 128 + SIGTERM);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"plain.bin"});   // no copy left behind
    EXPECT_EQ(fs::file_size(path), uint64_t(LONG_FILE));
    std::string head(4096, 'x');
    std::ifstream(path, std::ios::binary).read(head.data(), 4096);
    EXPECT_EQ(head, std::string(4096, '\0'));
    EXPECT_EQ(t.mouse_mode(), 0);
    EXPECT_TRUE(t.cursor_visible());
}

// The name's first cell under the bar: black on grey.
bool bar_on(e2e::term& t, const std::string& name) {
    const auto [row, col] = t.find_in_list(name);
    return row >= 0 && t.at(row, col).bg == 7 && t.at(row, col).fg == 0;
}

// `sealix DIR` lists DIR, `sealix FILE` its directory with the bar on FILE; relative or
// absolute, the title names the directory listed, and Enter chooses what the bar is on.
TEST(app_e2e, start_directory_and_start_file_from_the_command_line) {
    e2e::tempdir dir;
    fs::create_directory(dir.path + "/sub");
    dir.file("sub/alpha.bin", "unchanged");
    dir.file("sub/plain.bin", std::string(6, '\0'));
    dir.file("sub/zulu.bin", "unchanged");
    dir.file("top.bin", "unchanged");
    struct case_t {
        std::string operand;
        bool on_file;
    };
    const case_t cases[] = {
        {"sub", false},
        {dir.path + "/sub/", false},
        {"sub/plain.bin", true},
        {dir.path + "/sub/plain.bin", true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.operand);
        dir.file("sub/plain.bin", std::string(6, '\0'));
        e2e::term t({e2e::binary(), c.operand}, in_dir(dir));
        ASSERT_TRUE(t.wait_text(3, dir.path + "/sub/*.*"));
        ASSERT_TRUE(list_shows(t, "zulu.bin"));
        t.settle();
        EXPECT_LT(t.find_in_list("top.bin").first, 0);
        EXPECT_EQ(bar_on(t, "plain.bin"), c.on_file);
        EXPECT_EQ(bar_on(t, "../"), !c.on_file);
        if (!c.on_file) {
            t.key_escape();
            EXPECT_EQ(t.wait_exit(10000), 0);
            continue;
        }
        // Escape in the password window starts the choice over where the run started.
        t.key_enter();
        ASSERT_TRUE(t.wait_text(10, "[Password]"));
        t.key_escape();
        ASSERT_TRUE(t.wait_text(3, dir.path + "/sub/*.*"));
        t.settle();
        EXPECT_TRUE(bar_on(t, "plain.bin"));
        t.key_enter();
        ASSERT_TRUE(t.wait_text(10, "[Password]"));
        t.send("abc");
        t.key_enter();
        ASSERT_EQ(t.wait_exit(10000), 0);
        EXPECT_EQ(dir.read("sub/plain.bin"), KS_ABC);
        EXPECT_EQ(dir.read("sub/alpha.bin"), "unchanged");
        expect_final_screen(t);
    }
}

// A start directory that is not there is one line on the shell, before the screen opens.
TEST(app_e2e, missing_start_directory_is_one_line) {
    e2e::tempdir dir;
    for (const std::string operand : {"nothere", "nothere/file", "sub.txt/x"}) {
        dir.file("sub.txt", "a file");
        e2e::term t({e2e::binary(), operand}, in_dir(dir));
        EXPECT_EQ(t.wait_exit(10000), 1);
        t.settle(50);
        const std::string why = operand == "sub.txt/x" ? "Not a directory" : "No such file or directory";
        EXPECT_EQ(t.row_text(0).substr(0, t.row_text(0).find_last_not_of(' ') + 1),
                  "sealix: " + operand + ": " + why);
        EXPECT_EQ(t.row_text(1).find_first_not_of(' '), std::string::npos);
        EXPECT_EQ(t.output().find("\x1b["), std::string::npos) << "the screen was opened";
    }
}

// NO_COLOR: the PC's monochrome attributes, as on a monochrome adapter (light blue and
// yellow become white, cyan light grey), drawn as on a terminal without colours: white as
// bold, light grey plain, both in the terminal's own colours. An empty NO_COLOR changes nothing.
TEST(app_e2e, no_color_gives_the_monochrome_look) {
    for (const char* value : {"1", ""}) {
        SCOPED_TRACE(std::string("NO_COLOR=") + value);
        e2e::tempdir dir;
        dir.file("plain.bin", "some bytes");
        e2e::options o = in_dir(dir);
        o.env = {std::string("NO_COLOR=") + value};
        e2e::term t({e2e::binary()}, o);
        ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
        ASSERT_TRUE(list_shows(t, "plain.bin"));
        t.key_escape();
        ASSERT_EQ(t.wait_exit(10000), 0);
        if (*value) {
            for (const e2e::cell c : {t.at(0, 0), t.at(0, 30)})
                EXPECT_TRUE(c.bold && c.default_fg && c.default_bg);
            EXPECT_TRUE(!t.at(2, 8).bold && t.at(2, 8).default_fg);
            continue;
        }
        EXPECT_EQ(t.at(0, 0).fg, 9);
        EXPECT_EQ(t.at(0, 30).fg, 14);
        EXPECT_EQ(t.at(2, 8).fg, 3);
    }
}

}  // namespace
