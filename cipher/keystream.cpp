// The key schedule: its keystream made a whole key cycle at a time (with SSE2, one key cycle
// in a handful of vector operations), and applied to a pass inline or by a worker thread.
#include "cipher/keystream.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int VECTOR_MAX = 80;                 // longest key made with vectors (76 needed)
constexpr size_t INLINE_PIECE = size_t{64} << 10;   // stream made at a time without a worker

uint8_t nonzero(unsigned v) {
    v &= 0xFFu;
    return static_cast<uint8_t>(v ? v : 1);
}

}  // namespace

// The comparison is signed, so an empty key (n = 0) takes the last branch and doubles its
// one state byte, the key string's terminating zero.
uint8_t ks_step(uint8_t* K, int n, int i) {
    const uint8_t s = static_cast<uint8_t>(K[i] ^ static_cast<uint8_t>(K[0] * i));
    K[i] = nonzero(K[i] + (i < n - 1 ? K[i + 1] : K[0]));
    return s;
}

namespace {

// A one-byte state only doubles, so once it is a power of two the stream repeats every
// 8 bytes; such keys are made 8 bytes to a cycle.
constexpr size_t SHORT_CYCLE = 8;

void short_cycles(uint8_t* K, uint8_t* out, size_t count) {
    const auto periodic = [K] { return K[0] && (K[0] & (K[0] - 1)) == 0; };   // 1, 2, 4 ... 128
    for (; count > 0 && !periodic(); --count, out += SHORT_CYCLE)
        for (size_t j = 0; j < SHORT_CYCLE; ++j) out[j] = ks_step(K, 0, 0);
    uint8_t period[SHORT_CYCLE];
    for (size_t j = 0, v = K[0]; j < SHORT_CYCLE; ++j, v = nonzero(unsigned(v) * 2u)) period[j] = uint8_t(v);
    for (; count > 0; --count, out += SHORT_CYCLE) std::memcpy(out, period, SHORT_CYCLE);
}

// A two-byte key is one long chain of dependent sums; kept in registers it runs faster than
// as vectors.
void two_byte_cycles(uint8_t* K, uint8_t* out, size_t count) {
    uint8_t a = K[0], b = K[1];
    for (size_t r = 0; r < count; ++r, out += 2) {
        const uint8_t first = nonzero(unsigned(a) + b);
        out[0] = a;
        out[1] = static_cast<uint8_t>(b ^ first);
        b = nonzero(unsigned(b) + first);
        a = first;
    }
    K[0] = a;
    K[1] = b;
}

void scalar_cycles(uint8_t* K, int n, uint8_t* out, size_t count) {
    for (size_t r = 0; r < count; ++r, out += n)
        for (int i = 0; i < n; ++i) out[i] = ks_step(K, n, i);
}

#if defined(__SSE2__)

__m128i nonzero(__m128i v) { return _mm_max_epu8(v, _mm_set1_epi8(1)); }

struct products_t {
    alignas(16) uint8_t row[256][VECTOR_MAX];   // row[a][j] = a * j mod 256
    products_t() {
        for (int a = 0; a < 256; ++a)
            for (int j = 0; j < VECTOR_MAX; ++j) row[a][j] = uint8_t(a * j);
    }
};
const products_t products;

// One key cycle is one pass of every index 0..n-1, and in vector form it is plain: with
// a = the new K[0], byte j of the cycle is K[j] ^ a*j, every K[j] becomes K[j] + K[j+1]
// (both old), and the last becomes K[n-1] + a. The state fills C vectors and its last byte
// is lane L of the last one (n = 16 * (C - 1) + L + 1). Lanes past the key hold junk that
// reaches no lane below n - 1, and lane n - 1 takes a instead.
template <int C, int L>
void vector_cycles(uint8_t* state, uint8_t* out, size_t count) {
    constexpr int n = 16 * (C - 1) + L + 1;
    __m128i k[C + 1];
    for (int c = 0; c < C; ++c) k[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 16 * c));
    k[C] = _mm_setzero_si128();
    alignas(16) uint8_t lane[16] = {};
    lane[L] = 0xFF;
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(lane));
    for (size_t r = 0; r < count; ++r, out += n) {
        __m128i right[C];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c)
            right[c] = _mm_or_si128(_mm_srli_si128(k[c], 1), _mm_slli_si128(k[c + 1], 15));
        const __m128i first = nonzero(_mm_add_epi8(k[0], right[0]));
        right[C - 1] = _mm_or_si128(_mm_andnot_si128(last, right[C - 1]),
                                    _mm_and_si128(last, _mm_slli_si128(first, L)));
        const unsigned a = unsigned(_mm_cvtsi128_si32(first)) & 0xFFu;
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            const __m128i times = _mm_load_si128(reinterpret_cast<const __m128i*>(products.row[a] + 16 * c));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * c), _mm_xor_si128(k[c], times));
            k[c] = nonzero(_mm_add_epi8(k[c], right[c]));
        }
    }
    for (int c = 0; c < C; ++c) _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 16 * c), k[c]);
}

using cycles_fn = void (*)(uint8_t* state, uint8_t* out, size_t count);

// vector_table[n - 1] makes the cycles of an n-byte key, for n up to VECTOR_MAX.
template <size_t... I>
constexpr std::array<cycles_fn, sizeof...(I)> cycles_for(std::index_sequence<I...>) {
    return {&vector_cycles<int(I / 16) + 1, int(I % 16)>...};
}
constexpr auto vector_table = cycles_for(std::make_index_sequence<VECTOR_MAX>{});

#endif

// Makes count whole cycles into out, which has KS_SPILL bytes of room past them.
void make_cycles(keystream_t& ks, uint8_t* out, size_t count) {
    uint8_t* K = ks.k.data();
    if (ks.n <= 1) return short_cycles(K, out, count);
    if (ks.n == 2) return two_byte_cycles(K, out, count);
#if defined(__SSE2__)
    if (ks.n <= VECTOR_MAX) return vector_table[size_t(ks.n - 1)](K, out, count);
#endif
    scalar_cycles(K, ks.n, out, count);
}

}  // namespace

void ks_start(keystream_t& ks, const char* key) {
    ks.n = static_cast<int>(std::strlen(key));
    ks.cycle = ks.n <= 1 ? SHORT_CYCLE : static_cast<size_t>(ks.n);
    const size_t room = static_cast<size_t>(ks.n) + KS_SPILL;
    ks.k.assign(room, 0);
    std::memcpy(ks.k.data(), key, static_cast<size_t>(ks.n));
    ks.prev = ks.k;
    ks.cyc.assign(ks.cycle + KS_SPILL, 0);
    ks.used = ks.cycle;
}

// Whole cycles go straight into out; a cycle cut by the end of out is kept for the next call.
void ks_fill(keystream_t& ks, uint8_t* out, size_t len) {
    size_t take = std::min(ks.cycle - ks.used, len);
    std::memcpy(out, ks.cyc.data() + ks.used, take);
    ks.used += take;
    if (take == len) return;
    const size_t whole = (len - take) / ks.cycle;
    make_cycles(ks, out + take, whole);
    take += whole * ks.cycle;
    if (take == len) return;
    std::memcpy(ks.prev.data(), ks.k.data(), ks.k.size());
    make_cycles(ks, ks.cyc.data(), 1);
    ks.used = len - take;
    std::memcpy(out + take, ks.cyc.data(), ks.used);
}

// Inside a cycle, the state is the cycle's start moved on by the bytes handed out of it.
void ks_store(const keystream_t& ks, char* key) {
    std::vector<uint8_t> K = ks.used == ks.cycle ? ks.k : ks.prev;
    if (ks.used != ks.cycle)
        for (size_t p = 0; p < ks.used; ++p) ks_step(K.data(), ks.n, ks.n >= 2 ? int(p) : 0);
    std::memcpy(key, K.data(), ks.n ? size_t(ks.n) : 1);
}

namespace {

void xor_into(uint8_t* data, const uint8_t* stream, size_t len) {
    size_t j = 0;
    for (; j + 8 <= len; j += 8) {
        uint64_t d, s;
        std::memcpy(&d, data + j, 8);
        std::memcpy(&s, stream + j, 8);
        d ^= s;
        std::memcpy(data + j, &d, 8);
    }
    for (; j < len; ++j) data[j] ^= stream[j];
}


// The worker: slot after slot, never more than KS_SLOTS ahead of the bytes applied.
void make_ahead(ks_stream_t& s) {
    for (uint64_t slot = 0;; ++slot) {
        {
            std::unique_lock<std::mutex> held(s.lock);
            s.changed.wait(held, [&] { return s.stop || slot < s.freed + KS_SLOTS; });
            if (s.stop) return;
        }
        s.start[slot % KS_SLOTS] = s.gen;
        ks_fill(s.gen, s.ring[slot % KS_SLOTS].data(), KS_SLOT);
        {
            std::lock_guard<std::mutex> held(s.lock);
            s.made = slot + 1;
        }
        s.changed.notify_all();
    }
}

void stop_worker(ks_stream_t& s) {
    if (!s.worker.joinable()) return;
    {
        std::lock_guard<std::mutex> held(s.lock);
        s.stop = true;
    }
    s.changed.notify_all();
    s.worker.join();
}

// The worker takes no signals: they stay with the thread whose calls they are meant to end.
bool start_worker(ks_stream_t& s) {
    for (auto& slot : s.ring) slot.assign(KS_SLOT + KS_SPILL, 0);
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    try {
        s.worker = std::thread(make_ahead, std::ref(s));
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return s.worker.joinable();
}

void apply_ahead(ks_stream_t& s, uint8_t* data, size_t len) {
    while (len > 0) {
        const uint64_t slot = s.pos / KS_SLOT;
        const size_t off = size_t(s.pos % KS_SLOT);
        if (off == 0) {   // entering a slot: the one before is free for the worker again
            std::unique_lock<std::mutex> held(s.lock);
            s.freed = slot;
            s.changed.notify_all();
            s.changed.wait(held, [&] { return s.made > slot; });
        }
        const size_t m = std::min(len, KS_SLOT - off);
        xor_into(data, s.ring[slot % KS_SLOTS].data() + off, m);
        data += m;
        len -= m;
        s.pos += m;
    }
}

}  // namespace

ks_stream_t::~ks_stream_t() { stop_worker(*this); }

void ks_begin(ks_stream_t& s, const char* key, uint64_t expected) {
    ks_start(s.gen, key);
    s.ahead = expected >= KS_AHEAD_MIN && start_worker(s);
    if (!s.ahead) s.buf.assign(INLINE_PIECE + KS_SPILL, 0);
}

void ks_apply(ks_stream_t& s, uint8_t* data, size_t len) {
    if (s.ahead) return apply_ahead(s, data, len);
    for (size_t at = 0; at < len; at += INLINE_PIECE) {
        const size_t m = std::min(INLINE_PIECE, len - at);
        ks_fill(s.gen, s.buf.data(), m);
        xor_into(data + at, s.buf.data(), m);
    }
    s.pos += len;
}

void ks_finish(ks_stream_t& s, char* key) {
    if (!s.ahead) return ks_store(s.gen, key);
    stop_worker(s);
    // The slot the pass ended in, from its start; the worker's own state if it never began it.
    const uint64_t slot = s.pos / KS_SLOT;
    keystream_t at = slot < s.made ? s.start[slot % KS_SLOTS] : s.gen;
    const size_t off = size_t(s.pos % KS_SLOT);
    std::vector<uint8_t> scratch(off + KS_SPILL);
    ks_fill(at, scratch.data(), off);
    ks_store(at, key);
}
