// The cipher's file operations over POSIX, each counted and able to fail on demand,
// with EINTR retried here so that no caller has to.
#include "cipher/fileio.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace fio {

namespace {

std::vector<fault_t> armed;
std::vector<long> seen;   // calls of each fault's kind
long count = 0;           // calls of every kind
thread_local const fault_t* hit = nullptr;   // the fault the call just counted is armed for
std::mutex counting;      // the copy's writer threads count their calls too

// Counts one call; true (errno set) when it is a call armed to fail.
bool fails(op_t op) {
    const std::lock_guard<std::mutex> one_at_a_time(counting);
    ++count;
    hit = nullptr;
    for (size_t k = 0; k < armed.size(); ++k) {
        if (armed[k].op != OP_ANY && armed[k].op != op) continue;
        if (++seen[k] == armed[k].at) hit = &armed[k];
    }
    if (hit && hit->before) hit->before();
    if (!hit || hit->short_io || (hit->before && !hit->err)) return false;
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

// A counted call that does its work itself, retried as the others on EINTR.
bool counted(op_t op) {
    while (fails(op))
        if (errno != EINTR) return false;
    return true;
}

op_t open_kind(int flags) {
    if (flags & O_CREAT) return OP_CREATE;
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE) return OP_CREATE;
#endif
    return (flags & O_DIRECTORY) ? OP_OPENDIR : OP_OPEN;
}

// A value of a size the system tells only when asked with too small a buffer.
template <class F>
bool sized(std::string* out, F call) {
    for (;;) {
        const ssize_t need = retry([&]() -> ssize_t { return call(nullptr, 0); });
        if (need < 0) return false;
        if (need == 0) {   // nothing to read: most files have no attributes at all
            out->clear();
            return true;
        }
        out->resize(size_t(need));
        const ssize_t got = retry([&]() -> ssize_t { return call(out->data(), out->size()); });
        if (got >= 0 && size_t(got) <= out->size()) {
            out->resize(size_t(got));
            return true;
        }
        if (got < 0 && errno != ERANGE) return false;   // ERANGE: it grew meanwhile
    }
}

}  // namespace

int openat(int dirfd, const char* name, int flags, mode_t mode) {
    const op_t kind = open_kind(flags);
    return retry([&] { return fails(kind) ? -1 : ::openat(dirfd, name, flags, mode); });
}

ssize_t read(int fd, void* buf, size_t n) {
    return retry([&]() -> ssize_t { return fails(OP_READ) ? -1 : ::read(fd, buf, allowed(n)); });
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    return retry([&]() -> ssize_t { return fails(OP_READ) ? -1 : ::pread(fd, buf, allowed(n), offset); });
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

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    return retry([&]() -> ssize_t { return fails(OP_WRITE) ? -1 : ::pwrite(fd, buf, allowed(n), offset); });
}

int fsync(int fd) {
    return retry([&] { return fails(OP_FSYNC) ? -1 : ::fsync(fd); });
}

int syncfs(int fd) {
    return retry([&] { return fails(OP_FSYNC) ? -1 : ::syncfs(fd); });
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

void drop(int fd) {
    if (fd >= 0) ::close(fd);
}

int renameat(int olddir, const char* oldname, int newdir, const char* newname) {
    return retry([&] { return fails(OP_RENAME) ? -1 : ::renameat(olddir, oldname, newdir, newname); });
}

int exchangeat(int dirfd, const char* a, const char* b) {
    return retry([&] { return fails(OP_RENAME) ? -1 : ::renameat2(dirfd, a, dirfd, b, RENAME_EXCHANGE); });
}

int rename_new(int dirfd, const char* a, const char* b) {
    return retry([&] { return fails(OP_RENAME) ? -1 : ::renameat2(dirfd, a, dirfd, b, RENAME_NOREPLACE); });
}

int linkat(int fd, int dirfd, const char* name) {
    return retry([&] {
        if (fails(OP_LINK)) return -1;
        // An empty path needs a capability most users lack; the descriptor's entry in /proc
        // does the same for anyone who may write the directory.
        if (::linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM) return -1;
        char proc[40];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        return ::linkat(AT_FDCWD, proc, dirfd, name, AT_SYMLINK_FOLLOW);
    });
}

int unlinkat(int dirfd, const char* name) {
    return retry([&] { return fails(OP_UNLINK) ? -1 : ::unlinkat(dirfd, name, 0); });
}

int fstatat(int dirfd, const char* name, struct stat* st, bool follow) {
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    return retry([&] { return fails(OP_STAT) ? -1 : ::fstatat(dirfd, name, st, flags); });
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

int faccessat(int dirfd, const char* name, int mode) {
    return retry([&] { return fails(OP_ACCESS) ? -1 : ::faccessat(dirfd, name, mode, 0); });
}

bool readlinkat(int dirfd, const char* name, std::string* target) {
    if (!counted(OP_READLINK)) return false;
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = retry([&]() -> ssize_t { return ::readlinkat(dirfd, name, buf.data(), buf.size()); });
        if (n < 0) return false;
        if (size_t(n) < buf.size()) {
            target->assign(buf.data(), size_t(n));
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

bool xattr_names(int fd, std::vector<std::string>* names) {
    names->clear();
    if (!counted(OP_XATTR)) return false;
    std::string list;
    if (!sized(&list, [&](char* b, size_t n) { return ::flistxattr(fd, b, n); })) {
        return errno == ENOTSUP;   // a file system without attributes: there are none
    }
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find('\0', at);
        names->push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
}

bool xattr_get(int fd, const char* name, std::string* value) {
    if (!counted(OP_XATTR)) return false;
    return sized(value, [&](char* b, size_t n) { return ::fgetxattr(fd, name, b, n); });
}

int xattr_set(int fd, const char* name, const std::string& value) {
    return retry([&] { return fails(OP_XATTR) ? -1 : ::fsetxattr(fd, name, value.data(), value.size(), 0); });
}

int xattr_remove(int fd, const char* name) {
    return retry([&] { return fails(OP_XATTR) ? -1 : ::fremovexattr(fd, name); });
}

int getflags(int fd, int* flags) {
    return retry([&] { return fails(OP_FLAGS) ? -1 : ::ioctl(fd, FS_IOC_GETFLAGS, flags); });
}

int setflags(int fd, int flags) {
    return retry([&] { return fails(OP_FLAGS) ? -1 : ::ioctl(fd, FS_IOC_SETFLAGS, &flags); });
}

int locked_attributes(int fd, bool* locked) {
    struct statx sx {};
    const int r = retry([&] { return fails(OP_FLAGS) ? -1 : ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &sx); });
    const uint64_t locking = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    *locked = r == 0 && (sx.stx_attributes & sx.stx_attributes_mask & locking) != 0;
    return r;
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

int allocate(int fd, off_t len) {
    return retry([&] { return fails(OP_ALLOCATE) ? -1 : ::fallocate(fd, 0, 0, len); });
}

int truncate(int fd, off_t len) {
    return retry([&] { return fails(OP_ALLOCATE) ? -1 : ::ftruncate(fd, len); });
}

namespace {

// The number at the start of a small file of /proc, or of the line after `key` in it.
unsigned long long proc_number(const char* path, const char* key = nullptr) {
    char text[4096];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* at = key ? std::strstr(text, key) : text;
    return at ? std::strtoull(at + (key ? std::strlen(key) : 0), nullptr, 10) : 0;
}

}  // namespace

unsigned long long dirty_limit() {
    {
        const std::lock_guard<std::mutex> one_at_a_time(counting);
        for (const fault_t& f : armed)
            if (f.dirty >= 0) return (unsigned long long)f.dirty;
    }
    if (unsigned long long bytes = proc_number("/proc/sys/vm/dirty_bytes")) return bytes;
    const unsigned long long available = proc_number("/proc/meminfo", "MemAvailable:") * 1024;
    return available / 100 * proc_number("/proc/sys/vm/dirty_ratio");
}

bool interrupted() {
    const std::lock_guard<std::mutex> one_at_a_time(counting);
    for (const fault_t& f : armed)
        if (f.interrupt_at > 0 && count >= f.interrupt_at) return true;
    return false;
}

void arm_all(const std::vector<fault_t>& faults) {
    const std::lock_guard<std::mutex> one_at_a_time(counting);
    armed = faults;
    seen.assign(faults.size(), 0);
    count = 0;
    hit = nullptr;
}

void arm(const fault_t& f) { arm_all({f}); }

void disarm() { arm_all({}); }

long calls() { return count; }

}  // namespace fio
