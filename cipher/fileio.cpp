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

fault_t armed;
long count = 0;

// Counts one call; true (errno set) when it is the call armed to fail.
bool fails() {
    ++count;
    if (armed.at != count || armed.short_io) return false;
    errno = armed.err;
    return true;
}

// The byte count the call just counted may move.
size_t allowed(size_t n) {
    return armed.short_io && armed.at == count && n > 1 ? n / 2 : n;
}

template <class F>
auto retry(F call) {
    auto r = call();
    while (r == -1 && errno == EINTR) r = call();
    return r;
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
    return retry([&] { return fails() ? -1 : ::open(path, flags, mode); });
}

int openat(int dirfd, const char* name, int flags, mode_t mode) {
    return retry([&] { return fails() ? -1 : ::openat(dirfd, name, flags, mode); });
}

ssize_t read(int fd, void* buf, size_t n) {
    return retry([&]() -> ssize_t { return fails() ? -1 : ::read(fd, buf, allowed(n)); });
}

bool write_all(int fd, const void* buf, size_t n) {
    auto p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = retry([&]() -> ssize_t { return fails() ? -1 : ::write(fd, p, allowed(n)); });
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
    return retry([&] { return fails() ? -1 : ::fsync(fd); });
}

int fchmod(int fd, mode_t mode) {
    return retry([&] { return fails() ? -1 : ::fchmod(fd, mode); });
}

int fchown(int fd, uid_t uid, gid_t gid) {
    return retry([&] { return fails() ? -1 : ::fchown(fd, uid, gid); });
}

int close(int fd) {
    // Linux releases the descriptor even when close reports an error, so a retry could
    // close someone else's: never retried, and an injected failure still closes.
    if (fails()) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return ::close(fd);
}

int renameat(int olddir, const char* oldname, int newdir, const char* newname) {
    return retry([&] { return fails() ? -1 : ::renameat(olddir, oldname, newdir, newname); });
}

int exchangeat(int olddir, const char* oldname, int newdir, const char* newname) {
    return retry([&] {
        if (fails()) return -1;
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
    return retry([&] { return fails() ? -1 : ::unlinkat(dirfd, name, 0); });
}

int lstat(const char* path, struct stat* st) {
    return retry([&] { return fails() ? -1 : ::lstat(path, st); });
}

int fstat(int fd, struct stat* st) {
    return retry([&] { return fails() ? -1 : ::fstat(fd, st); });
}

int fstatvfs(int fd, struct statvfs* st) {
    return retry([&] { return fails() ? -1 : ::fstatvfs(fd, st); });
}

int access(const char* path, int mode) {
    return retry([&] { return fails() ? -1 : ::access(path, mode); });
}

bool realpath(const char* path, std::string* out) {
    char* r = nullptr;
    do {
        r = fails() ? nullptr : ::realpath(path, nullptr);
    } while (!r && errno == EINTR);
    if (!r) return false;
    *out = r;
    std::free(r);
    return true;
}

int writeback(int fd, off_t offset, off_t len) {
    return retry([&] {
        if (fails()) return -1;
#ifdef SYNC_FILE_RANGE_WRITE
        return ::sync_file_range(fd, offset, len, SYNC_FILE_RANGE_WRITE);
#else
        (void)fd, (void)offset, (void)len;
        return 0;
#endif
    });
}

bool interrupted() {
    return kit::interrupted() || (armed.interrupt_at > 0 && count >= armed.interrupt_at);
}

void arm(const fault_t& f) {
    armed = f;
    count = 0;
}

void disarm() { arm(fault_t{}); }

long calls() { return count; }

}  // namespace fio
