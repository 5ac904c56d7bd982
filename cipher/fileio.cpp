// The cipher's file operations over POSIX, each counted and able to fail on demand,
// with EINTR retried here so that no caller has to.
#include "cipher/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace fio {

namespace {

std::vector<fault_t> armed;
std::vector<long> seen;   // calls of each fault's kind
long count = 0;           // calls of every kind
const fault_t* hit = nullptr;   // the fault the call just counted is armed for

// Counts one call; true (errno set) when it is a call armed to fail.
bool fails(op_t op) {
    ++count;
    hit = nullptr;
    for (size_t k = 0; k < armed.size(); ++k) {
        if (armed[k].op != OP_ANY && armed[k].op != op) continue;
        if (++seen[k] == armed[k].at) hit = &armed[k];
    }
    if (!hit || hit->short_io) return false;
    errno = hit->err;
    return true;
}

// The byte count the call just counted may move.
size_t allowed(size_t n) { return hit && hit->short_io && n > 1 ? n / 2 : n; }

template <class F>
auto retry(F call) {
    auto r = call();
    while (r == -1 && errno == EINTR) r = call();
    return r;
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
    return retry([&] { return fails(OP_OPEN) ? -1 : ::open(path, flags, mode); });
}

int openat(int dirfd, const char* name, int flags, mode_t mode) {
    return retry([&] { return fails(OP_CREATE) ? -1 : ::openat(dirfd, name, flags, mode); });
}

ssize_t read(int fd, void* buf, size_t n) {
    return retry([&]() -> ssize_t { return fails(OP_READ) ? -1 : ::read(fd, buf, allowed(n)); });
}

bool write_all(int fd, const void* buf, size_t n) {
    auto p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = retry([&]() -> ssize_t { return fails(OP_WRITE) ? -1 : ::write(fd, p, allowed(n)); });
        if (r < 0) return false;
        if (r == 0) {   // no progress and no reason: do not spin on it
            errno = EIO;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

int fsync(int fd) {
    return retry([&] { return fails(OP_FSYNC) ? -1 : ::fsync(fd); });
}

int fchmod(int fd, mode_t mode) {
    return retry([&] { return fails(OP_CHMOD) ? -1 : ::fchmod(fd, mode); });
}

int fchown(int fd, uid_t uid, gid_t gid) {
    return retry([&] { return fails(OP_CHOWN) ? -1 : ::fchown(fd, uid, gid); });
}

int close(int fd) {
    // Linux releases the descriptor even when close reports an error, so a retry could
    // close someone else's: never retried, and an injected failure still closes.
    if (fails(OP_CLOSE)) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return ::close(fd);
}

int renameat(int olddir, const char* oldname, int newdir, const char* newname) {
    return retry([&] { return fails(OP_RENAME) ? -1 : ::renameat(olddir, oldname, newdir, newname); });
}

int exchangeat(int olddir, const char* oldname, int newdir, const char* newname) {
    return retry([&] {
        if (fails(OP_EXCHANGE)) return -1;
#ifdef RENAME_EXCHANGE
        return ::renameat2(olddir, oldname, newdir, newname, RENAME_EXCHANGE);
#else
        (void)olddir, (void)oldname, (void)newdir, (void)newname;
        errno = EINVAL;
        return -1;
#endif
    });
}

int unlinkat(int dirfd, const char* name) {
    return retry([&] { return fails(OP_UNLINK) ? -1 : ::unlinkat(dirfd, name, 0); });
}

int lstat(const char* path, struct stat* st) {
    return retry([&] { return fails(OP_STAT) ? -1 : ::lstat(path, st); });
}

int fstat(int fd, struct stat* st) {
    return retry([&] { return fails(OP_STAT) ? -1 : ::fstat(fd, st); });
}

int fstatvfs(int fd, struct statvfs* st) {
    const int r = retry([&] { return fails(OP_STATVFS) ? -1 : ::fstatvfs(fd, st); });
    for (const fault_t& f : armed)
        if (r == 0 && f.room >= 0) {
            st->f_frsize = 1;
            st->f_bavail = st->f_bfree = fsblkcnt_t(f.room);
        }
    return r;
}

int access(const char* path, int mode) {
    return retry([&] { return fails(OP_ACCESS) ? -1 : ::access(path, mode); });
}

bool realpath(const char* path, std::string* out) {
    char* r = nullptr;
    do {
        r = fails(OP_REALPATH) ? nullptr : ::realpath(path, nullptr);
    } while (!r && errno == EINTR);
    if (!r) return false;
    *out = r;
    std::free(r);
    return true;
}

int writeback(int fd, off_t offset, off_t len) {
    return retry([&] {
        if (fails(OP_WRITEBACK)) return -1;
#ifdef SYNC_FILE_RANGE_WRITE
        return ::sync_file_range(fd, offset, len, SYNC_FILE_RANGE_WRITE);
#else
        (void)fd, (void)offset, (void)len;
        return 0;
#endif
    });
}

bool interrupted() {
    for (const fault_t& f : armed)
        if (f.interrupt_at > 0 && count >= f.interrupt_at) return true;
    return kit::interrupted();
}

void arm_all(const std::vector<fault_t>& faults) {
    armed = faults;
    seen.assign(faults.size(), 0);
    count = 0;
    hit = nullptr;
}

void arm(const fault_t& f) { arm_all({f}); }

void disarm() { arm_all({}); }

long calls() { return count; }

}  // namespace fio
