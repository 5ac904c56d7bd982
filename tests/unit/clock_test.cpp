// The tick clock and waiting on it, the keyboard buffer, and the ways a wait can end the
// program (signals) or the program itself ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "tests/support/memory_backend.h"

using namespace kit;

namespace {

mem::options_t starting_at(uint32_t ticks) {
    mem::options_t opt;
    opt.start_ticks = ticks;
    return opt;
}

TEST(Clock, DelayWaitsItsTicksWithoutSpinning) {
    mem::reset(starting_at(1000));
    EXPECT_EQ(timer(), 1000u);
    const int waits = mem::flushes();
    delay_(18);
    EXPECT_EQ(timer(), 1018u);
    EXPECT_EQ(mem::flushes() - waits, 1) << "one wait for the whole delay";
}

TEST(Clock, DelayGoesOnThroughInput) {
    mem::reset(starting_at(500));
    mem::key('a');
    mem::ticks(3);
    mem::move(4, 4);
    mem::key('b');
    delay_(18);
    EXPECT_EQ(mem::now(), 518u);
    EXPECT_EQ(mem::pending(), 0u);
    EXPECT_EQ(bioskey(0), 'a');
    EXPECT_EQ(bioskey(0), 'b');
}

TEST(Clock, ScriptedTicksLongerThanTheDelayCarryOver) {
    mem::reset(starting_at(0));
    mem::ticks(100);
    delay_(18);
    EXPECT_EQ(mem::now(), 18u);
    EXPECT_EQ(mem::pending(), 1u);
    delay_(82);
    EXPECT_EQ(mem::now(), 100u);
    EXPECT_EQ(mem::pending(), 0u);
}

TEST(Clock, OneTick) {
    mem::reset(starting_at(7));
    delay_(1);
    EXPECT_EQ(mem::now(), 8u);
    delay_(0);
    EXPECT_EQ(mem::now(), 8u);
}

TEST(Clock, MidnightWrap) {
    mem::reset(starting_at(TICKS_PER_DAY - 5));
    const uint32_t start = timer();
    delay_(10);
    EXPECT_EQ(timer(), 5u);
    EXPECT_EQ(ticks_since(start), 10u);
    struct since_case {
        uint32_t start, now, elapsed;
    };
    const since_case cases[] = {
        {100, 100, 0}, {100, 118, 18}, {TICKS_PER_DAY - 1, 0, 1}, {TICKS_PER_DAY - 10, 8, 18},
    };
    for (const since_case& c : cases) {
        mem::reset(starting_at(c.now));
        EXPECT_EQ(ticks_since(c.start), c.elapsed) << c.start << " -> " << c.now;
    }
}

TEST(Wait, PresentsTheScreenFirstAndEndsOnInput) {
    mem::reset();
    mem::key(KEY_ESC);
    const int before = mem::flushes();
    waitevent(WAIT_FOREVER);
    EXPECT_EQ(mem::flushes(), before + 1);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_THROW(waitevent(WAIT_FOREVER), mem::script_end) << "nothing more to come";
}

TEST(Wait, FiniteWaitsWithNothingScriptedStopEventually) {
    mem::reset();
    EXPECT_THROW(
        for (;;) waitevent(1), mem::script_end);
}

TEST(Wait, SignalEndsTheWait) {
    mem::reset();
    mem::signal(SIGTERM);
    try {
        waitevent(WAIT_FOREVER);
        FAIL() << "the wait returned after a signal";
    } catch (const mem::interrupted_exit& e) {
        EXPECT_EQ(e.signo, SIGTERM);
    }
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(interrupt_signal(), SIGTERM);
    mem::reset();
    EXPECT_FALSE(interrupted());
}

TEST(Wait, SignalDuringADelay) {
    mem::reset(starting_at(0));
    mem::ticks(5);
    mem::signal(SIGINT);
    EXPECT_THROW(delay_(18), mem::interrupted_exit);
    EXPECT_EQ(mem::now(), 5u);
}

TEST(Wait, ExitThrowsUnderTheMemoryBackend) {
    mem::reset();
    try {
        exit_(0);
    } catch (const mem::program_exit& e) {
        EXPECT_EQ(e.status, 0);
        return;
    }
    FAIL();
}

TEST(Keyboard, PeekWaitAndClear) {
    mem::reset();
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(bioskey(1), 0u);
    mem::buffered_key(KEY_UP);
    mem::buffered_key(0x1E61);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(bioskey(1), KEY_UP);
    EXPECT_EQ(bioskey(1), KEY_UP) << "peeking leaves the key";
    EXPECT_EQ(bioskey(0), KEY_UP);
    EXPECT_EQ(bioskey(0), 0x1E61u);
    EXPECT_EQ(kbhit(), 0);
    mem::buffered_key(KEY_DOWN);
    kbclear();
    EXPECT_EQ(kbhit(), 0);
}

TEST(Keyboard, ReadWaitsForTheNextKey) {
    mem::reset();
    mem::move(3, 3);
    mem::ticks(40);
    mem::key(KEY_ENTER);
    EXPECT_EQ(bioskey(0), KEY_ENTER);
    EXPECT_EQ(mem::pending(), 0u);
    EXPECT_THROW(bioskey(0), mem::script_end);
}

TEST(Keyboard, TextArrivesAsTheKeysOfAUsKeyboard) {
    mem::reset();
    mem::text("aA\r");
    EXPECT_EQ(bioskey(0), 0x1E61u);
    EXPECT_EQ(bioskey(0), 0x1E41u);
    EXPECT_EQ(bioskey(0), KEY_ENTER);
}

// ------------------------------------------------------------ a real backend's ways out

// A stand-in display that records, through a pipe to the parent, which of its operations ran.
int record_fd = -1;

void note(char what) {
    [[maybe_unused]] ssize_t n = write(record_fd, &what, 1);
}

const detail::backend_t recording = {
    "recording",
    [] { return true; },
    [] { return false; },
    [](bool) {},
    [](const cell_t*, const cursor_t&, const pointer_t&) { note('p'); },
    [](long) {   // only a signal ends this wait
        pollfd p{signal_fd(), POLLIN, 0};
        poll(&p, 1, 5000);
    },
    [] {},
    [] { return uint32_t{0}; },
    [] { note('b'); },
    [] { note('s'); },
    detail::never_fails,
    detail::exit_process,
    detail::die_by_signal,
};

struct child_result {
    int status;         // exit status, or 128 + the signal that ended it
    std::string noted;  // the backend operations it ran, in order
};

// Runs body in a child process with the recording backend (or another) installed; a child
// that hangs is ended by the alarm.
template <class F>
child_result in_child(F body, const detail::backend_t* ops = &recording) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        record_fd = fds[1];
        alarm(10);
        detail::install_backend(ops);
        body();
        _exit(99);
    }
    close(fds[1]);
    std::string noted;
    char buf[64];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) noted.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), noted};
}

TEST(Life, ExitPresentsTheScreenRestoresTheTerminalAndEnds) {
    const child_result r = in_child([] { exit_(3); });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.noted, "ps");
}

TEST(Life, SignalInAWaitRestoresTheTerminalAndEndsByTheSignal) {
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        const child_result r = in_child([signo] {
            catch_signals();
            // The signal comes while the program waits; the wait must not return.
            const pid_t me = getpid();
            if (fork() == 0) {
                usleep(50000);
                kill(me, signo);
                _exit(0);
            }
            waitevent(WAIT_FOREVER);
            _exit(98);
        });
        EXPECT_EQ(r.status, 128 + signo) << signo;
        EXPECT_EQ(r.noted, "ps") << "presented before the wait, then the terminal restored";
    }
}

TEST(Life, HandlerSetsTheFlagAndWakesThePipe) {
    const child_result r = in_child([] {
        catch_signals();
        catch_signals();   // twice is harmless
        if (signal_fd() < 0 || interrupted()) _exit(1);
        raise(SIGHUP);
        if (!interrupted() || interrupt_signal() != SIGHUP) _exit(2);
        pollfd p{signal_fd(), POLLIN, 0};
        if (poll(&p, 1, 0) != 1) _exit(3);
        detail::drain_signals();
        if (poll(&p, 1, 0) != 0) _exit(4);
        _exit(0);
    });
    EXPECT_EQ(r.status, 0);
}

// A program without a terminal (the batch mode) runs on the headless backend: the real
// clock, waits that come back, nothing refused, and the real ways out.
TEST(Life, HeadlessBackendKeepsTheRealClockAndEndsTheProcess) {
    struct {
        const char* what;
        void (*body)();
        int status;
    } const cases[] = {
        {"in use while no other is installed", [] {
             detail::install_backend(nullptr);
             _exit(&detail::backend() == &detail::headless_backend() ? 0 : 1);
         }, 0},
        {"the clock is the wall clock", [] {
             const uint32_t before = detail::wall_ticks(), t = timer(), after = detail::wall_ticks();
             const auto since = [before](uint32_t x) { return (x + TICKS_PER_DAY - before) % TICKS_PER_DAY; };
             _exit(since(t) <= since(after) && since(after) < 18 ? 0 : 1);
         }, 0},
        {"waits return, with or without a limit", [] {
             waitevent(WAIT_FOREVER);
             delay_(1);
             _exit(kbhit() ? 1 : 0);
         }, 0},
        {"no allocation is refused", [] {
             cell_t* copy = ssave();
             _exit(copy && wopen(0, 0, 4, 9, 0, 7, 7) != 0 ? 0 : 1);
         }, 0},
        {"exit ends the process", [] { exit_(3); }, 3},
        {"a signal ends it by the signal", [] {
             catch_signals();
             raise(SIGTERM);
             waitevent(WAIT_FOREVER);
             _exit(98);
         }, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        const child_result r = in_child(c.body, &detail::headless_backend());
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

}  // namespace
