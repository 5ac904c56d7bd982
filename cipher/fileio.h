// Every file operation the cipher makes, in one place, so that a test can make any one of them
// fail: the n-th call (all calls counted alike) fails with a chosen errno or moves fewer bytes.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace fio {

// The calls retry EINTR themselves; each attempt counts as one call.
int open(const char* path, int flags, mode_t mode = 0);
int openat(int dirfd, const char* name, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buf, size_t n);             // may be short; 0 at the end
bool write_all(int fd, const void* buf, size_t n);     // false with errno set
int fsync(int fd);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t uid, gid_t gid);
int close(int fd);                                     // the descriptor is gone even on failure
int renameat(int olddir, const char* oldname, int newdir, const char* newname);
// Swaps two names atomically; fails with EINVAL where the file system cannot.
int exchangeat(int olddir, const char* oldname, int newdir, const char* newname);
int unlinkat(int dirfd, const char* name);
int lstat(const char* path, struct stat* st);
int fstat(int fd, struct stat* st);
int fstatvfs(int fd, struct statvfs* st);
int access(const char* path, int mode);
bool realpath(const char* path, std::string* out);
// Starts writing a range of a file out to disk without waiting for it.
int writeback(int fd, off_t offset, off_t len);
// A signal asked the program to stop (or a test pretends one did).
bool interrupted();

// ---------------------------------------------------------------- fault injection
struct fault_t {
    long at = 0;             // the call, counted from 1 after arm(), that fails; 0: none
    int err = 0;             // its errno
    bool short_io = false;   // instead of failing, a read or write moves about half the bytes
    long interrupt_at = 0;   // from this call on, interrupted() is true; 0: never
};
void arm(const fault_t& f);   // also restarts the count
void disarm();
long calls();                 // calls since the last arm() or disarm()

}  // namespace fio
