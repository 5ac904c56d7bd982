// The backend of a program without a screen (the batch mode, or any run before its terminal
// opens): nothing is drawn or read, the clock is the real one, and waits never hang.
#include <poll.h>

#include <algorithm>

#include "platform/backend.h"
#include "platform/signals.h"

namespace kit::detail {

namespace {

bool no() { return false; }
void ignore(bool) {}
void nothing() {}
void show_nothing(const cell_t*, const cursor_t&, const pointer_t&) {}

// No input can come: a wait with a limit sleeps until it passes or a signal arrives,
// a wait without one returns at once instead of never. What woke it is taken out of the
// pipe, so that a resize left from a closed terminal does not cut every later sleep short.
void sleep_for(long timeout_ms) {
    if (timeout_ms <= 0) return;
    pollfd p{signal_fd(), POLLIN, 0};
    if (::poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(std::min(timeout_ms, 1L << 30))) > 0)
        drain_signals();
}

const backend_t HEADLESS = {
    "headless", no, no, ignore, show_nothing, sleep_for, nothing, wall_ticks, nothing, nothing,
    never_fails, exit_process, die_by_signal,
};

}  // namespace

const backend_t& headless_backend() { return HEADLESS; }

}  // namespace kit::detail
