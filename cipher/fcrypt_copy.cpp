// The ciphered copy written: its room taken first, then the source read, ciphered and written
// block after block; a large file's whole blocks go past the page cache from a few threads.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "cipher/keystream.h"

namespace fcrypt_detail {

namespace {

// Buffered writes: small blocks stay in the processor's cache between the read, the cipher and
// the write; the disk is asked to start writing out only every few of them.
constexpr uint64_t WRITEOUT = uint64_t{1} << 20;   // bytes written between write-out hints
// Direct writes need their buffers, offsets and lengths aligned; a page is enough for every
// file system that takes them.
constexpr size_t ALIGN = 4096;

bool no_room(int err) { return err == ENOSPC || err == EDQUOT; }

int write_failure(int err) {
    if (err == EFBIG) return FC_FSIZE;
    return no_room(err) ? FC_NOSPACE : FC_WRITEERR;
}

// Less room left on the volume than the copy still needs: the room it had at the check before
// the pass was taken by another program meanwhile.
bool short_of_room(const pass_t& p, uint64_t written) {
    const uint64_t size = uint64_t(p.st.st_size);
    struct statvfs vfs {};
    if (p.dirfd < 0 || written >= size || fio::fstatvfs(p.dirfd, &vfs) != 0 || vfs.f_blocks == 0) return false;
    return uint64_t(vfs.f_bavail) * vfs.f_frsize < size - written;
}

// A write of the copy failed (errno), `written` bytes of it in place. Some file systems tell a
// full volume by another error (fusefat: EPERM): where the volume has less room left than the
// copy still needs, the failure is told as the full volume it is.
int write_failed(const pass_t& p, uint64_t written) {
    int err = errno;
    if (!no_room(err) && err != EFBIG && short_of_room(p, written)) err = ENOSPC;
    errno = err;
    return failed(write_failure(err));
}

// Starting the write-out of what was written lets the disk work while the next blocks are
// ciphered, instead of all of it waiting for the fsync. A file system without the hint is
// simply not asked again.
int start_writeout(pass_t& p, uint64_t from, uint64_t to) {
    if (!p.writeback || fio::writeback(p.tmp, off_t(from), off_t(to - from)) == 0) return FC_OK;
    if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE && errno != EOPNOTSUPP) return failed(write_failure(errno));
    p.writeback = false;
    return FC_OK;
}

// Cold, the source's pages come from the disk in the kernel's small read-ahead steps, each
// asked for only as the reads reach it; asked for well ahead of the reads, they come in large
// requests, many at once, while the blocks before them are ciphered and written. Pages already
// in the cache are only looked up. A source that takes no advice (a pipe) is not asked again.
constexpr uint64_t AHEAD = uint64_t{32} << 20;

struct ahead_t {
    int fd;
    bool on = true;
    uint64_t asked = 0;   // the source's bytes asked for so far, from its start
};

void read_ahead(ahead_t& a, uint64_t at) {
    if (!a.on || at + AHEAD / 2 < a.asked) return;
    if (a.asked == 0) posix_fadvise(a.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (posix_fadvise(a.fd, off_t(a.asked), off_t(AHEAD), POSIX_FADV_WILLNEED) != 0) a.on = false;
    a.asked += AHEAD;
}

// The file's bytes pass through here: wiped when the pass is over, whatever its end.
struct buffer_t {
    uint8_t* data = nullptr;
    size_t size = 0;
    explicit buffer_t(size_t n) : data(static_cast<uint8_t*>(std::aligned_alloc(ALIGN, n))), size(n) {
        if (!data) throw std::bad_alloc();
    }
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;
    ~buffer_t() {
        explicit_bzero(data, size);
        std::free(data);
    }
};

// As many bytes as there are, up to n: short only at the end of the file.
ssize_t read_full(int fd, uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = fio::read(fd, buf + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

bool pwrite_all(int fd, const uint8_t* buf, size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t r = fio::pwrite(fd, buf, n, off_t(at));
        if (r < 0) return false;
        if (r == 0) {   // no progress and no reason: do not spin on it
            errno = EIO;
            return false;
        }
        buf += r, at += uint64_t(r), n -= size_t(r);
    }
    return true;
}

// ---------------------------------------------------------------- through the page cache

int copy_buffered(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped,
                  uint64_t* done) {
    buffer_t block(BLOCK);
    const uint64_t total = uint64_t(p.st.st_size);
    uint64_t hinted = 0;
    ahead_t ahead{p.src};
    for (;;) {
        if (stopped()) return refused(FC_INTERRUPTED);
        if (total > BLOCK) read_ahead(ahead, *done);
        const ssize_t got = fio::read(p.src, block.data, BLOCK);
        if (got < 0) return failed(FC_READERR);
        if (got == 0) return FC_OK;
        ks_apply(ks, block.data, size_t(got));
        // Written where the descriptor stands: a stream's output may be a pipe, or a file the
        // caller opened anywhere.
        if (!fio::write_all(p.tmp, block.data, size_t(got))) return write_failed(p, *done);
        *done += uint64_t(got);
        if (*done - hinted >= WRITEOUT) {
            if (int code = start_writeout(p, hinted, *done)) return code;
            hinted = *done;
        }
        if (progress) progress(*done, total);
    }
}

// ---------------------------------------------------------------- past the page cache

// The writer threads and what they share with the reader: blocks wait in `queue` for a writer
// and come back to `idle` once written.
struct direct_t {
    int fd = -1;                       // the copy opened again with O_DIRECT
    int cached = -1;                   // the copy as created, for what O_DIRECT refuses
    std::vector<std::unique_ptr<buffer_t>> blocks;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<buffer_t*, uint64_t>> queue;   // a block and its offset in the copy
    std::vector<buffer_t*> idle;
    bool closing = false;
    int err = 0;                       // the errno of the first write that failed
    std::atomic<bool> refused{false};  // a direct write was refused: the rest through the cache
    std::vector<std::thread> writers;

    direct_t() = default;
    direct_t(const direct_t&) = delete;
    direct_t& operator=(const direct_t&) = delete;
    ~direct_t();
};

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

void write_blocks(direct_t& d) {
    for (;;) {
        std::pair<buffer_t*, uint64_t> job;
        {
            std::unique_lock<std::mutex> held(d.lock);
            d.changed.wait(held, [&] { return d.closing || !d.queue.empty(); });
            if (d.queue.empty()) return;
            job = d.queue.front();
            d.queue.pop_front();
        }
        const bool ok = write_block(d, *job.first, job.second);
        const int err = errno;
        {
            std::lock_guard<std::mutex> held(d.lock);
            if (!ok && d.err == 0) d.err = err;
            d.idle.push_back(job.first);
        }
        d.changed.notify_all();
    }
}

// Every block queued is written before the threads end.
void stop_writers(direct_t& d) {
    {
        std::lock_guard<std::mutex> held(d.lock);
        d.closing = true;
    }
    d.changed.notify_all();
    for (std::thread& t : d.writers) t.join();
    d.writers.clear();
}

direct_t::~direct_t() {
    stop_writers(*this);
    fio::drop(fd);
}

// The writers take no signals: they stay with the thread whose calls they are meant to end.
// Nor the vector registers of this one, which a new thread starts with and the key's state
// may have passed through.
bool start_writers(direct_t& d) {
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    ks_clear_vectors();
    try {
        for (int i = 0; i < DIRECT_DEPTH; ++i) d.writers.emplace_back(write_blocks, std::ref(d));
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return !d.writers.empty();
}

// The copy opened a second time, past the cache; false where the file system refuses it.
bool open_direct(pass_t& p, direct_t& d) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", p.tmp);
    d.fd = fio::openat(AT_FDCWD, self, O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (d.fd < 0) return false;
    d.cached = p.tmp;
    for (int i = 0; i <= DIRECT_DEPTH; ++i) {
        d.blocks.push_back(std::make_unique<buffer_t>(DIRECT_BLOCK));
        d.idle.push_back(d.blocks.back().get());
    }
    return start_writers(d);
}

// An idle block to read into, or null once a write has failed.
buffer_t* take_idle(direct_t& d) {
    std::unique_lock<std::mutex> held(d.lock);
    d.changed.wait(held, [&] { return d.err != 0 || !d.idle.empty(); });
    if (d.err) return nullptr;
    buffer_t* b = d.idle.back();
    d.idle.pop_back();
    return b;
}

void give_back(direct_t& d, buffer_t* b, uint64_t at, bool to_write) {
    {
        std::lock_guard<std::mutex> held(d.lock);
        if (to_write) d.queue.emplace_back(b, at);
        else d.idle.push_back(b);
    }
    d.changed.notify_all();
}

// Whole blocks go to the writers; the piece short of one, the end of the file, is written
// here through the cache. *done counts the bytes ciphered.
int copy_blocks(pass_t& p, direct_t& d, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped,
                uint64_t* done) {
    const uint64_t total = uint64_t(p.st.st_size);
    ahead_t ahead{p.src};
    for (;;) {
        if (stopped()) return refused(FC_INTERRUPTED);
        read_ahead(ahead, *done);
        buffer_t* b = take_idle(d);
        if (!b) return FC_OK;   // a writer failed: told once they have all stopped
        const ssize_t got = read_full(p.src, b->data, DIRECT_BLOCK);
        if (got < 0) {
            give_back(d, b, 0, false);
            return failed(FC_READERR);
        }
        ks_apply(ks, b->data, size_t(got));
        const bool whole = size_t(got) == DIRECT_BLOCK;
        if (!whole && got > 0 && !pwrite_all(p.tmp, b->data, size_t(got), *done)) {
            const int err = errno;
            give_back(d, b, 0, false);
            errno = err;
            return write_failed(p, *done);
        }
        give_back(d, b, *done, whole);
        *done += uint64_t(got);
        if (got > 0 && progress) progress(*done, total);
        if (!whole) return FC_OK;
    }
}

// Direct writes, where the file system takes them; false (nothing read yet) where it does not.
bool copy_direct(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped,
                 uint64_t* done, int* code) {
    direct_t d;
    if (!open_direct(p, d)) return false;
    *code = copy_blocks(p, d, ks, progress, stopped, done);
    stop_writers(d);
    if (*code == FC_OK && d.err) {
        errno = d.err;
        *code = write_failed(p, *done);
    }
    return true;
}

}  // namespace

int reserve_room(pass_t& p) {
    if (p.st.st_size == 0 || p.grouped) return FC_OK;
    p.reserved = fio::allocate(p.tmp, p.st.st_size) == 0;
    if (p.reserved) return FC_OK;
    const int err = errno;
    if (no_room(err) || err == EFBIG) return failed(write_failure(err));
    // The file system cannot reserve in advance (FAT, ramfs, some FUSE): the check of the free
    // room before the pass stands alone.
    if (err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == ENODEV) return FC_OK;
    return failed(FC_WRITEERR);
}

int copy_ciphered(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped) {
    int code = FC_OK;
    uint64_t done = 0;
    // Blocks written in any order go only into room already taken: where a file system has to
    // extend the file for each of them, one written ahead of the others would leave a hole,
    // which FAT through FUSE refuses.
    const uint64_t size = uint64_t(p.st.st_size);
    const bool direct = p.reserved && size >= DIRECT_MIN && size > fio::dirty_limit() / 2;
    if (!direct || !copy_direct(p, ks, progress, stopped, &done, &code))
        code = copy_buffered(p, ks, progress, stopped, &done);
    if (code != FC_OK) return code;
    // A source that shrank meanwhile leaves the copy as long as the room taken for it: it is cut
    // to what was written (the pass then finds the change and gives up, the copy exact all the same).
    if (done < uint64_t(p.st.st_size) && fio::truncate(p.tmp, off_t(done)) != 0) return failed(FC_WRITEERR);
    return FC_OK;
}

}  // namespace fcrypt_detail
