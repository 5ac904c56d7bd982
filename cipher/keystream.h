// The key schedule's keystream, made a whole key cycle at a time, and applied to a file's
// bytes in order; for a large file it is made ahead on a second thread, since it depends
// on nothing but the key and the position.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Room a keystream buffer needs past the bytes asked of ks_fill.
constexpr size_t KS_SPILL = 128;

// One step of the schedule at key index i, exactly as the file format defines it: returns
// the keystream byte and moves K[i] on. K holds the key's n bytes, or one zero for n = 0.
uint8_t ks_step(uint8_t* K, int n, int i);

struct keystream_t {
    int n = 0;                   // the key's length
    size_t cycle = 1;            // keystream bytes made per cycle
    std::vector<uint8_t> k;      // state at the start of the next cycle
    std::vector<uint8_t> prev;   // state at the start of the cycle held in cyc
    std::vector<uint8_t> cyc;    // that cycle's keystream bytes
    size_t used = 0;             // of them handed out already
};

void ks_start(keystream_t& ks, const char* key);            // key: zero-terminated
void ks_fill(keystream_t& ks, uint8_t* out, size_t len);    // the next len bytes
void ks_store(const keystream_t& ks, char* key);            // the state now, into the key buffer

// ---------------------------------------------------------------- applied to a pass

constexpr size_t KS_SLOT = size_t{256} << 10;   // keystream handed over at a time
constexpr int KS_SLOTS = 4;                     // made ahead at most
constexpr uint64_t KS_AHEAD_MIN = uint64_t{1} << 20;   // smaller passes need no second thread

struct ks_stream_t {
    uint64_t pos = 0;            // bytes applied so far
    keystream_t gen;             // the generator: this thread's, or the worker's
    std::vector<uint8_t> buf;    // made inline: the stream for one piece

    bool ahead = false;          // made by the worker:
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> ring[KS_SLOTS];
    keystream_t start[KS_SLOTS];     // the generator as each slot began
    uint64_t made = 0, freed = 0;    // slots made; slots before `freed` are used up
    bool stop = false;

    ks_stream_t() = default;
    ks_stream_t(const ks_stream_t&) = delete;
    ks_stream_t& operator=(const ks_stream_t&) = delete;
    ~ks_stream_t();              // stops the worker
};

// expected: the bytes the pass will likely apply, to choose whether a worker pays.
void ks_begin(ks_stream_t& s, const char* key, uint64_t expected);
void ks_apply(ks_stream_t& s, uint8_t* data, size_t len);   // XORs the next len bytes
// Stops the worker and stores the schedule's state after the bytes applied into key.
void ks_finish(ks_stream_t& s, char* key);
