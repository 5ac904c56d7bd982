// Every file operation the cipher makes, in one place, so that a test can make any one of them
// fail: the n-th call, of any kind or of one kind, fails with a chosen errno or moves fewer bytes.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fio {

// The calls retry EINTR themselves; each attempt counts as one call.
// Counts as OP_CREATE when flags hold O_CREAT or O_TMPFILE, as OP_OPENDIR with O_DIRECTORY,
// else as OP_OPEN.
int openat(int dirfd, const char* name, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buf, size_t n);             // may be short; 0 at the end
ssize_t pread(int fd, void* buf, size_t n, off_t offset);   // counted as a read; may be short
bool write_all(int fd, const void* buf, size_t n);     // false with errno set
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset);   // may be short
int fsync(int fd);
int syncfs(int fd);                                    // the whole file system fd is on
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t uid, gid_t gid);
int close(int fd);                                     // the descriptor is gone even on failure
// Closes a descriptor whose closing cannot lose data (read-only, or of a copy given up);
// not counted, never failing.
void drop(int fd);
int renameat(int olddir, const char* oldname, int newdir, const char* newname);
// Swaps two names of one directory in one step (renameat2's RENAME_EXCHANGE); EINVAL or
// ENOSYS where the file system cannot.
int exchangeat(int dirfd, const char* a, const char* b);
// Gives the file named a the name b of the same directory only while nothing has it, decided
// by the kernel in the same step (RENAME_NOREPLACE); EEXIST when b is taken, EINVAL or ENOSYS
// where the file system cannot.
int rename_new(int dirfd, const char* a, const char* b);
// Gives the open file fd (an unnamed one, or any other) the name in dirfd.
int linkat(int fd, int dirfd, const char* name);
int unlinkat(int dirfd, const char* name);
// The name itself, links not followed; or, with follow, what the kernel finds through them
// (the links of /proc/PID/fd to pipes and sockets included).
int fstatat(int dirfd, const char* name, struct stat* st, bool follow = false);
int fstat(int fd, struct stat* st);
int fstatvfs(int fd, struct statvfs* st);
int faccessat(int dirfd, const char* name, int mode);
bool readlinkat(int dirfd, const char* name, std::string* target);
// Extended attributes of an open file: every name, one value, setting and removing one.
bool xattr_names(int fd, std::vector<std::string>* names);
bool xattr_get(int fd, const char* name, std::string* value);
int xattr_set(int fd, const char* name, const std::string& value);
int xattr_remove(int fd, const char* name);
// Inode flags (chattr's): read from and given to an open file, and the append-only and
// immutable attributes of any file, an O_PATH descriptor's included (statx).
int getflags(int fd, int* flags);
int setflags(int fd, int flags);
int locked_attributes(int fd, bool* locked);
// Starts writing a range of a file out to disk without waiting for it.
int writeback(int fd, off_t offset, off_t len);
// The first len bytes of a file given their blocks (fallocate), its size len from then on.
int allocate(int fd, off_t len);
int truncate(int fd, off_t len);   // counted with allocate
// The bytes of written data the kernel lets wait in the page cache before it holds writers
// back: vm.dirty_bytes, or vm.dirty_ratio of the memory available. Not counted, never failing
// (0 where it cannot be read).
unsigned long long dirty_limit();
// A test pretends that the caller's stop test said yes.
bool interrupted();

// ---------------------------------------------------------------- fault injection
// Calls from several threads at once are counted one at a time.
// The kinds of call, for a fault aimed at, say, the second fsync rather than the n-th call.
enum op_t {
    OP_ANY, OP_OPEN, OP_OPENDIR, OP_CREATE, OP_READ, OP_WRITE, OP_WRITEBACK, OP_FSYNC, OP_CHMOD, OP_CHOWN,
    OP_CLOSE, OP_RENAME, OP_LINK, OP_UNLINK, OP_STAT, OP_STATVFS, OP_ACCESS, OP_READLINK, OP_XATTR,
    OP_FLAGS,   // inode flags and attributes
    OP_ALLOCATE,   // the copy's room and size
    OP_KINDS   // the number of kinds
};

struct fault_t {
    op_t op = OP_ANY;        // the kind of call counted for `at`
    long at = 0;             // the call of that kind, counted from 1 after arm(), that fails; 0: none
    int err = 0;             // its errno
    bool short_io = false;   // instead of failing, a read or write moves about half the bytes
    long interrupt_at = 0;   // from this call on (all kinds counted), interrupted() is true
    long long room = -1;     // when not negative: the free bytes fstatvfs reports
    long long dirty = -1;    // when not negative: the page cache's dirty limit dirty_limit reports
    // When set: what another program does right before the call at `at` (by plain system
    // calls, none of these), which then goes on unless err is set too.
    std::function<void()> before = nullptr;
};
void arm(const fault_t& f);   // also restarts the counts
void arm_all(const std::vector<fault_t>& faults);   // several at once, each counting its own kind
void disarm();
long calls();                 // calls of every kind since the last arm() or disarm()

}  // namespace fio
