// The backend in use, the one blocking wait, presenting the screen, the sink through which
// input arrives, and the ways out of the program.
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/observe.h"
#include "platform/platform.h"

namespace kit {

namespace {

const detail::backend_t* installed = nullptr;

// Input handed over since the last wait ended. A caller's reads take in input (pump) as they
// go, so some may have come in after the caller looked for it; the wait must not sleep on it.
bool unseen_input = false;

// Rounded up, so that a wait never ends before its ticks have passed.
long ticks_to_ms(long ticks) { return (ticks * 65536000L + 1193179L) / 1193180L; }

void check_signal() {
    if (interrupted()) die_interrupted();
}

}  // namespace

namespace detail {

void install_backend(const backend_t* ops) {
    installed = ops;
    unseen_input = false;
}

const backend_t& backend() { return installed ? *installed : headless_backend(); }

bool never_fails(alloc_t) { return false; }

void exit_process(int status) {
    flush();
    backend().shutdown();
    std::exit(status);
}

// Restores the terminal, then lets the signal's default action end the process, so the
// parent sees the death by that signal; 128 + signal is the fallback.
void die_by_signal(int signo) {
    backend().shutdown();
    std::signal(signo, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    _exit(128 + signo);
}

void sink_key(uint16_t code) {
    unseen_input = true;
    key_arrived(code);
}

void sink_mouse(mouse_kind kind, int button, int row, int col) {
    unseen_input = true;
    mouse_arrived(kind, button, row, col);
}

void sink_let_go(int button) { mouse_let_go(button); }

// The backend redraws by itself; the kit's screen is unchanged by a new display size.
void sink_resize() { unseen_input = true; }

}  // namespace detail

void flush() { detail::backend().present(screen_cells(), cursor(), pointer()); }

void waitevent(long ticks) {
    flush();   // a run that ends on a signal leaves what it last drew
    check_signal();
    if (!unseen_input) detail::backend().wait(ticks < 0 ? -1 : ticks_to_ms(ticks));
    unseen_input = false;
    check_signal();
}

void pump() {
    detail::backend().poll();
    check_signal();
}

void bell() { detail::backend().bell(); }

bool interrupted() { return detail::signal_number() != 0; }

int interrupt_signal() { return detail::signal_number(); }

// The backend's way out must not return; should one do so, the process ends all the same.
void die_interrupted() {
    const int signo = detail::signal_number() ? detail::signal_number() : SIGTERM;
    detail::backend().die(signo);
    detail::die_by_signal(signo);
}

void exit_(int status) {
    detail::backend().exit(status);
    detail::exit_process(status);
}

}  // namespace kit
