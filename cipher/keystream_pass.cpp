// The keystream applied to a pass's bytes in order: made inline a piece at a time, or for a
// large file made ahead by a worker thread into a ring of slots that the pass XORs from.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "cipher/keystream.h"

namespace {

constexpr size_t INLINE_PIECE = size_t{64} << 10;   // stream made at a time without a worker
// The worker's stack: its frames are few and small, and a page below them is kept
// inaccessible so that an overflow faults instead of writing past the mapping.
constexpr size_t WORKER_STACK = size_t{256} << 10;

uint8_t* slot_bytes(ks_stream_t& s, uint64_t slot) {
    return s.ring.p + size_t(slot % KS_SLOTS) * (KS_SLOT + KS_SPILL);
}

uint8_t* slot_mark(ks_stream_t& s, uint64_t slot) {
    return s.marks.p + size_t(slot % KS_SLOTS) * ks_state_size(s.gen);
}

// The worker: slot after slot, never more than KS_SLOTS ahead of the bytes applied, until the
// generator replays its period; the pass then XORs from the period itself.
void make_ahead(ks_stream_t& s) {
    for (uint64_t slot = 0;; ++slot) {
        {
            std::unique_lock<std::mutex> held(s.lock);
            s.changed.wait(held, [&] { return s.stop || slot < s.freed + KS_SLOTS; });
            if (s.stop) return;
        }
        s.mark_steps[slot % KS_SLOTS] = size_t(ks_mark(s.gen, slot_mark(s, slot)));
        ks_fill(s.gen, slot_bytes(s, slot), KS_SLOT);
        {
            std::lock_guard<std::mutex> held(s.lock);
            s.made = slot + 1;
            s.replaying = s.gen.period != 0;
        }
        s.changed.notify_all();
        if (s.replaying) return;
    }
}

void* worker_main(void* s) {
    make_ahead(*static_cast<ks_stream_t*>(s));
    return nullptr;
}

size_t page_size() { return size_t(sysconf(_SC_PAGESIZE)); }

// The guard page is made writable again so that the stack can be wiped whole.
void release_stack(ks_stream_t& s) {
    if (s.stack.p) mprotect(s.stack.p, page_size(), PROT_READ | PROT_WRITE);
    ks_release(s.stack);
}

void stop_worker(ks_stream_t& s) {
    if (!s.running) return;
    {
        std::lock_guard<std::mutex> held(s.lock);
        s.stop = true;
    }
    s.changed.notify_all();
    pthread_join(s.worker, nullptr);
    s.running = false;
    release_stack(s);
}

// The worker's frames hold key state, and a stack that the C library made would outlive the
// join with them in it: so it runs on memory of the stream's own, locked, left out of core
// dumps and wiped when the stream ends. It takes no signals: they stay with the thread whose
// calls they are meant to end.
bool start_worker(ks_stream_t& s) {
    ks_reserve(s.ring, KS_SLOTS * (KS_SLOT + KS_SPILL));
    ks_reserve(s.marks, KS_SLOTS * ks_state_size(s.gen));
    ks_reserve(s.stack, page_size() + WORKER_STACK);
    mprotect(s.stack.p, page_size(), PROT_NONE);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, s.stack.p + page_size(), s.stack.size - page_size());
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    // The C library binds some of its own calls on the first thread made this way, and the
    // binding saves the vector registers on this thread's stack: the key's length was just
    // measured through them.
    ks_clear_vectors();
    s.running = pthread_create(&s.worker, &attr, worker_main, &s) == 0;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    pthread_attr_destroy(&attr);
    if (!s.running) release_stack(s);
    return s.running;
}

void apply_ahead(ks_stream_t& s, uint8_t* data, size_t len) {
    while (len > 0) {
        if (s.direct) {
            ks_xor(s.gen, data, len);
            s.pos += len;
            return;
        }
        const uint64_t slot = s.pos / KS_SLOT;
        const size_t off = size_t(s.pos % KS_SLOT);
        if (off == 0) {   // entering a slot: the one before is free for the worker again
            std::unique_lock<std::mutex> held(s.lock);
            s.freed = slot;
            s.changed.notify_all();
            s.changed.wait(held, [&] { return s.made > slot || s.replaying; });
            if (slot == s.made) {   // past the worker's last slot: the generator is ours now
                s.direct = true;
                continue;
            }
        }
        const size_t m = std::min(len, KS_SLOT - off);
        ks_xor_into(data, slot_bytes(s, slot) + off, m);
        data += m;
        len -= m;
        s.pos += m;
    }
}

void wipe(ks_stream_t& s) {
    ks_release(s.gen.mem);
    ks_release(s.gen.loop);
    ks_release(s.buf);
    ks_release(s.ring);
    ks_release(s.marks);
    explicit_bzero(s.mark_steps, sizeof s.mark_steps);
}

}  // namespace

ks_stream_t::~ks_stream_t() {
    stop_worker(*this);
    wipe(*this);
}

void ks_begin(ks_stream_t& s, const char* key, uint64_t expected) {
    ks_start(s.gen, key);
    s.ahead = expected >= KS_AHEAD_MIN && start_worker(s);
    if (!s.ahead) ks_reserve(s.buf, INLINE_PIECE + KS_SPILL);
}

void ks_apply(ks_stream_t& s, uint8_t* data, size_t len) {
    if (s.ahead) return apply_ahead(s, data, len);
    for (size_t at = 0; at < len;) {
        if (s.gen.period) {
            ks_xor(s.gen, data + at, len - at);
            break;
        }
        const size_t m = std::min(INLINE_PIECE, len - at);
        ks_fill(s.gen, s.buf.p, m);
        ks_xor_into(data + at, s.buf.p, m);
        at += m;
    }
    s.pos += len;
}

// The state after the bytes applied: the generator's own when this thread had it last, or the
// slot's mark moved on by the bytes before the slot and into it. Every buffer is wiped after.
void ks_finish(ks_stream_t& s, char* key) {
    stop_worker(s);
    const uint64_t slot = s.pos / KS_SLOT;
    if (!s.ahead || s.direct || slot >= s.made) {
        ks_store(s.gen, key);   // the worker, if any, stopped where the pass is
    } else {
        uint8_t* K = reinterpret_cast<uint8_t*>(key);
        std::memcpy(K, slot_mark(s, slot), ks_state_size(s.gen));
        ks_advance(K, s.gen.n, s.mark_steps[slot % KS_SLOTS] + s.pos % KS_SLOT);
    }
    wipe(s);
}
