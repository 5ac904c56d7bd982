// The signal handlers: each only notes its signal and writes it to the self-pipe.
#include "platform/signals.h"

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "platform/internal.h"

namespace kit {

namespace {

// A handler records the first ending signal here and writes each signal's number to a pipe, so a
// wait on signal_fd() wakes up. drain_signals() then empties the pipe and reports resizes, while
// the ending signal stays readable through signal_number() until signals_reset().
volatile std::sig_atomic_t caught = 0;
int pipe_ends[2] = {-1, -1};

void on_signal(int signo) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    if (signo != SIGWINCH && !caught) caught = signo;
    if (pipe_ends[1] >= 0) {
        const char byte = static_cast<char>(signo);
        [[maybe_unused]] ssize_t n = write(pipe_ends[1], &byte, 1);
    }
    errno = saved;
}

bool catch_signal(int signo) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(signo, &sa, nullptr) == 0;
}

}  // namespace

void catch_signals() {
    if (pipe_ends[0] >= 0) return;
    // Non-blocking matters at both ends: a full pipe cannot hang the handler, and the loop in
    // drain_signals() ends once the pipe is empty.
    if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) pipe_ends[0] = pipe_ends[1] = -1;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) catch_signal(s);
}

int signal_fd() { return pipe_ends[0]; }

namespace detail {

void signals_reset() { caught = 0; }

int signal_number() { return caught; }

void set_signal(int signo) {
    if (!caught) caught = signo;
}

bool watch_resizes() {
    catch_signals();
    return pipe_ends[0] >= 0 && catch_signal(SIGWINCH);
}

bool drain_signals() {
    if (pipe_ends[0] < 0) return false;
    bool resized = false;
    char buf[64];
    for (ssize_t n; (n = read(pipe_ends[0], buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < n; ++i) resized |= buf[i] == SIGWINCH;
    return resized;
}

}  // namespace detail

}  // namespace kit
