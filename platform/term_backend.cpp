// The terminal backend: the PC screen drawn with ncursesw on the terminal of stdin/stdout,
// keys and mouse reports read raw from the terminal and decoded without curses.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/internal.h"
#include "platform/keymap.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/term.h"

// Last: term.h's capability macros (bell, lines, columns ...) would rename ordinary names.
#include <curses.h>
#include <term.h>

namespace kit {

namespace {

constexpr int CELLS = SCREEN_ROWS * SCREEN_COLS;
// How long the rest of an escape sequence may take before what came is taken as it is.
constexpr long ESCAPE_DELAY_MS = 25;
constexpr mmask_t MOUSE_EVENTS = ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION;
// Any-motion tracking in SGR form; curses itself asks only for button tracking.
constexpr const char* MOUSE_ON = "\x1b[?1003h\x1b[?1006h";
constexpr const char* MOUSE_OFF = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";

enum class palette { mono, eight, sixteen };

struct term_t {
    bool open = false;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;            // curses' stream, on a duplicate of stdout
    int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;
    termios saved_in{}, saved_out{};   // the modes found at open
    palette colours = palette::mono;
    bool mouse = false, mouse_on = false;
    int winch[2] = {-1, -1};        // self-pipe of SIGWINCH
    bool input_dead = false;
    std::vector<unsigned char> pending;   // bytes that do not form a whole key yet
    long pending_deadline = 0;
    // The last frame handed over, for redrawing after a resize.
    std::array<cell_t, CELLS> frame{};
    cursor_t cur{0, 0, true, 6, 7};
    pointer_t ptr{0, 0, false, 0xFFFF, 0};
    // What the terminal shows now, pointer included; invalid after a resize or the notice.
    std::array<cell_t, CELLS> shown{};
    bool shown_valid = false;
    bool notice = false;
};

term_t T;

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// ---------------------------------------------------------------- drawing

// PC colour numbers to ANSI ones: blue and red, cyan and brown swap places.
constexpr short ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

short ansi(int pc) { return static_cast<short>(ANSI_OF_PC[pc & 7] + (pc & 8)); }

// One pair per colour combination, made the first time it is drawn.
short pair_for(short fg, short bg, int fg_count) {
    const int index = 1 + fg + fg_count * bg;
    if (index >= COLOR_PAIRS) return -1;
    static std::array<bool, 1 + 16 * 8> made{};
    if (!made[index]) {
        init_pair(static_cast<short>(index), fg, bg);
        made[index] = true;
    }
    return static_cast<short>(index);
}

struct style_t {
    attr_t attrs;
    short pair;
    bool blank;   // the glyph cannot be shown in these colours; a blank looks the same
};

style_t style_of(uint8_t attr) {
    const int fg = attr & 15, bg = (attr >> 4) & 7;
    style_t s{(attr & 0x80) ? A_BLINK : A_NORMAL, 0, false};
    if (T.colours == palette::mono) {
        if (bg) s.attrs |= A_REVERSE;
        if (fg & 8) s.attrs |= A_BOLD;
        return s;
    }
    short pair = -1;
    if (T.colours == palette::sixteen) {
        pair = pair_for(ansi(fg), ansi(bg), 16);
    } else {
        if (fg & 8) s.attrs |= A_BOLD;
        pair = pair_for(ansi(fg & 7), ansi(bg), 8);
        // An 8-colour terminal has one pair too few, the last: grey on grey. Plain, its
        // glyph cannot be seen and a blank looks the same; bright, it is drawn in black.
        if (pair < 0) {
            pair = pair_for(0, ansi(bg), 8);
            s.blank = !(fg & 8);
        }
    }
    s.pair = pair < 0 ? 0 : pair;
    return s;
}

void put_cell(int row, int col, cell_t c) {
    const style_t s = style_of(cell_attr(c));
    const uint8_t glyph = cell_glyph(c);
    wchar_t text[2] = {L' ', L'\0'};
    if (glyph != 0 && !s.blank) text[0] = static_cast<wchar_t>(cp437_to_unicode(glyph));
    cchar_t cc;
    setcchar(&cc, text, s.attrs, s.pair, nullptr);
    mvadd_wch(row, col, &cc);
}

bool too_small() { return LINES < SCREEN_ROWS || COLS < SCREEN_COLS; }

void show_notice() {
    if (!T.notice) {
        erase();
        T.notice = true;
        T.shown_valid = false;
    }
    const std::string size = "The terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) + ".";
    move(0, 0);
    clrtoeol();
    mvaddstr(0, 0, size.c_str());
    mvaddstr(1, 0, "Please enlarge it to at least 80x25.");
    curs_set(0);
    move(std::min(2, LINES - 1), 0);
    wnoutrefresh(stdscr);
    doupdate();
}

// The cell as the terminal should show it, with the software pointer laid over it.
cell_t visible_cell(int i) {
    cell_t c = T.frame[i];
    if (T.ptr.shown && i == T.ptr.row * SCREEN_COLS + T.ptr.col)
        c = static_cast<cell_t>((c & T.ptr.smask) ^ T.ptr.cmask);
    return c;
}

void place_cursor() {
    const bool inside = T.cur.row >= 0 && T.cur.row < SCREEN_ROWS && T.cur.col >= 0 &&
                        T.cur.col < SCREEN_COLS;
    curs_set(T.cur.visible && inside ? 1 : 0);
    if (inside) move(T.cur.row, T.cur.col);
}

void draw() {
    if (too_small()) return show_notice();
    if (T.notice) {
        erase();
        T.notice = false;
    }
    for (int i = 0; i < CELLS; ++i) {
        const cell_t c = visible_cell(i);
        if (T.shown_valid && T.shown[i] == c) continue;
        put_cell(i / SCREEN_COLS, i % SCREEN_COLS, c);
        T.shown[i] = c;
    }
    T.shown_valid = true;
    place_cursor();
    wnoutrefresh(stdscr);
    doupdate();
}

// ---------------------------------------------------------------- resizing

void on_winch(int) {
    const int saved = errno;
    const char byte = 'w';
    [[maybe_unused]] ssize_t n = write(T.winch[1], &byte, 1);
    errno = saved;
}

void drain(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {}
}

void handle_resize() {
    drain(T.winch[0]);
    winsize ws{};
    if (ioctl(T.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    erase();
    T.shown_valid = false;
    T.notice = false;
    clearok(curscr, TRUE);
    draw();
    sink::resize();
}

// ---------------------------------------------------------------- input

void feed(const std::vector<input_event>& events) {
    for (const input_event& e : events) {
        if (e.kind == input_event::KEY) sink::key(e.key);
        else sink::mouse(static_cast<sink::mouse_kind>(e.mouse_kind), e.button, e.row, e.col);
    }
}

// Decodes what is pending; true when it gave any key or report.
bool decode_pending(bool final) {
    std::vector<input_event> events;
    const size_t used = decode_input(T.pending.data(), T.pending.size(), final, events);
    T.pending.erase(T.pending.begin(), T.pending.begin() + static_cast<long>(used));
    feed(events);
    return !events.empty();
}

// The terminal is gone (hang-up): ends the program as the hang-up signal does.
void input_lost() {
    T.input_dead = true;
    raise(SIGHUP);
}

bool read_input() {
    unsigned char buf[4096];
    const ssize_t n = read(T.in_fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
        input_lost();
        return false;
    }
    T.pending.insert(T.pending.end(), buf, buf + n);
    T.pending_deadline = now_ms() + ESCAPE_DELAY_MS;
    return decode_pending(false);
}

enum { FD_TTY, FD_SIGNAL, FD_WINCH, FD_COUNT };

// One round of waiting: returns true when something arrived (a key, a report, a resize or
// a signal), false when `timeout` ran out.
bool wait_round(long timeout) {
    pollfd fds[FD_COUNT] = {{T.input_dead ? -1 : T.in_fd, POLLIN, 0},
                            {signals::pipe_fd(), POLLIN, 0},
                            {T.winch[0], POLLIN, 0}};
    if (!T.pending.empty()) {
        const long left = std::max(0L, T.pending_deadline - now_ms());
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    const int r = ::poll(fds, FD_COUNT, static_cast<int>(std::min(timeout, 1L << 30)));
    if (r < 0) return errno != EINTR;
    bool got = false;
    if (fds[FD_WINCH].revents & POLLIN) {
        handle_resize();
        got = true;
    }
    if (fds[FD_TTY].revents & (POLLIN | POLLHUP | POLLERR)) got |= read_input();
    if (!T.pending.empty() && now_ms() >= T.pending_deadline) got |= decode_pending(true);
    if (fds[FD_SIGNAL].revents & POLLIN) got = true;   // the core acts on the flag
    return got;
}

void wait_input(long timeout_ms) {
    if (!T.open) return;
    const long start = now_ms();
    for (;;) {
        const long left = timeout_ms < 0 ? -1 : std::max(0L, start + timeout_ms - now_ms());
        if (wait_round(left)) return;
        if (timeout_ms >= 0 && now_ms() - start >= timeout_ms) return;
    }
}

void poll_input() {
    if (T.open) wait_round(0);
}

// ---------------------------------------------------------------- the ops

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool has_colors_() { return T.colours != palette::mono; }
bool has_mouse_() { return T.mouse; }

void mouse_reporting(bool on) {
    if (!T.open || !T.mouse || on == T.mouse_on) return;
    T.mouse_on = on;
    mousemask(on ? MOUSE_EVENTS : 0, nullptr);
    mouseinterval(0);
    doupdate();   // curses' own mouse request goes first
    write_all(T.out_fd, on ? MOUSE_ON : MOUSE_OFF);
}

void present(const cell_t* cells, const cursor_t& cur, const pointer_t& ptr) {
    if (!T.open) return;
    std::copy(cells, cells + CELLS, T.frame.begin());
    T.cur = cur;
    T.ptr = ptr;
    // Long work shows its progress without waiting; a resize is taken in here as well.
    pollfd winch{T.winch[0], POLLIN, 0};
    if (::poll(&winch, 1, 0) > 0) handle_resize();
    else draw();
}


void ring() {
    if (T.open) beep();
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

// Puts the terminal's modes back; the last screen stays and the cursor stands where the
// program put it. No endwin: it would leave the cursor on the last line.
void shutdown() {
    if (!T.open) return;
    T.open = false;
    if (T.cur.row >= 0 && T.cur.row < LINES && T.cur.col >= 0 && T.cur.col < COLS) move(T.cur.row, T.cur.col);
    wnoutrefresh(stdscr);
    doupdate();   // also empties curses' output buffer before the bytes written below
    const std::string restore = (T.mouse_on ? std::string(MOUSE_OFF) : std::string()) +
                                capability("rmkx") + capability("sgr0") + capability("op") +
                                capability("cnorm");
    write_all(T.out_fd, restore);
    tcdrain(T.out_fd);
    tcsetattr(T.in_fd, TCSANOW, &T.saved_in);
    if (T.out_fd != T.in_fd) tcsetattr(T.out_fd, TCSANOW, &T.saved_out);
    T.mouse_on = false;
}

const backend::ops_t TERMINAL_OPS = {
    "terminal", has_colors_, has_mouse_, mouse_reporting, present, wait_input, poll_input,
    wall_ticks, ring, shutdown,
};

// ---------------------------------------------------------------- opening

bool fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

void use_utf8_locale() {
    setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
}

bool watch_resizes() {
    if (T.winch[0] < 0 && pipe2(T.winch, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa{};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGWINCH, &sa, nullptr) == 0;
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

// Raw input: break, flow-control and suspend keys arrive as bytes, CR stays CR.
void raw_modes() {
    raw();
    noecho();
    nonl();
    typeahead(-1);   // never cut a screen update short because input waits
    termios t{};
    if (tcgetattr(T.in_fd, &t) == 0) {
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        t.c_lflag &= ~tcflag_t(ISIG | ICANON | ECHO | IEXTEN);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(T.in_fd, TCSANOW, &t);
    }
    def_prog_mode();
}

void choose_palette() {
    T.colours = palette::mono;
    if (!has_colors() || start_color() != OK || COLORS < 8) return;
    T.colours = COLORS >= 16 && COLOR_PAIRS > 16 * 8 ? palette::sixteen : palette::eight;
}

bool probe_mouse() {
    const bool accepted = mousemask(MOUSE_EVENTS, nullptr) != 0;
    mousemask(0, nullptr);
    return accepted;
}

bool start_curses(std::string* why) {
    const int curses_fd = fcntl(T.out_fd, F_DUPFD_CLOEXEC, 3);
    T.out = curses_fd >= 0 ? fdopen(curses_fd, "w") : nullptr;
    if (!T.out) return fail(why, "cannot open the terminal for output");
    T.screen = newterm(nullptr, T.out, stdin);
    if (!T.screen) {
        const char* type = getenv("TERM");
        std::fclose(T.out);
        T.out = nullptr;
        return fail(why, std::string("cannot start curses on terminal type \"") +
                             (type ? type : "") + "\"");
    }
    drop_start_strings(curses_fd);
    return true;
}

}  // namespace

namespace term {

bool open(std::string* why) {
    if (T.open) return true;
    if (!isatty(STDIN_FILENO)) return fail(why, "standard input is not a terminal");
    if (!isatty(STDOUT_FILENO)) return fail(why, "standard output is not a terminal");
    use_utf8_locale();
    if (tcgetattr(T.in_fd, &T.saved_in) != 0 || tcgetattr(T.out_fd, &T.saved_out) != 0)
        return fail(why, std::string("cannot read the terminal's modes: ") + std::strerror(errno));
    // Before curses starts, so that it installs no handlers of its own for these.
    signals::install();
    if (!watch_resizes()) return fail(why, "cannot watch the terminal's size");
    if (!T.screen && !start_curses(why)) return false;
    raw_modes();
    keypad(stdscr, TRUE);
    choose_palette();
    T.mouse = probe_mouse();
    T.mouse_on = false;
    T.input_dead = false;
    T.pending.clear();
    T.shown_valid = false;
    T.notice = false;
    T.open = true;
    erase();
    backend::install(&TERMINAL_OPS);
    static bool registered = false;
    if (!registered) registered = std::atexit(shutdown) == 0;
    return true;
}

void close() {
    shutdown();
    if (&backend::current() == &TERMINAL_OPS) backend::install(detail::memory_ops());
}

}  // namespace term

}  // namespace kit
