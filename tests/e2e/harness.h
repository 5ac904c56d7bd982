// Runs a program in a pseudo-terminal under libvterm and reads its screen cell by cell,
// sending the key and mouse escape sequences a real xterm would send.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/require.h"   // REQUIRE_OR_SKIP, for every test that needs what a machine may lack

namespace e2e {

// One screen cell as the emulator shows it. fg is a PC colour 0..15 and bg 0..7 (or 0..15),
// read back from the terminal colour: ANSI index n (0..15) is mapped back to PC numbering
// (ANSI 1 red -> PC 4, ANSI 4 blue -> PC 1, ANSI 3 -> PC 6, ANSI 6 -> PC 3, +8 bright).
// The default colours read as fg 7 and bg 0. On a terminal with 16 or more colours the
// backend uses the bright indexes, so `bold` is plain bold there and does not add intensity;
// on an 8-colour terminal the backend shows intensity as bold, and fg stays 0..7.
struct cell {
    char32_t ch;
    int fg, bg;
    bool bold, blink, reverse;
    bool default_fg = false, default_bg = false;   // the terminal's own colours, not set
};

struct options {
    int rows = 25, cols = 80;
    std::string cwd;                 // empty: the test's own
    std::vector<std::string> env;    // extra NAME=VALUE (overrides TERM and LANG too)
    bool light = false;              // the emulator's own colours black on white
};

struct term_state;

class term {   // owns a pty, a child and a vterm
 public:
    explicit term(const std::vector<std::string>& argv, const options& opt = {});
    ~term();   // kills the child if still running
    term(const term&) = delete;
    term& operator=(const term&) = delete;

    void send(const std::string& bytes);   // raw bytes to the program

    // Keys as xterm sends them; cursor keys follow the program's cursor-key mode.
    void key_enter();
    void key_escape();
    void key_up();
    void key_down();
    void key_left();
    void key_right();
    void key_home();
    void key_end();
    void key_pgup();
    void key_pgdn();
    void key_insert();
    void key_delete();
    void key_backspace();   // 7Fh, as xterm sends it
    void key_tab();
    void key_f(int n);      // F1..F12

    // SGR (1006) mouse reports at 0-based cells; button 0 left, 1 right, 2 middle.
    void mouse_move(int row, int col);
    void mouse_press(int row, int col, int button);
    void mouse_release(int row, int col, int button);
    void click(int row, int col, int button);
    void mouse_wheel(int row, int col, int notches);   // > 0 towards the user (down), < 0 up

    void resize(int rows, int cols);   // TIOCSWINSZ + emulator resize; the child gets SIGWINCH

    bool wait_for(const std::function<bool()>& pred, int timeout_ms = 5000);   // pumps output
    bool wait_text(int row, const std::string& utf8, int timeout_ms = 5000);   // row contains it
    void settle(int quiet_ms = 150);   // pumps until no output came for quiet_ms

    std::string row_text(int row);     // UTF-8, trailing blanks kept
    // The cell where an ASCII name starts inside the file list (rows 4-20), or {-1, -1}.
    std::pair<int, int> find_in_list(const std::string& name);
    cell at(int row, int col);
    int rows();
    int cols();
    int cursor_row();
    int cursor_col();
    bool cursor_visible();
    bool alt_screen();
    int mouse_mode();                  // 0 off, 1 click, 2 drag, 3 any motion
    bool keypad_app();
    bool cursor_keys_app();
    std::string output();              // every byte the program wrote so far

    int wait_exit(int timeout_ms = 5000);   // exit status, 128+signal, or -1 on timeout
    pid_t pid();
    struct termios termios_now();           // of the pty's slave side
    struct termios termios_at_start();      // as the pty was made, before the program ran

 private:
    std::unique_ptr<term_state> s_;
    void pump(int timeout_ms);   // reads what the child wrote, waiting up to timeout_ms
};

long now_ms();                                 // a monotonic clock, for the tests' deadlines
std::string binary();                          // path of the built sealix
// The bytes a process has written so far, as the kernel counts them (its /proc io record);
// -1 once it is gone.
long long bytes_written(pid_t pid);
std::string helper(const std::string& name);   // path of a test program built from programs/

struct tempdir {
    tempdir();
    ~tempdir();
    tempdir(const tempdir&) = delete;
    tempdir& operator=(const tempdir&) = delete;
    std::string path;
    std::string file(const std::string& name, const std::string& content);   // returns its path
    std::string read(const std::string& name);
};

// The names in a directory, sorted; none when it cannot be read.
std::vector<std::string> names_in(const std::string& dir);

// Compiles a terminal type from its terminfo source into dir, for TERMINFO=dir.path; false
// where tic is missing or refuses it.
bool compile_terminfo(tempdir& dir, const std::string& source);

// A French locale in ISO-8859-1, a byte per character, made into dir for LOCPATH=dir.path
// and LANG=LATIN1_LOCALE; false where localedef or the locale sources are missing.
bool make_latin1_locale(tempdir& dir);
inline const char* const LATIN1_LOCALE = "fr_FR.ISO-8859-1";

}  // namespace e2e
