// A large file's copy past the page cache: its blocks read by a few threads (from the disk
// straight into them where the cache does not hold their pages), ciphered in order, and
// written past the cache by the same threads, several reads and writes in flight at once.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "cipher/keystream.h"

namespace fcrypt_detail {

namespace {

// A block of the file on its way: read by a worker, ciphered by the pass's thread, written by
// a worker, then idle again.
struct block_t {
    buffer_t buf{DIRECT_BLOCK};
    uint64_t at = 0;   // its offset in the file
    ssize_t got = 0;   // the bytes read, -1 where the read failed
    int err = 0;       // the errno of that failure
    bool read = false;
};

struct job_t {
    block_t* b;
    bool write;   // else a read
};

struct direct_t {
    int fd = -1;          // the copy opened again with O_DIRECT
    int cached = -1;      // the copy as created, for what O_DIRECT refuses
    int src = -1;         // the source as opened
    int src_direct = -1;  // the source opened again with O_DIRECT, or -1 where refused
    void* map = nullptr;  // the source mapped (never touched), to see which pages the cache holds
    size_t map_len = 0;
    std::vector<std::unique_ptr<block_t>> blocks;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<job_t> queue;
    std::vector<block_t*> idle;
    bool closing = false;
    int err = 0;                             // the errno of the first write that failed
    std::atomic<bool> refused{false};        // a direct write was refused: the rest through the cache
    std::atomic<bool> reads_refused{false};  // a direct read was: the rest from the cache
    std::vector<std::thread> workers;

    direct_t() = default;
    direct_t(const direct_t&) = delete;
    direct_t& operator=(const direct_t&) = delete;
    ~direct_t();
};

// Whether every page of the piece is in the page cache. A mapping that cannot be made tells
// nothing: the piece is read past the cache, which is right for it either way.
bool in_cache(const direct_t& d, uint64_t at, size_t n) {
    if (!d.map || at >= d.map_len) return false;
    n = std::min<uint64_t>(n, d.map_len - at);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    unsigned char pages[DIRECT_BLOCK / 4096 + 1];
    if (n == 0 || (n + page - 1) / page > sizeof pages) return false;
    if (mincore(static_cast<uint8_t*>(d.map) + at, n, pages) != 0) return false;
    for (size_t i = 0; i < (n + page - 1) / page; ++i)
        if (!(pages[i] & 1)) return false;
    return true;
}

// As many bytes as there are from `at`, up to n. Cold, the pages come from the disk straight
// into the block: through the cache they cost the processor more than the disk takes to send
// them, and push out what other programs keep there. Warm, they are copied from the cache.
// Only aligned pieces go past the cache: what a short read leaves, and the file's end, through it.
// cold: the cache was found not to hold the piece whole.
ssize_t read_block(direct_t& d, uint8_t* buf, size_t n, uint64_t at, bool cold) {
    bool past = cold && d.src_direct >= 0 && !d.reads_refused.load(std::memory_order_relaxed);
    size_t got = 0;
    while (got < n) {
        const bool aligned = (at + got) % ALIGN == 0 && (n - got) % ALIGN == 0;
        ssize_t r;
        if (past && aligned) {
            r = fio::pread(d.src_direct, buf + got, n - got, off_t(at + got));
            if (r < 0 && errno == EINVAL) {   // taken at the open, refused at the read
                d.reads_refused.store(true, std::memory_order_relaxed);
                past = false;
                continue;
            }
        } else {
            r = fio::pread(d.src, buf + got, n - got, off_t(at + got));
        }
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// A file system may take O_DIRECT at the open and still refuse a write of it (EINVAL): that
// block, and every later one, goes through the cache instead, and nothing is lost.
bool write_block(direct_t& d, const buffer_t& b, uint64_t at) {
    if (!d.refused.load(std::memory_order_relaxed)) {
        if (pwrite_all(d.fd, b.data, b.size, at)) return true;
        if (errno != EINVAL) return false;
        d.refused.store(true, std::memory_order_relaxed);
    }
    return pwrite_all(d.cached, b.data, b.size, at);
}

void run_jobs(direct_t& d) {
    for (;;) {
        job_t job {};
        bool closing = false;   // no one waits for a read any more
        {
            std::unique_lock<std::mutex> held(d.lock);
            d.changed.wait(held, [&] { return d.closing || !d.queue.empty(); });
            if (d.queue.empty()) return;
            job = d.queue.front();
            d.queue.pop_front();
            closing = d.closing;
        }
        block_t& b = *job.b;
        bool ok = true;
        if (job.write) ok = write_block(d, b.buf, b.at);
        else if (!closing) b.got = read_block(d, b.buf.data, DIRECT_BLOCK, b.at, true);   // asked for as cold
        const int err = errno;
        {
            std::lock_guard<std::mutex> held(d.lock);
            if (!ok && d.err == 0) d.err = err;
            if (job.write || closing) {
                d.idle.push_back(job.b);
            } else {
                b.err = b.got < 0 ? err : 0;
                b.read = true;
            }
        }
        d.changed.notify_all();
    }
}

// Every write queued is made before the threads end.
void stop_workers(direct_t& d) {
    {
        std::lock_guard<std::mutex> held(d.lock);
        d.closing = true;
    }
    d.changed.notify_all();
    for (std::thread& t : d.workers) t.join();
    d.workers.clear();
}

direct_t::~direct_t() {
    stop_workers(*this);
    if (map) munmap(map, map_len);
    fio::drop(src_direct);
    fio::drop(fd);
}

// The workers take no signals: they stay with the thread whose calls they are meant to end.
// Nor the vector registers of this one, which a new thread starts with and the key's state
// may have passed through.
bool start_workers(direct_t& d) {
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    ks_clear_vectors();
    try {
        for (int i = 0; i < DIRECT_DEPTH; ++i) d.workers.emplace_back(run_jobs, std::ref(d));
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return !d.workers.empty();
}

int reopen_direct(int fd, int mode) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return fio::openat(AT_FDCWD, self, mode | O_DIRECT | O_CLOEXEC);
}

// The copy opened a second time, past the cache; false where the file system refuses it. The
// source too where it can, read from the cache where it cannot.
bool open_direct(pass_t& p, direct_t& d) {
    d.fd = reopen_direct(p.tmp, O_WRONLY);
    if (d.fd < 0) return false;
    d.cached = p.tmp;
    d.src = p.src;
    d.src_direct = reopen_direct(p.src, O_RDONLY);
    if (d.src_direct < 0) posix_fadvise(p.src, 0, 0, POSIX_FADV_SEQUENTIAL);
    d.map_len = size_t(p.st.st_size);
    d.map = mmap(nullptr, d.map_len, PROT_READ, MAP_SHARED, p.src, 0);
    if (d.map == MAP_FAILED) d.map = nullptr;
    for (int i = 0; i < DIRECT_BLOCKS; ++i) {
        d.blocks.push_back(std::make_unique<block_t>());
        d.idle.push_back(d.blocks.back().get());
    }
    return start_workers(d);
}

// Every idle block asked to read the next piece, in the file's order, as far as `until`: the
// file's end as it was opened, or as far as it has been read since; up to a piece the cache
// holds whole, which this thread copies itself once it gets there (the workers' turns go to
// the writes). False once a write has failed.
bool ask_reads(direct_t& d, std::deque<block_t*>& reading, uint64_t* asked, uint64_t until) {
    {
        std::lock_guard<std::mutex> held(d.lock);
        if (d.err) return false;
        while (!d.idle.empty() && *asked <= until && !in_cache(d, *asked, DIRECT_BLOCK)) {
            block_t* b = d.idle.back();
            d.idle.pop_back();
            b->at = *asked;
            b->read = false;
            d.queue.push_back({b, false});
            reading.push_back(b);
            *asked += DIRECT_BLOCK;
        }
    }
    d.changed.notify_all();
    return true;
}

// The next piece, at `at`: the block the workers were asked to read, or, where none was, an
// idle block read here. Null once a write has failed.
block_t* next_read(direct_t& d, std::deque<block_t*>& reading, uint64_t* asked, uint64_t at) {
    block_t* b = nullptr;
    {
        std::unique_lock<std::mutex> held(d.lock);
        if (!reading.empty()) {
            d.changed.wait(held, [&] { return d.err != 0 || reading.front()->read; });
            if (d.err) return nullptr;
            b = reading.front();
            reading.pop_front();
            return b;
        }
        d.changed.wait(held, [&] { return d.err != 0 || !d.idle.empty(); });
        if (d.err) return nullptr;
        b = d.idle.back();
        d.idle.pop_back();
    }
    b->at = at;
    b->got = read_block(d, b->buf.data, DIRECT_BLOCK, at, !in_cache(d, at, DIRECT_BLOCK));
    b->err = b->got < 0 ? errno : 0;
    *asked = at + DIRECT_BLOCK;
    return b;
}

void give_back(direct_t& d, block_t* b, bool to_write) {
    {
        std::lock_guard<std::mutex> held(d.lock);
        if (to_write) d.queue.push_back({b, true});
        else d.idle.push_back(b);
    }
    d.changed.notify_all();
}

// Whole blocks go to the writers; the piece short of one, the end of the file, is written
// here through the cache. *done counts the bytes ciphered.
int copy_blocks(pass_t& p, direct_t& d, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped,
                uint64_t* done) {
    const uint64_t total = uint64_t(p.st.st_size);
    std::deque<block_t*> reading;   // asked to be read, in the file's order
    uint64_t asked = *done;
    for (;;) {
        if (stopped()) return refused(FC_INTERRUPTED);
        // A file grown meanwhile is read on to its new end (the pass then finds the change).
        if (!ask_reads(d, reading, &asked, std::max(total, *done))) return FC_OK;   // told once all stopped
        block_t* b = next_read(d, reading, &asked, *done);
        if (!b) return FC_OK;
        if (b->got < 0) {
            give_back(d, b, false);
            errno = b->err;
            return failed(FC_READERR);
        }
        const size_t got = size_t(b->got);
        ks_apply(ks, b->buf.data, got);
        const bool whole = got == DIRECT_BLOCK;
        if (!whole && got > 0 && !pwrite_all(p.tmp, b->buf.data, got, *done)) {
            const int err = errno;
            give_back(d, b, false);
            errno = err;
            return write_failed(p, *done);
        }
        give_back(d, b, whole);
        *done += got;
        if (got > 0 && progress) progress(*done, total);
        if (!whole) return FC_OK;
    }
}

}  // namespace

bool copy_direct(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped,
                 uint64_t* done, int* code) {
    direct_t d;
    if (!open_direct(p, d)) return false;
    *code = copy_blocks(p, d, ks, progress, stopped, done);
    stop_workers(d);
    if (*code == FC_OK && d.err) {
        errno = d.err;
        *code = write_failed(p, *done);
    }
    return true;
}

}  // namespace fcrypt_detail
