// The terminal backend: taking over the terminal of stdin/stdout with ncursesw, the table of
// operations the platform core calls, and putting the terminal's modes back on the way out.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/fdio.h"
#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/signals.h"
#include "platform/term.h"
#include "platform/term_internal.h"

// Last: term.h's capability macros (bell, lines, columns ...) would rename ordinary names.
#include <curses.h>
#include <term.h>

namespace kit {

namespace detail {

tty_t tty;

}  // namespace detail

namespace {

using detail::tty;

struct curses_t {
    SCREEN* screen = nullptr;
    FILE* out = nullptr;               // curses' stream, on a duplicate of stdout
    termios saved_in{}, saved_out{};   // the modes found at open
    bool by_signal = false;            // the program ends on a signal
};

curses_t C;

void ring() {
    if (tty.open) beep();
}

std::string capability_bytes;
int collect(int c) {
    capability_bytes.push_back(static_cast<char>(c));
    return c;
}

// A terminfo string as bytes (padding resolved), empty when the terminal lacks it.
std::string capability(const char* name) {
    capability_bytes.clear();
    char* s = tigetstr(name);
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) tputs(s, 1, collect);
    return capability_bytes;
}

bool has_capability(const char* name) {
    const char* s = tigetstr(name);
    return s != nullptr && s != reinterpret_cast<char*>(-1);
}

std::string cursor_to(int row, int col) {
    capability_bytes.clear();
    if (has_capability("cup")) tputs(tiparm(tigetstr("cup"), row, col), 1, collect);
    return capability_bytes;
}

// The whole screen blank in the terminal's default colours, the cursor at the top.
std::string clear_all() {
    if (has_capability("clear")) return capability("clear");
    return cursor_to(0, 0) + capability("ed");
}

// Where the terminal is left once the modes (default colours among them) are back. After a
// signal the cursor goes to the first row below the program's 25, so that the shell writes
// below the screen; where the terminal has no such row, the screen is cleared instead. At an
// exit the rows the program gave back are cleared, and the cursor stays where it was put.
// While the note about the terminal's size is up, no screen of the program is to be kept.
std::string leave_bytes() {
    if (detail::draw_notice_shown()) return clear_all();
    if (C.by_signal) return LINES > SCREEN_ROWS ? cursor_to(SCREEN_ROWS, 0) : clear_all();
    const int first = released_rows();
    if (first < 0 || first >= LINES) return "";
    const cursor_t at = cursor();
    return cursor_to(first, 0) + capability("ed") + cursor_to(at.row, at.col);
}

// Puts the terminal's modes back; the last screen stays and the cursor stands where the
// program put it. No endwin: it would leave the cursor on the last line.
void shutdown() {
    if (!tty.open) return;
    tty.open = false;
    detail::draw_close();
    const std::string restore = detail::input_restore_bytes() + capability("rmkx") +
                                capability("sgr0") + capability("op") + leave_bytes() +
                                capability("cnorm");
    write_all(tty.out_fd, restore);
    tcdrain(tty.out_fd);
    tcsetattr(tty.in_fd, TCSANOW, &C.saved_in);
    if (tty.out_fd != tty.in_fd) tcsetattr(tty.out_fd, TCSANOW, &C.saved_out);
}

[[noreturn]] void die(int signo) {
    C.by_signal = true;
    detail::die_by_signal(signo);
}

const detail::backend_t TERMINAL_OPS = {
    "terminal",
    detail::draw_has_colors,
    detail::input_has_mouse,
    detail::input_mouse_reporting,
    detail::draw_present,
    detail::input_wait,
    detail::input_poll,
    detail::wall_ticks,
    ring,
    shutdown,
    detail::never_fails,
    detail::exit_process,
    die,
    detail::draw_stand_in,
};

bool fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

// The user's own locale: its character set is what the terminal shows and sends. Glyphs it
// lacks are drawn with the terminal's line-drawing set or in ASCII.
void use_locale() {
    setlocale(LC_CTYPE, "");
    kit::text_charset_from_locale();
}

// curses queues the terminal's start-up strings, the switch to the alternate screen among
// them, while it starts. They are sent to /dev/null, and the switch is removed for good.
void drop_start_strings(int curses_fd) {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int keep = dup(curses_fd);
    if (null_fd >= 0 && keep >= 0) {
        dup2(null_fd, curses_fd);
        curs_set(1);   // flushes curses' output buffer
        dup2(keep, curses_fd);
    }
    if (null_fd >= 0) ::close(null_fd);
    if (keep >= 0) ::close(keep);
    enter_ca_mode = nullptr;
    exit_ca_mode = nullptr;
}

// The bytes that wait already once raw input is on were typed under the modes found at
// open, before the program had the terminal. Where those turned CR into LF (ICRNL), a LF
// among them was typed as CR: Enter, not Ctrl-J.
size_t typed_ahead() {
    int waiting = 0;
    if (ioctl(tty.in_fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
    return size_t(waiting);
}

bool typed_lf_was_cr() { return (C.saved_in.c_iflag & (ICRNL | IGNCR | INLCR)) == ICRNL; }

// Raw input: break, flow-control and suspend keys arrive as bytes, CR stays CR.
void raw_modes() {
    raw();
    noecho();
    nonl();
    typeahead(-1);   // never cut a screen update short because input waits
    termios t{};
    if (tcgetattr(tty.in_fd, &t) == 0) {
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        t.c_lflag &= ~tcflag_t(ISIG | ICANON | ECHO | IEXTEN);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(tty.in_fd, TCSANOW, &t);
    }
    def_prog_mode();
}

// TERM as the messages name it.
std::string terminal_type() {
    const char* type = getenv("TERM");
    return std::string("terminal type \"") + (type ? type : "") + "\"";
}

// A start given up: curses' screen, if it came that far, and its stream let go.
void drop_curses() {
    if (C.screen) delscreen(C.screen);
    C.screen = nullptr;
    std::fclose(C.out);
    C.out = nullptr;
}

bool start_curses(std::string* why) {
    const int curses_fd = fcntl(tty.out_fd, F_DUPFD_CLOEXEC, 3);
    C.out = curses_fd >= 0 ? fdopen(curses_fd, "w") : nullptr;
    if (!C.out) return fail(why, "cannot open the terminal for output");
    C.screen = newterm(nullptr, C.out, stdin);
    if (!C.screen) {
        drop_curses();
        return fail(why, "cannot start curses on " + terminal_type());
    }
    drop_start_strings(curses_fd);
    // A terminal that cannot put the cursor on a cell (a printing terminal, "dumb") cannot
    // show the screens at all.
    if (!has_capability("cup")) {
        drop_curses();
        tcsetattr(tty.in_fd, TCSANOW, &C.saved_in);
        return fail(why, terminal_type() + " cannot move the cursor to a given place");
    }
    return true;
}

}  // namespace

bool term_open(std::string* why) {
    if (tty.open) return true;
    if (!isatty(STDIN_FILENO)) return fail(why, "standard input is not a terminal");
    if (!isatty(STDOUT_FILENO)) return fail(why, "standard output is not a terminal");
    // curses would take an unset TERM for a type of no name, and say so in those words.
    if (const char* type = getenv("TERM"); !type || !*type)
        return fail(why, "TERM is not set: the terminal's type is needed to draw on it");
    use_locale();
    if (tcgetattr(tty.in_fd, &C.saved_in) != 0 || tcgetattr(tty.out_fd, &C.saved_out) != 0)
        return fail(why, std::string("cannot read the terminal's modes: ") + std::strerror(errno));
    // Before curses starts, so that it installs no handlers of its own for these.
    if (!detail::watch_resizes()) return fail(why, "cannot watch the terminal's size");
    if (!C.screen && !start_curses(why)) return false;
    raw_modes();
    keypad(stdscr, TRUE);
    detail::draw_open();
    detail::input_open(typed_lf_was_cr() ? typed_ahead() : 0);
    tty.open = true;
    detail::install_backend(&TERMINAL_OPS);
    static bool registered = false;
    if (!registered) registered = std::atexit(shutdown) == 0;
    return true;
}

}  // namespace kit
