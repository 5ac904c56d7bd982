// The keystream once its key state repeats: the copied period against the byte-by-byte
// schedule, across the tail and many periods, inline and made ahead; and what the stream
// leaves in memory when it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher/keystream.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

// Keys whose state repeats soon, found by running the schedule; `period` is the length of
// the repeating stream in bytes.
struct repeat_case {
    const char* what;
    std::string key;
    size_t period;
};

const repeat_case REPEATS[] = {
    {"empty key", "", 8},
    {"one byte", "\x03", 8},
    {"two bytes", "\x2c\x50", 96},
    {"two bytes, typed", "ab", 384},
    {"three bytes", "\x01\x01\x01", 7302},
    {"three bytes, the longer period", "aak", 9588},
    {"four bytes", "\x6a\x39\x68\x42", 15180},
    {"five bytes", "\x01\x01\x01\x01\x01", 13440},
    // 300 cycles (2400 bytes) before it reaches its period
    {"eight bytes", "\x1b\x8f\x1d\x25\xfc\x5e\x71\xbf", 8064},
};

constexpr size_t PERIODS_PAST = 5;   // each case runs this many periods past the repeat

// The bytes a case runs: up to where its repeat is seen, then PERIODS_PAST periods and a bit.
size_t run_length(const repeat_case& c) {
    keystream_t ks;
    ks_start(ks, c.key.c_str());
    std::vector<uint8_t> buf((64 << 10) + KS_SPILL);
    size_t len = 0;
    while (ks.period == 0 && len < (size_t(8) << 20)) {
        ks_fill(ks, buf.data(), 64 << 10);
        len += 64 << 10;
    }
    return size_t(ks.cycles) * ks.cycle + PERIODS_PAST * c.period + 37;
}

TEST(KeystreamReplay, CopiedPeriodMatchesTheSchedule) {
    const std::vector<std::vector<size_t>> pieces = {{1}, {3, 1, 7}, {1000}, {1 << 16}, {(1 << 16) + 5, 13}};
    for (const repeat_case& c : REPEATS) {
        SCOPED_TRACE(c.what);
        const size_t len = run_length(c);
        model_t m = model_start(c.key);
        const std::string expect = model_stream(m, len);
        const std::string expect_state(m.K.begin(), m.K.end());
        for (const auto& p : pieces) {
            keystream_t ks;
            std::string state;
            ASSERT_EQ(stream_in_pieces(ks, c.key, len, p, &state), expect) << "pieces of " << p[0];
            EXPECT_EQ(ks.period, c.period);
            EXPECT_EQ(state, expect_state);
        }
        // Stopping anywhere in the tail or in a period leaves the state the schedule has there.
        std::mt19937 rng{uint32_t(len)};
        for (int k = 0; k < 20; ++k) {
            const size_t stop = rng() % len;
            keystream_t ks;
            std::string state;
            stream_in_pieces(ks, c.key, stop, {777}, &state);
            model_t at = model_start(c.key);
            model_stream(at, stop);
            ASSERT_EQ(state, std::string(at.K.begin(), at.K.end())) << "stopped after " << stop;
        }
    }
}

// Passing over bytes leaves the stream where making them would: before the repeat, across it
// and inside the period, from any point of a cycle; and for keys that never repeat so soon.
TEST(KeystreamReplay, PassingOverBytesLandsWhereMakingThemDoes) {
    std::vector<repeat_case> cases(std::begin(REPEATS), std::end(REPEATS));
    cases.push_back({"sixteen bytes, no repeat", "Qz8#mLp2Tx7!kR4w", 0});
    cases.push_back({"the longest key", std::string(76, 'k'), 0});
    for (const repeat_case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t len = c.period ? run_length(c) : size_t{300000};
        model_t m = model_start(c.key);
        const std::string expect = model_stream(m, len + 200);
        std::mt19937 rng{uint32_t(len)};
        for (int k = 0; k < 12; ++k) {
            const size_t first = rng() % 100, skip = rng() % len;
            keystream_t ks;
            ks_start(ks, c.key.c_str());
            std::vector<uint8_t> buf(first + 64 + KS_SPILL);
            ks_fill(ks, buf.data(), first);
            ks_skip(ks, skip);
            ks_fill(ks, buf.data(), 64);
            ASSERT_EQ(std::string(buf.begin(), buf.begin() + 64), expect.substr(first + skip, 64))
                << first << " bytes, then " << skip << " passed over";
        }
    }
}

// Through a pass: the worker's slots, the slot in which the repeat is seen, and the period
// XORed straight from the generator after it, stopping anywhere. The last key repeats only
// after 2.1 MB, in the worker's ninth slot.
TEST(KeystreamReplay, AppliedInlineAndAheadAcrossTheRepeat) {
    const std::string keys[] = {"\x01\x01\x01", "\x1b\x8f\x1d\x25\xfc\x5e\x71\xbf", "\x91\xe8\x52\x9a\xe6\x16\x58\x25"};
    std::mt19937 rng(5);
    for (const std::string& key : keys)
        for (uint64_t expected : {uint64_t(0), KS_AHEAD_MIN})
            for (size_t len : {size_t(20000), 3 * KS_SLOT + 5, 8 * KS_SLOT + 1, 12 * KS_SLOT + 999})
                expect_applied_as_model(key, len, expected, rng, 200000);
}

// ---------------------------------------------------------------- what is left in memory

constexpr uint8_t MASK = 0x5A;   // what a key to be searched for is XORed with

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// Whether `masked`, XORed with MASK, lies anywhere in this process's writable memory; masked,
// so that the search itself holds no copy of it. The test fails where that memory cannot be
// read: "not found" would then mean nothing.
bool in_memory(const std::string& masked) {
    std::ifstream maps("/proc/self/maps");
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0 || !maps) {
        ADD_FAILURE() << "this process's memory cannot be read: " << std::strerror(errno);
        if (mem >= 0) close(mem);
        return false;
    }
    std::vector<uint8_t> buf(size_t(1) << 20);
    bool found = false;
    size_t regions = 0;
    std::string line;
    while (!found && std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
        // Sanitizers reserve terabytes of shadow; no buffer of ours is that large.
        if (perms[0] != 'r' || perms[1] != 'w' || hi - lo > (1ul << 30)) continue;
        ++regions;
        for (unsigned long at = lo; !found && at < hi; at += buf.size() - masked.size()) {
            const ssize_t got = pread(mem, buf.data(), std::min<unsigned long>(buf.size(), hi - at), off_t(at));
            if (got <= 0) {
                ADD_FAILURE() << "cannot read " << line << ": " << std::strerror(errno);
                break;
            }
            const uint8_t first = uint8_t(masked[0] ^ MASK);
            const uint8_t* end = buf.data() + std::max<ssize_t>(got - ssize_t(masked.size()) + 1, 0);
            for (const uint8_t* q = buf.data(); !found && q < end; ++q) {
                q = static_cast<const uint8_t*>(std::memchr(q, first, size_t(end - q)));
                if (!q) break;
                size_t j = 1;
                while (j < masked.size() && uint8_t(q[j] ^ MASK) == uint8_t(masked[j])) ++j;
                found = j == masked.size();
            }
        }
    }
    close(mem);
    explicit_bzero(buf.data(), buf.size());   // what it read holds what it found, for the next search to find
    EXPECT_GT(regions, 0u) << "no writable memory listed in /proc/self/maps";
    return found;
}

// A key of 24 bytes, none zero, with its masked form.
struct planted_key {
    std::string masked;
    explicit planted_key(std::mt19937& rng) : masked(24, '\0') {
        for (char& ch : masked) ch = char((1 + rng() % 255) ^ MASK);
    }
    void plant(uint8_t* at) const {
        for (size_t i = 0; i < masked.size(); ++i) at[i] = uint8_t(masked[i] ^ MASK);
    }
};

// The search finds a key wherever it lies: on the heap, on this thread's stack, in the last
// bytes of a mapping, on another thread's stack; once wiped, it is found nowhere.
TEST(KeystreamMemory, TheSearchFindsAKeyThatIsThere) {
    std::mt19937 rng(17);
    {
        SCOPED_TRACE("on the heap");
        const planted_key k(rng);
        std::vector<uint8_t> heap(4096);
        k.plant(heap.data() + 1000);
        EXPECT_TRUE(in_memory(k.masked));
        explicit_bzero(heap.data(), heap.size());
        EXPECT_FALSE(in_memory(k.masked));
    }
    {
        SCOPED_TRACE("on this thread's stack");
        const planted_key k(rng);
        volatile uint8_t stack[256];
        k.plant(const_cast<uint8_t*>(stack) + 100);
        EXPECT_TRUE(in_memory(k.masked));
        explicit_bzero(const_cast<uint8_t*>(stack), sizeof stack);
        EXPECT_FALSE(in_memory(k.masked));
    }
    {
        SCOPED_TRACE("in the last bytes of a mapping");
        const planted_key k(rng);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        auto* map = static_cast<uint8_t*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(map, MAP_FAILED);
        ASSERT_EQ(mprotect(map + 2 * page, page, PROT_NONE), 0);   // the writable part ends here
        k.plant(map + 2 * page - k.masked.size());
        EXPECT_TRUE(in_memory(k.masked));
        munmap(map, 3 * page);
        EXPECT_FALSE(in_memory(k.masked));
    }
    {
        SCOPED_TRACE("on another thread's stack");
        const planted_key k(rng);
        std::promise<void> planted, scanned;
        std::thread other([&] {
            volatile uint8_t stack[256];
            k.plant(const_cast<uint8_t*>(stack) + 50);
            planted.set_value();
            scanned.get_future().wait();
            explicit_bzero(const_cast<uint8_t*>(stack), sizeof stack);
        });
        planted.get_future().wait();
        EXPECT_TRUE(in_memory(k.masked));
        scanned.set_value();
        other.join();
        EXPECT_FALSE(in_memory(k.masked));
    }
}

long locked_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct ending_case {
    const char* what;
    uint64_t expected;   // chooses the worker
    size_t applied;
    bool finished;
};

// The password is the state the stream starts from: once the stream is over, neither it nor
// its part past malloc's own bookkeeping may be found anywhere. While the stream runs, its
// buffers are locked, where the limit lets them be.
TEST(KeystreamMemory, NoCopyOfTheKeyOutlivesTheStream) {
    const ending_case cases[] = {
        {"inline, abandoned before any byte", 0, 0, false},
        {"inline, finished", 0, 100, true},
        {"ahead, abandoned before any byte", 8 << 20, 0, false},
        {"ahead, abandoned after a slot", 8 << 20, KS_SLOT + 10, false},
        {"ahead, finished", 8 << 20, KS_SLOT + 10, true},
    };
    rlimit lim {};
    getrlimit(RLIMIT_MEMLOCK, &lim);
    // The sanitizers' mlock does nothing.
    const bool may_lock = !SANITIZED && (geteuid() == 0 || lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= (size_t(8) << 20));
    std::mt19937 rng(3);
    for (const ending_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string key(40, '\0');
        for (char& ch : key) ch = char(1 + rng() % 255);
        std::string masked = key.substr(16);
        for (char& ch : masked) ch = char(ch ^ MASK);
        std::vector<uint8_t> data(c.applied + 1);
        {
            ks_stream_t s;
            ks_begin(s, key.c_str(), c.expected);
            explicit_bzero(key.data(), key.size());
            if (c.expected && may_lock) {
                EXPECT_GE(locked_kib(), long(KS_SLOTS * KS_SLOT >> 10));
            }
            ks_apply(s, data.data(), c.applied);
            if (c.finished) {
                ks_finish(s, key.data());
                explicit_bzero(key.data(), key.size());   // the state the pass ended in
            }
        }
        EXPECT_FALSE(in_memory(masked));
    }
}

}  // namespace
