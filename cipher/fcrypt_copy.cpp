// The ciphered copy written: its room taken first, then the source read, ciphered and written
// block after block through the page cache, or, for a large file, past it (fcrypt_direct.cpp).
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "cipher/keystream.h"

namespace fcrypt_detail {

namespace {

// Buffered writes: small blocks stay in the processor's cache between the read, the cipher and
// the write; the disk is asked to start writing out only every few of them.
constexpr uint64_t WRITEOUT = uint64_t{1} << 20;   // bytes written between write-out hints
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

}  // namespace

// A write of the copy failed (errno), `written` bytes of it in place. Some file systems tell a
// full volume by another error (fusefat: EPERM): where the volume has less room left than the
// copy still needs, the failure is told as the full volume it is.
int write_failed(const pass_t& p, uint64_t written) {
    int err = errno;
    if (!no_room(err) && err != EFBIG && short_of_room(p, written)) err = ENOSPC;
    errno = err;
    return failed(write_failure(err));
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

buffer_t::buffer_t(size_t n) : data(static_cast<uint8_t*>(std::aligned_alloc(ALIGN, n))), size(n) {
    if (!data) throw std::bad_alloc();
}

buffer_t::~buffer_t() {
    explicit_bzero(data, size);
    std::free(data);
}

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
