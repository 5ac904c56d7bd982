// The terminal backend's input: raw bytes read from the terminal and decoded into keys and
// mouse reports (by keymap, without curses), the wait on the terminal and the signal pipe,
// and mouse reporting switched on and off.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/fdio.h"
#include "platform/keymap.h"
#include "platform/signals.h"
#include "platform/term_internal.h"

// Last: term.h's capability macros (bell, lines, columns ...) would rename ordinary names.
#include <curses.h>

namespace kit {

namespace {

// How long the rest of an escape sequence may take before what came is taken as it is.
constexpr long ESCAPE_DELAY_MS = 25;
constexpr mmask_t MOUSE_EVENTS = ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION;
// Any-motion tracking in SGR form; curses itself asks only for button tracking.
constexpr const char* MOUSE_ON = "\x1b[?1003h\x1b[?1006h";
constexpr const char* MOUSE_OFF = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";

struct input_t {
    bool mouse = false, mouse_on = false;
    bool dead = false;                    // the terminal hung up
    std::vector<unsigned char> pending;   // bytes that do not form a whole key yet
    long pending_deadline = 0;
    size_t typed_cr = 0;                  // bytes still to read that were typed before raw input
};

input_t I;

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// While the note asking for a larger terminal hides the screen, keys and clicks would act
// on what the user cannot see: they are dropped, all but Escape, which on every screen leads
// out without touching a file: the way out of a terminal that cannot be enlarged. A button let go
// meanwhile is up all the same, or the list would take it for held once the screen is back.
void feed(const std::vector<input_event>& events) {
    const bool hidden = detail::draw_notice_shown();
    for (const input_event& e : events) {
        const auto kind = static_cast<detail::mouse_kind>(e.mouse_kind);
        if (e.kind == input_event::KEY && (!hidden || e.key == KEY_ESC)) detail::sink_key(e.key);
        else if (!hidden) detail::sink_mouse(kind, e.button, e.row, e.col);
        else if (e.kind != input_event::KEY && kind == detail::MOUSE_RELEASE) detail::sink_let_go(e.button);
    }
}

// Decodes what is pending; true when it gave any key or report.
bool decode_pending(bool final) {
    std::vector<input_event> events;
    const size_t used = decode_input(I.pending.data(), I.pending.size(), final, events);
    I.pending.erase(I.pending.begin(), I.pending.begin() + static_cast<long>(used));
    // Typed bytes may be a password: none stays behind in the storage the vector keeps.
    explicit_bzero(I.pending.data() + I.pending.size(), used);
    feed(events);
    return !events.empty();
}

// The terminal is gone (hang-up): ends the program as the hang-up signal does.
void input_lost() {
    I.dead = true;
    raise(SIGHUP);
}

bool read_input() {
    unsigned char buf[4096];
    const ssize_t n = read(detail::tty.in_fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
        input_lost();
        return false;
    }
    for (size_t i = 0; i < size_t(n) && I.typed_cr > 0; ++i, --I.typed_cr)
        if (buf[i] == '\n') buf[i] = '\r';
    if (I.pending.capacity() < 2 * sizeof buf) I.pending.reserve(2 * sizeof buf);   // no copy left behind by growing
    I.pending.insert(I.pending.end(), buf, buf + n);
    explicit_bzero(buf, static_cast<size_t>(n));
    I.pending_deadline = now_ms() + ESCAPE_DELAY_MS;
    return decode_pending(false);
}

enum { FD_TTY, FD_SIGNAL, FD_COUNT };

// One round of waiting: returns true when something arrived (a key, a report, a resize or
// a signal), false when `timeout` ran out.
bool wait_round(long timeout) {
    pollfd fds[FD_COUNT] = {{I.dead ? -1 : detail::tty.in_fd, POLLIN, 0},
                            {signal_fd(), POLLIN, 0}};
    if (!I.pending.empty()) {
        const long left = std::max(0L, I.pending_deadline - now_ms());
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    const int r = ::poll(fds, FD_COUNT, static_cast<int>(std::min(timeout, 1L << 30)));
    if (r < 0) return errno != EINTR;
    bool got = false;
    // A resize, or an ending signal that the core acts on by its flag.
    if (fds[FD_SIGNAL].revents & POLLIN) {
        if (detail::drain_signals()) detail::draw_resized();
        got = true;
    }
    if (fds[FD_TTY].revents & (POLLIN | POLLHUP | POLLERR)) got |= read_input();
    if (!I.pending.empty() && now_ms() >= I.pending_deadline) got |= decode_pending(true);
    return got;
}

}  // namespace

namespace detail {

void input_open(size_t typed_cr) {
    I.mouse = mousemask(MOUSE_EVENTS, nullptr) != 0;
    mousemask(0, nullptr);
    I.mouse_on = false;
    I.dead = false;
    I.pending.clear();
    I.typed_cr = typed_cr;
}

bool input_has_mouse() { return I.mouse; }

void input_mouse_reporting(bool on) {
    if (!tty.open || !I.mouse || on == I.mouse_on) return;
    I.mouse_on = on;
    mousemask(on ? MOUSE_EVENTS : 0, nullptr);
    mouseinterval(0);
    doupdate();   // curses' own mouse request goes first
    write_all(tty.out_fd, on ? MOUSE_ON : MOUSE_OFF);
}

std::string input_restore_bytes() {
    const bool was_on = I.mouse_on;
    I.mouse_on = false;
    return was_on ? MOUSE_OFF : "";
}

void input_wait(long timeout_ms) {
    if (!tty.open) return;
    const long start = now_ms();
    for (;;) {
        const long left = timeout_ms < 0 ? -1 : std::max(0L, start + timeout_ms - now_ms());
        if (wait_round(left)) return;
        if (timeout_ms >= 0 && now_ms() - start >= timeout_ms) return;
    }
}

void input_poll() {
    if (tty.open) wait_round(0);
}

}  // namespace detail

}  // namespace kit
