// The key schedule's keystream: made a whole key cycle at a time (with SSE2, one key cycle in
// a handful of vector operations) until the key state repeats, then copied from the period.
#include "cipher/keystream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int VECTOR_MAX = 80;                 // longest key made with vectors (76 needed)

uint8_t nonzero(unsigned v) {
    v &= 0xFFu;
    return static_cast<uint8_t>(v ? v : 1);
}

// Every kernel makes up to count whole cycles into out and compares the state with `saved`
// after each one; it returns the cycles made, stopping after the one that matched. A saved
// state of zeros never matches, since no update leaves a zero.

// A key of one byte (or none) only doubles its byte; it is made 8 steps to a cycle.
constexpr size_t SHORT_CYCLE = 8;

size_t short_cycles(uint8_t* K, uint8_t* out, size_t count, const uint8_t* saved) {
    for (size_t r = 0; r < count; ++r, out += SHORT_CYCLE) {
        for (size_t j = 0; j < SHORT_CYCLE; ++j) out[j] = ks_step(K, 0, 0);
        if (K[0] == saved[0]) return r + 1;
    }
    return count;
}

// A two-byte key is one long chain of dependent sums; kept in registers it runs faster than
// as vectors.
size_t two_byte_cycles(uint8_t* K, uint8_t* out, size_t count, const uint8_t* saved) {
    uint8_t a = K[0], b = K[1];
    const uint8_t sa = saved[0], sb = saved[1];
    size_t r = 0;
    while (r < count) {
        const uint8_t first = nonzero(unsigned(a) + b);
        out[0] = a;
        out[1] = static_cast<uint8_t>(b ^ first);
        out += 2;
        b = nonzero(unsigned(b) + first);
        a = first;
        ++r;
        if (a == sa && b == sb) break;
    }
    K[0] = a;
    K[1] = b;
    return r;
}

size_t scalar_cycles(uint8_t* K, int n, uint8_t* out, size_t count, const uint8_t* saved) {
    for (size_t r = 0; r < count; ++r, out += n) {
        for (int i = 0; i < n; ++i) out[i] = ks_step(K, n, i);
        if (std::memcmp(K, saved, size_t(n)) == 0) return r + 1;
    }
    return count;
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
// The compare takes the state's first four bytes, and the whole state when they match:
// lanes past the key are left out.
template <int C, int L>
size_t vector_cycles(uint8_t* state, uint8_t* out, size_t count, const uint8_t* saved) {
    constexpr int n = 16 * (C - 1) + L + 1;
    constexpr uint32_t head_bytes = n >= 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
    __m128i k[C + 1];
    for (int c = 0; c < C; ++c) k[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 16 * c));
    k[C] = _mm_setzero_si128();
    uint32_t head = 0;
    std::memcpy(&head, saved, 4);
    head &= head_bytes;
    alignas(16) uint8_t lane[16] = {};
    lane[L] = 0xFF;
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(lane));
    // The state is written out only for a full compare, so that it can stay in registers.
    const auto same = [state, saved](const __m128i* now) {
        for (int c = 0; c < C; ++c) _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 16 * c), now[c]);
        return std::memcmp(state, saved, size_t(n)) == 0;
    };
    size_t r = 0;
    while (r < count) {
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
        out += n;
        ++r;
        if ((uint32_t(_mm_cvtsi128_si32(k[0])) & head_bytes) == head && same(k)) break;
    }
    for (int c = 0; c < C; ++c) _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 16 * c), k[c]);
    return r;
}

using cycles_fn = size_t (*)(uint8_t* state, uint8_t* out, size_t count, const uint8_t* saved);

// vector_table[n - 1] makes the cycles of an n-byte key, for n up to VECTOR_MAX.
template <size_t... I>
constexpr std::array<cycles_fn, sizeof...(I)> cycles_for(std::index_sequence<I...>) {
    return {&vector_cycles<int(I / 16) + 1, int(I % 16)>...};
}
constexpr auto vector_table = cycles_for(std::make_index_sequence<VECTOR_MAX>{});

#endif

cycles_fn kernel(int n) {
    if (n <= 1) return short_cycles;
    if (n == 2) return two_byte_cycles;
#if defined(__SSE2__)
    if (n <= VECTOR_MAX) return vector_table[size_t(n - 1)];
#endif
    return nullptr;
}

size_t run_cycles(const keystream_t& ks, uint8_t* K, uint8_t* out, size_t count, const uint8_t* saved) {
    if (const cycles_fn f = kernel(ks.n)) return f(K, out, count, saved);
    return scalar_cycles(K, ks.n, out, count, saved);
}

// ---------------------------------------------------------------- the period

// A period longer than this is not held: the stream goes on being made.
constexpr size_t PERIOD_MAX = size_t{256} << 10;
// The period is repeated in memory to at least this many bytes past any phase, so that it is
// copied in long runs.
constexpr size_t LOOP_RUN = size_t{64} << 10;

// The state after cycle `cycles` is the one after `saved_at`: the stream from here on is the
// one made since then, repeated. It is made again from k, which saved holds as well, into
// the loop; the kernel stops exactly when the state comes back.
void begin_replay(keystream_t& ks) {
    const uint64_t lambda = ks.cycles - ks.saved_at;
    if (lambda * ks.cycle > PERIOD_MAX) {
        ks.watching = false;
        std::memset(ks.saved, 0, ks_state_size(ks) + KS_SPILL);
        return;
    }
    ks.period = size_t(lambda) * ks.cycle;
    const size_t copies = std::max<size_t>(2, (LOOP_RUN + ks.period - 1) / ks.period + 1);
    ks.loop_len = ks.period * copies;
    ks_reserve(ks.loop, ks.loop_len + KS_SPILL);
    run_cycles(ks, ks.saved, ks.loop.p, size_t(lambda), ks.k);
    for (size_t at = ks.period; at < ks.loop_len; at += ks.period) std::memcpy(ks.loop.p + at, ks.loop.p, ks.period);
    ks.phase = 0;
}

// Hands len bytes of the period to `use` (the destination, the bytes, their count), in runs.
template <typename F>
void replay(keystream_t& ks, size_t len, F use) {
    for (size_t done = 0; done < len;) {
        const size_t m = std::min(len - done, ks.loop_len - ks.phase);
        use(done, ks.loop.p + ks.phase, m);
        done += m;
        ks.phase = (ks.phase + m) % ks.period;
    }
}

void replay_into(keystream_t& ks, uint8_t* out, size_t len) {
    replay(ks, len, [out](size_t at, const uint8_t* from, size_t m) { std::memcpy(out + at, from, m); });
}

// Makes count whole cycles into out, which has KS_SPILL bytes of room past them. The state is
// saved after cycles 1, 2, 4, 8 ..., so a repeat is seen at most twice as many cycles after
// the start as it took to come; from then on the cycles are copied.
void make_cycles(keystream_t& ks, uint8_t* out, size_t count) {
    while (count > 0) {
        if (ks.period) return replay_into(ks, out, count * ks.cycle);
        const uint64_t save_at = ks.saved_at ? 2 * ks.saved_at : 1;
        const size_t run = ks.watching ? size_t(std::min<uint64_t>(count, save_at - ks.cycles)) : count;
        const size_t made = run_cycles(ks, ks.k, out, run, ks.saved);
        ks.cycles += made;
        out += made * ks.cycle;
        count -= made;
        if (!ks.watching) continue;
        if (std::memcmp(ks.k, ks.saved, ks_state_size(ks)) == 0) {
            begin_replay(ks);
        } else if (ks.cycles == save_at) {
            std::memcpy(ks.saved, ks.k, ks_state_size(ks));
            ks.saved_at = ks.cycles;
        }
    }
}

void start_at(keystream_t& ks, int n, const uint8_t* state) {
    ks.n = n;
    ks.cycle = n <= 1 ? SHORT_CYCLE : size_t(n);
    const size_t room = size_t(n) + KS_SPILL, cyc_room = ks.cycle + KS_SPILL;
    ks_reserve(ks.mem, 3 * room + cyc_room);
    ks.k = ks.mem.p;
    ks.prev = ks.k + room;
    ks.saved = ks.prev + room;
    ks.cyc = ks.saved + room;
    std::memcpy(ks.k, state, ks_state_size(ks));
    std::memcpy(ks.prev, ks.k, room);
    std::memcpy(ks.saved, ks.k, room);
    ks.used = ks.cycle;
    ks.cycles = ks.saved_at = 0;
    ks.watching = true;
    ks_release(ks.loop);
    ks.period = ks.loop_len = ks.phase = 0;
}

}  // namespace

// The comparison is signed, so an empty key (n = 0) takes the last branch and doubles its
// one state byte, the key string's terminating zero.
uint8_t ks_step(uint8_t* K, int n, int i) {
    const uint8_t s = static_cast<uint8_t>(K[i] ^ static_cast<uint8_t>(K[0] * i));
    K[i] = nonzero(K[i] + (i < n - 1 ? K[i + 1] : K[0]));
    return s;
}

// ---------------------------------------------------------------- memory

ks_secret_t::~ks_secret_t() { ks_release(*this); }

namespace {

// Wiped memory given back by one pass, kept mapped and locked for the next: thousands of small
// files would otherwise map, lock, unlock and unmap the same few pieces for each file. A few
// pieces at most, of the sizes a pass asks for.
struct kept_t {
    uint8_t* p;
    size_t size;
};
constexpr size_t KEPT_MAX = 8;
kept_t kept[KEPT_MAX];
size_t kept_count = 0;
std::mutex kept_lock;   // the generator's thread gives back memory too

bool keep_for_later(uint8_t* p, size_t size) {
    std::lock_guard<std::mutex> held(kept_lock);
    if (kept_count == KEPT_MAX) return false;
    kept[kept_count++] = {p, size};
    return true;
}

uint8_t* take_kept(size_t size) {
    std::lock_guard<std::mutex> held(kept_lock);
    for (size_t i = 0; i < kept_count; ++i) {
        if (kept[i].size != size) continue;
        uint8_t* p = kept[i].p;
        kept[i] = kept[--kept_count];
        return p;
    }
    return nullptr;
}

}  // namespace

void ks_release(ks_secret_t& m) {
    if (!m.p) return;
    explicit_bzero(m.p, m.size);
    if (!keep_for_later(m.p, m.size)) {
        munlock(m.p, m.size);
        munmap(m.p, m.size);
    }
    m.p = nullptr;
    m.size = 0;
}

// Whole pages of their own, so that locking and unlocking them touches nothing else. A
// refused lock (a low RLIMIT_MEMLOCK) leaves the memory usable, only not locked.
void ks_reserve(ks_secret_t& m, size_t size) {
    ks_release(m);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t whole = (std::max<size_t>(size, 1) + page - 1) / page * page;
    if (uint8_t* again = take_kept(whole)) {
        m.p = again;
        m.size = whole;
        return;
    }
    void* p = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, whole, MADV_DONTDUMP);
    mlock(p, whole);
    m.p = static_cast<uint8_t*>(p);
    m.size = whole;
}

// ---------------------------------------------------------------- the keystream

void ks_start(keystream_t& ks, const char* key) {
    start_at(ks, static_cast<int>(std::strlen(key)), reinterpret_cast<const uint8_t*>(key));
}

// Whole cycles go straight into out; a cycle cut by the end of out is kept for the next call.
void ks_fill(keystream_t& ks, uint8_t* out, size_t len) {
    size_t take = std::min(ks.cycle - ks.used, len);
    std::memcpy(out, ks.cyc + ks.used, take);
    ks.used += take;
    if (take == len) return;
    if (ks.period) return replay_into(ks, out + take, len - take);
    const size_t whole = (len - take) / ks.cycle;
    make_cycles(ks, out + take, whole);
    take += whole * ks.cycle;
    if (take == len) return;
    if (ks.period) return replay_into(ks, out + take, len - take);
    std::memcpy(ks.prev, ks.k, size_t(ks.n) + KS_SPILL);
    make_cycles(ks, ks.cyc, 1);
    ks.used = len - take;
    std::memcpy(out + take, ks.cyc, ks.used);
}

void ks_skip(keystream_t& ks, uint64_t len) {
    const size_t take = size_t(std::min<uint64_t>(ks.cycle - ks.used, len));
    ks.used += take;
    len -= take;
    // The bytes made and thrown away; the cycle cut by the end is made as ks_fill makes it.
    constexpr size_t SCRATCH = 16 << 10;
    alignas(16) uint8_t scratch[SCRATCH + KS_SPILL];
    const uint64_t per = std::max<size_t>(1, SCRATCH / ks.cycle);
    uint64_t whole = len / ks.cycle;
    while (whole > 0 && !ks.period) {
        const size_t run = size_t(std::min(whole, per));
        make_cycles(ks, scratch, run);   // turns to the period itself once the state repeats
        whole -= run;
    }
    len -= (len / ks.cycle - whole) * ks.cycle;
    if (ks.period) {
        ks.phase = size_t((ks.phase + len % ks.period) % ks.period);
    } else if (len) {
        std::memcpy(ks.prev, ks.k, size_t(ks.n) + KS_SPILL);
        make_cycles(ks, ks.cyc, 1);
        ks.used = size_t(len);
    }
    explicit_bzero(scratch, sizeof scratch);
}

void ks_store(const keystream_t& ks, char* key) {
    uint8_t* K = reinterpret_cast<uint8_t*>(key);
    ks_advance(K, ks.n, ks_mark(ks, K));
}

size_t ks_state_size(const keystream_t& ks) { return ks.n ? size_t(ks.n) : 1; }

// Steps from a state at the start of a cycle.
void ks_advance(uint8_t* K, int n, uint64_t steps) {
    for (int i = 0; steps > 0; --steps) {
        ks_step(K, n, i);
        if (++i >= n) i = 0;
    }
}

// The state now, as a state at the start of a cycle (into K) and the bytes made past it.
uint64_t ks_mark(const keystream_t& ks, uint8_t* K) {
    if (ks.used != ks.cycle) {
        std::memcpy(K, ks.prev, ks_state_size(ks));
        return ks.used;
    }
    std::memcpy(K, ks.k, ks_state_size(ks));
    return ks.period ? ks.phase : 0;
}

void ks_clear_vectors() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx"))
        asm volatile("vzeroall" ::: "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                     "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    // The C library's copies use the sixteen registers that only AVX-512 has, and vzeroall
    // leaves those as they are.
    if (__builtin_cpu_supports("avx512f"))
        asm volatile(
            "vpxord %%zmm16, %%zmm16, %%zmm16\n vpxord %%zmm17, %%zmm17, %%zmm17\n"
            "vpxord %%zmm18, %%zmm18, %%zmm18\n vpxord %%zmm19, %%zmm19, %%zmm19\n"
            "vpxord %%zmm20, %%zmm20, %%zmm20\n vpxord %%zmm21, %%zmm21, %%zmm21\n"
            "vpxord %%zmm22, %%zmm22, %%zmm22\n vpxord %%zmm23, %%zmm23, %%zmm23\n"
            "vpxord %%zmm24, %%zmm24, %%zmm24\n vpxord %%zmm25, %%zmm25, %%zmm25\n"
            "vpxord %%zmm26, %%zmm26, %%zmm26\n vpxord %%zmm27, %%zmm27, %%zmm27\n"
            "vpxord %%zmm28, %%zmm28, %%zmm28\n vpxord %%zmm29, %%zmm29, %%zmm29\n"
            "vpxord %%zmm30, %%zmm30, %%zmm30\n vpxord %%zmm31, %%zmm31, %%zmm31" ::: "memory");
#endif
}

void ks_xor_into(uint8_t* data, const uint8_t* stream, size_t len) {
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

void ks_xor(keystream_t& ks, uint8_t* data, size_t len) {
    const size_t take = std::min(ks.cycle - ks.used, len);
    ks_xor_into(data, ks.cyc + ks.used, take);
    ks.used += take;
    replay(ks, len - take, [data = data + take](size_t at, const uint8_t* from, size_t m) {
        ks_xor_into(data + at, from, m);
    });
}
