// The end-to-end harness: a child program on a pseudo-terminal, its output fed to libvterm,
// keys encoded by libvterm as xterm sends them, mouse reports written in SGR form.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <vterm.h>

namespace e2e {

// Runs a child on a pseudo-terminal and mirrors its screen in a libvterm emulator, so that a test
// can type at a program and look at what it shows. The constructor wires up the pty and the
// emulator before it forks; after that pump() is the one reader, taking bytes from the master
// through expand_repeats() into the emulator and sending the emulator's answers back. Nothing runs
// in the background: screen, cursor and modes stand as the last pump left them, so callers wait
// with wait_for() or settle() before they look. This struct is the state shared by the class, the
// libvterm callbacks and the helpers.
struct term_state {
    int master = -1;
    pid_t child = -1;
    int status = -1;         // once reaped
    bool reaped = false;
    bool eof = false;        // the slave side is closed
    VTerm* vt = nullptr;
    // Belongs to vt and goes with vterm_free, so it has no release of its own.
    VTermScreen* screen = nullptr;
    std::string output;      // every byte the child wrote
    std::string last_char;   // the last graphic character written, for a repeat
    std::string carry;       // an escape sequence cut off at the end of a read
    std::string replies;     // what the emulator answers or encodes, not yet sent
    bool cursor_visible = true, alt_screen = false;
    int mouse_mode = 0;
    int held_button = -1;    // for the motion reports of a drag
    struct termios at_start {};
};

namespace {

// libvterm calls this for answers to the program's queries and for encoded keys alike. Both gather
// in replies, and the code that runs next decides whether they are sent.
void on_output(const char* s, size_t len, void* user) {
    static_cast<term_state*>(user)->replies.append(s, len);
}

int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* s = static_cast<term_state*>(user);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: s->cursor_visible = val->boolean != 0; break;
        case VTERM_PROP_ALTSCREEN: s->alt_screen = val->boolean != 0; break;
        case VTERM_PROP_MOUSE: s->mouse_mode = val->number; break;
        default: break;
    }
    // Non-zero for unhandled properties too: libvterm drops a new property value when its callback
    // returns 0.
    return 1;
}

// The slots are positional, with the property callback in the fourth. libvterm keeps the pointer
// and makes no copy, hence an object that lives as long as the program.
const VTermScreenCallbacks SCREEN_CALLBACKS = {
    nullptr, nullptr, nullptr, on_termprop, nullptr, nullptr, nullptr, nullptr,
};

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The master is non-blocking, so a full input queue shows as EAGAIN. Waiting in poll
            // for up to 100 ms avoids spinning, and then the write is tried again.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        // Any other failure drops the rest without a word to the caller.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2502, a vertical box line, gives E2 94 82.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// ANSI colour index back to PC numbering (the swap is its own inverse); -1 beyond 0..15.
int pc_colour(const VTermColor& c, int fallback) {
    // Tested before the index, because a default colour may be stored as RGB, as the light option
    // does, and would otherwise come out as -1.
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return -1;
    static constexpr int PC_OF_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The low three bits are swapped through the table and the bright bit is kept: index 9 is 9 &
    // 7 = 1, which maps to 4, plus 8 makes 12.
    return PC_OF_ANSI[c.indexed.idx & 7] + (c.indexed.idx & 8);
}

// libvterm leaves the cursor one column too far after a repeat (REP, CSI n b) that ends
// beside the last column, so that the next character wraps to the row below; a terminal
// shows the repeat as the character written n more times, and so the emulator is fed that.
std::string expand_repeats(term_state& s, const char* buf, size_t n) {
    // What the last read cut off goes in front of the new bytes. last_char also outlives the call,
    // so a repeat that opens a read still knows its character. Example: "a" then ESC [ 3 b comes
    // out as "aaaa", one written and three repeated.
    const std::string in = s.carry + std::string(buf, n);
    s.carry.clear();
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == 0x1B) {
            size_t j = i + 1;
            const bool csi = j < in.size() && in[j] == '[';
            if (csi) ++j;
            // Skips to the final byte. In a CSI sequence 20h to 3Fh are parameters and
            // intermediates; in other escapes just 20h to 2Fh are intermediates, so ESC ( B ends
            // at the B.
            while (j < in.size() && static_cast<unsigned char>(in[j]) >= 0x20 &&
                   static_cast<unsigned char>(in[j]) < (csi ? 0x40 : 0x30))
                ++j;
            if (j >= in.size()) {   // the rest comes with the next read
                s.carry = in.substr(i);
                break;
            }
            const std::string params = csi ? in.substr(i + 2, j - i - 2) : "";
            // Digits alone, or nothing, make a repeat; with any other parameter byte the sequence
            // is copied through unchanged.
            if (csi && in[j] == 'b' && params.find_first_not_of("0123456789") == std::string::npos) {
                const int count = params.empty() ? 1 : std::stoi(params);
                for (int k = 0; k < count; ++k) out += s.last_char;
            } else {
                out.append(in, i, j + 1 - i);
            }
            i = j + 1;
            continue;
        }
        // Control bytes leave last_char alone, so a repeat after a line feed still writes the
        // character before it.
        if (c < 0x20 || c == 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t len = 1;   // a UTF-8 character whole
        while (i + len < in.size() && (static_cast<unsigned char>(in[i + len]) & 0xC0) == 0x80) ++len;
        if (c >= 0xC0 && i + len >= in.size()) {
            s.carry = in.substr(i);
            break;
        }
        s.last_char = in.substr(i, len);
        out += s.last_char;
        i += len;
    }
    return out;
}

// The programs the tests start meet the signals as a terminal's user leaves them: none
// ignored, none blocked, whatever the tests were started by (a shell's background job has
// SIGINT and SIGQUIT ignored, and every child inherits that).
[[maybe_unused]] const bool signals_reset = [] {
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    return true;
}();

[[noreturn]] void child_exec(const std::vector<std::string>& argv, const options& opt) {
    // Comes before execv, so a relative program path is looked up from the new directory. The
    // codes 125 (login_tty), 126 (chdir) and 127 (execv) tell a failed start apart, unless the
    // program exits with them itself.
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    // LC_ALL and LC_CTYPE would override LANG, and COLUMNS and LINES could override the pty's
    // size, so the values of the test's own environment must not leak in.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("COLUMNS");
    unsetenv("LINES");
    // Applied last, so these win over the settings above. The split is at the first '=', so A=B=C
    // sets A to "B=C"; an entry with no '=' is skipped.
    for (const std::string& e : opt.env) {
        const size_t eq = e.find('=');
        if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path.
    execv(args[0], args.data());
    _exit(127);
}

// The bytes libvterm encodes for a key in the program's current modes.
std::string encoded(term_state& s, VTermKey key) {
    // The callback fills replies while vterm_keyboard_key runs. They are emptied before, so that
    // the result is this key alone, and swapped out after, so that pump() does not send the key as
    // well. The modes are those of the output pumped so far: a mode the program has just set
    // counts once it has been read.
    s.replies.clear();
    vterm_keyboard_key(s.vt, key, VTERM_MOD_NONE);
    std::string bytes;
    bytes.swap(s.replies);
    return bytes;
}

// SGR numbers the buttons 0 left, 1 middle, 2 right.
int sgr_button(int button) { return button == 1 ? 2 : button == 2 ? 1 : 0; }

std::string sgr_report(int code, int row, int col, char final) {
    // SGR counts from 1 and puts the column first: code 0 at row 4, column 9 with 'M' is ESC [ < 0
    // ; 10 ; 5 M.
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" +
           std::to_string(row + 1) + final;
}

}  // namespace

term::term(const std::vector<std::string>& argv, const options& opt) : s_(new term_state) {
    if (argv.empty()) throw std::invalid_argument("no program to run");
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(opt.rows);
    ws.ws_col = static_cast<unsigned short>(opt.cols);
    int slave = -1;
    if (openpty(&s_->master, &slave, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    // Taken before the fork, while no program can have changed the settings yet.
    tcgetattr(slave, &s_->at_start);
    s_->vt = vterm_new(opt.rows, opt.cols);
    vterm_set_utf8(s_->vt, 1);
    vterm_output_set_callback(s_->vt, on_output, s_.get());
    s_->screen = vterm_obtain_screen(s_->vt);
    // Set before the reset below, so that the property values the reset announces reach the state.
    vterm_screen_set_callbacks(s_->screen, &SCREEN_CALLBACKS, s_.get());
    vterm_screen_enable_altscreen(s_->screen, 1);
    if (opt.light) {
        VTermColor black, white;
        vterm_color_rgb(&black, 0, 0, 0);
        vterm_color_rgb(&white, 255, 255, 255);
        vterm_state_set_default_colors(vterm_obtain_state(s_->vt), &black, &white);
    }
    vterm_screen_reset(s_->screen, 1);
    s_->child = fork();
    if (s_->child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (s_->child == 0) {
        ::close(s_->master);
        // Starts a new session with the slave as controlling terminal and as the three standard
        // streams; without it a resize would not bring the program SIGWINCH.
        if (login_tty(slave) != 0) _exit(125);
        child_exec(argv, opt);
    }
    ::close(slave);
    // pump() reads until EAGAIN, which needs a non-blocking master. Close-on-exec keeps it out of
    // programs started later, which would otherwise hold this terminal open after the destructor
    // closes it.
    fcntl(s_->master, F_SETFL, fcntl(s_->master, F_GETFL) | O_NONBLOCK);
    fcntl(s_->master, F_SETFD, FD_CLOEXEC);
}

term::~term() {
    // Signalled only while unreaped, since the kernel may give a reaped pid to another process.
    // The wait after SIGKILL leaves no zombie.
    if (s_->child > 0 && !s_->reaped) {
        kill(s_->child, SIGKILL);
        waitpid(s_->child, nullptr, 0);
    }
    if (s_->master >= 0) ::close(s_->master);
    if (s_->vt) vterm_free(s_->vt);
}

// Returns as soon as one batch has been drained, so timeout_ms is an upper limit, and 0 takes just
// what is already there.
void term::pump(int timeout_ms) {
    if (!s_->replies.empty()) {
        write_all(s_->master, s_->replies);
        s_->replies.clear();
    }
    if (s_->eof) {
        // A closed terminal has nothing to poll, so the time is slept away; otherwise the loops in
        // wait_for(), settle() and wait_exit() would spin.
        if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
        return;
    }
    pollfd p{s_->master, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(s_->master, buf, sizeof buf);
        if (n > 0) {
            // Kept raw, before repeats are expanded, so output() shows the program's own bytes.
            s_->output.append(buf, static_cast<size_t>(n));
            const std::string fed = expand_repeats(*s_, buf, static_cast<size_t>(n));
            vterm_input_write(s_->vt, fed.data(), fed.size());
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) s_->eof = true;   // EIO: every slave fd is closed
        break;
    }
    vterm_screen_flush_damage(s_->screen);
    if (!s_->replies.empty()) {   // answers to the program's queries
        write_all(s_->master, s_->replies);
        s_->replies.clear();
    }
}

// The program's output is read while its input is full, so that neither side blocks the other.
void term::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(s_->master, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EAGAIN) pump(10);
        else if (!(n < 0 && errno == EINTR)) return;
    }
}

// Enter, Escape, Backspace and Tab are sent as fixed bytes; the other keys go through encoded(),
// as their sequences can depend on modes.
void term::key_enter() { send("\r"); }
void term::key_escape() { send("\x1b"); }
void term::key_up() { send(encoded(*s_, VTERM_KEY_UP)); }
void term::key_down() { send(encoded(*s_, VTERM_KEY_DOWN)); }
void term::key_left() { send(encoded(*s_, VTERM_KEY_LEFT)); }
void term::key_right() { send(encoded(*s_, VTERM_KEY_RIGHT)); }
void term::key_home() { send(encoded(*s_, VTERM_KEY_HOME)); }
void term::key_end() { send(encoded(*s_, VTERM_KEY_END)); }
void term::key_pgup() { send(encoded(*s_, VTERM_KEY_PAGEUP)); }
void term::key_pgdn() { send(encoded(*s_, VTERM_KEY_PAGEDOWN)); }
void term::key_insert() { send(encoded(*s_, VTERM_KEY_INS)); }
void term::key_delete() { send(encoded(*s_, VTERM_KEY_DEL)); }
void term::key_backspace() { send("\x7f"); }
void term::key_tab() { send("\t"); }
void term::key_f(int n) { send(encoded(*s_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)))); }

void term::mouse_move(int row, int col) {
    // 32 marks motion and 3 means no button, hence 35 for a bare move. With button 1 (right) held
    // it is 32 + 2 = 34. The report is sent whatever mouse mode the program has set.
    const int code = s_->held_button < 0 ? 35 : 32 + sgr_button(s_->held_button);
    send(sgr_report(code, row, col, 'M'));
}

void term::mouse_press(int row, int col, int button) {
    s_->held_button = button;
    send(sgr_report(sgr_button(button), row, col, 'M'));
}

void term::mouse_release(int row, int col, int button) {
    // One button is tracked at a time, so any release ends the drag. The final 'm' marks the
    // release, while the code still names the button.
    s_->held_button = -1;
    send(sgr_report(sgr_button(button), row, col, 'm'));
}

void term::click(int row, int col, int button) {
    mouse_move(row, col);
    mouse_press(row, col, button);
    mouse_release(row, col, button);
}

// SGR gives each notch as a press of button 64 (up) or 65 (down), with no release.
void term::mouse_wheel(int row, int col, int notches) {
    // At most one of the two loops runs: 3 sends code 65 three times, -2 sends 64 twice, 0 sends
    // nothing.
    for (int i = 0; i < notches; ++i) send(sgr_report(65, row, col, 'M'));
    for (int i = 0; i > notches; --i) send(sgr_report(64, row, col, 'M'));
}

void term::resize(int rows, int cols) {
    // Output already written was meant for the old size and is fed first. The emulator then grows
    // or shrinks before the ioctl, so that the redraw the signal brings on meets the new grid.
    pump(0);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    vterm_set_size(s_->vt, rows, cols);
    ioctl(s_->master, TIOCSWINSZ, &ws);
}

bool term::wait_for(const std::function<bool()>& pred, int timeout_ms) {
    const long end = now_ms() + timeout_ms;
    for (;;) {
        // Pumped and tested before the deadline is looked at, so even a timeout of 0 gives the
        // predicate one try.
        pump(0);
        if (pred()) return true;
        const long left = end - now_ms();
        if (left <= 0) return false;
        // Slices of at most 20 ms, because the predicate may watch something other than output,
        // such as a file, which does not wake the poll.
        pump(static_cast<int>(std::min(left, 20L)));
    }
}

bool term::wait_text(int row, const std::string& utf8, int timeout_ms) {
    return wait_for([&] { return row_text(row).find(utf8) != std::string::npos; }, timeout_ms);
}

void term::settle(int quiet_ms) {
    const long give_up = now_ms() + 5000;   // a program that never stops writing
    size_t seen = s_->output.size();
    long quiet_since = now_ms();
    // Quiet is counted from the call and starts again whenever output grows. The caller is not
    // told whether quiet or the 5-second limit ended the wait.
    while (now_ms() - quiet_since < quiet_ms && now_ms() < give_up) {
        pump(10);
        if (s_->output.size() != seen) {
            seen = s_->output.size();
            quiet_since = now_ms();
        }
    }
}

std::string term::row_text(int row) {
    std::string text;
    for (int col = 0; col < cols(); ++col) {
        const uint32_t c = at(row, col).ch;
        append_utf8(text, c ? c : U' ');
    }
    return text;
}

std::pair<int, int> term::find_in_list(const std::string& name) {
    for (int r = 4; r <= 20; ++r) {
        // The last character may sit in column 78 at most: a name of 3 starts no later than column
        // 76. The first match from the top left wins, also inside a longer name, and an empty name
        // matches at {4, 1}.
        for (int c = 1; c + static_cast<int>(name.size()) <= 79; ++c) {
            bool same = true;
            for (size_t i = 0; same && i < name.size(); ++i)
                same = at(r, c + static_cast<int>(i)).ch == static_cast<char32_t>(name[i]);
            if (same) return {r, c};
        }
    }
    return {-1, -1};
}

cell term::at(int row, int col) {
    VTermScreenCell vc{};
    cell c{U' ', 7, 0, false, false, false};
    // A position off the screen reads as a blank in the default colours and does not fail.
    if (!vterm_screen_get_cell(s_->screen, VTermPos{row, col}, &vc)) return c;
    // Only the first code point is taken; combining marks stored in the cell are left out.
    c.ch = vc.chars[0] ? vc.chars[0] : U' ';
    c.fg = pc_colour(vc.fg, 7);
    c.bg = pc_colour(vc.bg, 0);
    // Tells a default colour from one set explicitly, since both can read as 7 or 0 above.
    c.default_fg = VTERM_COLOR_IS_DEFAULT_FG(&vc.fg);
    c.default_bg = VTERM_COLOR_IS_DEFAULT_BG(&vc.bg);
    c.bold = vc.attrs.bold;
    c.blink = vc.attrs.blink;
    // Reported beside the colours; fg and bg are not swapped here for a reversed cell.
    c.reverse = vc.attrs.reverse;
    return c;
}

int term::rows() {
    int r = 0, c = 0;
    vterm_get_size(s_->vt, &r, &c);
    return r;
}

int term::cols() {
    int r = 0, c = 0;
    vterm_get_size(s_->vt, &r, &c);
    return c;
}

int term::cursor_row() {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(s_->vt), &pos);
    return pos.row;
}

int term::cursor_col() {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(s_->vt), &pos);
    return pos.col;
}

bool term::cursor_visible() { return s_->cursor_visible; }
bool term::alt_screen() { return s_->alt_screen; }
int term::mouse_mode() { return s_->mouse_mode; }

// libvterm keeps these modes to itself; the keys it would send tell them.
bool term::keypad_app() { return encoded(*s_, VTERM_KEY_KP_0) == "\x1bOp"; }
// In normal mode the key would be ESC [ A. The probe does not reach the program, because encoded()
// takes the bytes out of replies.
bool term::cursor_keys_app() { return encoded(*s_, VTERM_KEY_UP) == "\x1bOA"; }

std::string term::output() {
    pump(0);
    return s_->output;
}

int term::wait_exit(int timeout_ms) {
    const long end = now_ms() + timeout_ms;
    while (!s_->reaped) {
        // Reading goes on during the wait, since a child blocked on a full terminal would not get
        // to its exit.
        pump(0);
        int status = 0;
        const pid_t r = waitpid(s_->child, &status, WNOHANG);
        if (r == s_->child) {
            s_->reaped = true;
            // An exit with 3 gives 3, death by SIGKILL 128 + 9 = 137. The result is stored, so a
            // later call returns it without waiting for a pid that is gone.
            s_->status = WIFEXITED(status) ? WEXITSTATUS(status)
                       : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
            break;
        }
        if (now_ms() >= end) return -1;
        pump(10);
    }
    // Bounded at about half a second, because a descendant that still holds the slave open would
    // keep eof from coming.
    for (int i = 0; i < 50 && !s_->eof; ++i) pump(10);   // what it wrote last
    return s_->status;
}

pid_t term::pid() { return s_->child; }

struct termios term::termios_now() {
    struct termios t {};
    // Asked of the master, as the parent has closed its slave descriptor; on Linux this returns
    // the slave's settings.
    tcgetattr(s_->master, &t);
    return t;
}

struct termios term::termios_at_start() { return s_->at_start; }

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Both parts are cut to whole milliseconds: 12 s and 345678901 ns give 12345.
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string binary() { return SEALIX_BINARY; }

std::string helper(const std::string& name) { return std::string(E2E_HELPER_DIR) + "/" + name; }

tempdir::tempdir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char templ[] = "/tmp/sealix-e2e-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

tempdir::~tempdir() {
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string tempdir::file(const std::string& name, const std::string& content) {
    const std::string full = path + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned. An existing file is replaced.
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string tempdir::read(const std::string& name) {
    // A missing file reads as an empty string, just like an empty one.
    std::ifstream in(path + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) v.push_back(e.path().filename());
    // Directory order is unspecified, and sorting lets tests compare the list with a fixed one.
    std::sort(v.begin(), v.end());
    return v;
}

bool compile_terminfo(tempdir& dir, const std::string& source) {
    const std::string src = dir.file("terminfo.src", source);
    // -x keeps capabilities tic does not know by name, and -o puts the result in dir, not in the
    // user's or system database.
    const std::string tic = "tic -x -o '" + dir.path + "' '" + src + "' 2>/dev/null";
    return std::system(tic.c_str()) == 0;
}

bool make_latin1_locale(tempdir& dir) {
    // The slash in the output path makes localedef write a directory there and leave the system's
    // locale archive alone.
    const std::string cmd = "localedef -i fr_FR -f ISO-8859-1 '" + dir.path + "/" + LATIN1_LOCALE + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

long long bytes_written(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = -1;
    // Each record is a name with its colon, then a number. wchar counts bytes passed to write
    // calls, terminal output included, whether or not they reached a disk.
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

}  // namespace e2e
