// The tick clock and waiting on it, the keyboard buffer, and the ways a wait can end the
// program (signals) or the program itself ends.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/memory_backend.h"
#include "platform/platform.h"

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

}  // namespace
