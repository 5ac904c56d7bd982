// The key schedule's keystream, made a whole key cycle at a time and copied instead of made
// once the key state repeats; applied to a file's bytes in order, for a large file made ahead
// on a second thread, since it depends on nothing but the key and the position.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <pthread.h>

// Room a keystream buffer needs past the bytes asked of ks_fill.
constexpr size_t KS_SPILL = 128;

// One step of the schedule at key index i, exactly as the file format defines it: returns
// the keystream byte and moves K[i] on. K holds the key's n bytes, or one zero for n = 0.
uint8_t ks_step(uint8_t* K, int n, int i);

// Memory that holds key state or keystream: locked in memory where the system allows it (so
// that it never reaches swap), left out of core dumps, and wiped before it is given back.
struct ks_secret_t {
    uint8_t* p = nullptr;
    size_t size = 0;
    ks_secret_t() = default;
    ks_secret_t(const ks_secret_t&) = delete;
    ks_secret_t& operator=(const ks_secret_t&) = delete;
    ~ks_secret_t();
};
void ks_reserve(ks_secret_t& m, size_t size);   // size zero bytes, after releasing what it held
void ks_release(ks_secret_t& m);               // wiped, unlocked and unmapped

struct keystream_t {
    int n = 0;                 // the key's length
    size_t cycle = 1;          // keystream bytes made per cycle
    ks_secret_t mem;           // the four buffers below, each n + KS_SPILL or cycle + KS_SPILL
    uint8_t* k = nullptr;      // state at the start of the next cycle (replaying: of the period)
    uint8_t* prev = nullptr;   // state at the start of the cycle held in cyc
    uint8_t* cyc = nullptr;    // that cycle's keystream bytes
    size_t used = 0;           // of them handed out already

    // Brent's method: the state after cycle `saved_at` (0, 1, 2, 4, 8 ...) is compared with
    // the state after every later cycle until the next power of two replaces it.
    uint8_t* saved = nullptr;
    uint64_t cycles = 0;       // whole cycles made
    uint64_t saved_at = 0;
    bool watching = true;      // false once the period proved too long to hold

    // Once the state has repeated, the stream is the `period` bytes from k over and over.
    size_t period = 0;         // 0 while the stream is still made
    ks_secret_t loop;          // the period, repeated to loop_len bytes
    size_t loop_len = 0;
    size_t phase = 0;          // bytes of the period handed out
};

void ks_start(keystream_t& ks, const char* key);            // key: zero-terminated
void ks_fill(keystream_t& ks, uint8_t* out, size_t len);    // the next len bytes
void ks_store(const keystream_t& ks, char* key);            // the state now, into the key buffer
// Passes over the next len bytes: at once within the period once the state has repeated,
// else made a whole cycle at a time and thrown away (far faster than a step at a time).
void ks_skip(keystream_t& ks, uint64_t len);
// XORs the next len bytes into data straight from the period; only once ks.period != 0.
void ks_xor(keystream_t& ks, uint8_t* data, size_t len);
// What the pass needs of the generator to hand out the stream and find the state it ended in.
size_t ks_state_size(const keystream_t& ks);                // the key state's bytes: n, or 1
uint64_t ks_mark(const keystream_t& ks, uint8_t* K);        // the state at a cycle's start, and steps past it
void ks_advance(uint8_t* K, int n, uint64_t steps);         // K moved on by steps from a cycle's start
void ks_xor_into(uint8_t* data, const uint8_t* stream, size_t len);
// Zeroes the vector registers, which the schedule and the copies of key state leave holding
// pieces of it, before anything (a signal's frame, the dynamic linker binding a symbol) saves
// them on a stack.
void ks_clear_vectors();

// ---------------------------------------------------------------- applied to a pass

constexpr size_t KS_SLOT = size_t{256} << 10;   // keystream handed over at a time
constexpr int KS_SLOTS = 16;                    // made ahead at most: 4 MiB
constexpr uint64_t KS_AHEAD_MIN = uint64_t{1} << 20;   // smaller passes need no second thread

struct ks_stream_t {
    uint64_t pos = 0;            // bytes applied so far
    keystream_t gen;             // the generator: this thread's, or the worker's until it replays
    ks_secret_t buf;             // made inline: the stream for one piece

    bool ahead = false;          // made by the worker:
    pthread_t worker {};
    bool running = false;        // the worker was started and is not joined yet
    ks_secret_t stack;           // the worker's stack, wiped with the rest: it held key state
    std::mutex lock;
    std::condition_variable changed;
    ks_secret_t ring;            // KS_SLOTS slots of KS_SLOT + KS_SPILL bytes
    ks_secret_t marks;           // per slot, the state at the cycle where it began
    size_t mark_steps[KS_SLOTS] = {};   // and the bytes of that cycle before the slot
    uint64_t made = 0, freed = 0;       // slots made; slots before `freed` are used up
    bool replaying = false;      // the worker stopped after `made` slots: gen replays the period
    bool direct = false;         // this thread XORs from gen's period itself
    bool stop = false;

    ks_stream_t() = default;
    ks_stream_t(const ks_stream_t&) = delete;
    ks_stream_t& operator=(const ks_stream_t&) = delete;
    ~ks_stream_t();              // stops the worker; every buffer is wiped
};

// expected: the bytes the pass will likely apply, to choose whether a worker pays.
void ks_begin(ks_stream_t& s, const char* key, uint64_t expected);
void ks_apply(ks_stream_t& s, uint8_t* data, size_t len);   // XORs the next len bytes
// Stops the worker and stores the schedule's state after the bytes applied into key.
void ks_finish(ks_stream_t& s, char* key);
