// SIGINT, SIGTERM and SIGHUP: the handler only notes the signal and wakes the wait.
#include "platform/signals.h"

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/internal.h"

namespace kit {

namespace {

volatile std::sig_atomic_t caught = 0;
int pipe_ends[2] = {-1, -1};

void on_signal(int signo) {
    const int saved = errno;
    if (!caught) caught = signo;
    if (pipe_ends[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(pipe_ends[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

namespace detail {

void signals_reset() { caught = 0; }

int signal_number() { return caught; }

void set_signal(int signo) {
    if (!caught) caught = signo;
}

}  // namespace detail

namespace signals {

void install() {
    if (pipe_ends[0] >= 0) return;
    if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) pipe_ends[0] = pipe_ends[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

int pipe_fd() { return pipe_ends[0]; }

void drain() {
    if (pipe_ends[0] < 0) return;
    char buf[64];
    while (read(pipe_ends[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace signals

}  // namespace kit
