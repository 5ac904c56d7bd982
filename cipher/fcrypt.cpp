// The file cipher's pass: the file replaced by a ciphered copy that is complete on disk before
// it takes the file's name, so that the path never holds anything but one whole file; the old
// file bears another name only for the moment between the swap and its removal.
#include "cipher/fcrypt.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "cipher/keystream.h"

namespace fcrypt_detail {

thread_local int last_syserr = 0;

int failed(int code) {
    last_syserr = errno;
    return code;
}

int refused(int code) {
    last_syserr = 0;
    return code;
}

int path_code(int err) {
    switch (err) {
        case EACCES: return FC_ACCESS;
        case ENAMETOOLONG: return FC_NAMELONG;
        case ENOENT:
        case ENOTDIR: return FC_MISSING;
        default: return FC_NOSOURCE;
    }
}

pass_t::~pass_t() {
    fio::drop(src);
    unwatch_writes(watch);
    fio::drop(tmp);
    fio::drop(reader);
    fio::drop(dirfd);
}

}  // namespace fcrypt_detail

namespace {

using namespace fcrypt_detail;

bool no_room(int err) { return err == ENOSPC || err == EDQUOT; }

bool is_readonly_error(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// Where the file is: a path walked from the current directory (dirfd AT_FDCWD), or a name
// in a directory already open.
struct where_t {
    int dirfd;
    const char* name;
};

// The file's directory as a descriptor, and its name in there; false with errno set. A name
// in an open directory is taken as it is: one component, looked up nowhere else.
bool locate(const where_t& w, pass_t& p) {
    if (w.dirfd == AT_FDCWD) return walk(w.name, &p.dirfd, &p.base);
    const std::string_view name = w.name ? w.name : "";
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    // Opened for reading at once where it may be, which its flush needs (open_directory); else
    // only found, as a path is.
    p.dirfd = fio::openat(w.dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    p.dir_open = p.dirfd >= 0;
    if (!p.dir_open) p.dirfd = fio::openat(w.dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (p.dirfd < 0) return false;
    p.base = name;
    return true;
}

// What the file is, looked at without opening it, so that a FIFO cannot block the open.
int inspect(const where_t& w, pass_t& p) {
    if (!locate(w, p)) return failed(path_code(errno));
    if (fio::fstatat(p.dirfd, p.base.c_str(), &p.st) != 0) return failed(path_code(errno));
    if (!S_ISREG(p.st.st_mode)) return refused(FC_NOSOURCE);
    // No write bit at all holds back root too, as the read-only attribute held back everyone.
    if ((p.st.st_mode & 0222) == 0) return refused(FC_READONLY);
    if (fio::faccessat(p.dirfd, p.base.c_str(), W_OK) != 0)
        return failed(is_readonly_error(errno) ? FC_READONLY : path_code(errno));
    if (p.st.st_nlink > 1) return refused(FC_LINKED);
    return FC_OK;
}

// Another program's writes to the source while the pass reads it, told by the kernel: what
// shows a rewrite in place that leaves the size and the times as they were, which FAT, with
// no change time and 2-second times, cannot. Without a watch the checks of still_the_source
// stand alone.
void watch_source(pass_t& p) { p.watch = watch_writes(p.src); }

// Opens what inspect() looked at, and makes sure it is still that file.
int open_source(pass_t& p) {
    p.src = fio::openat(p.dirfd, p.base.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (p.src < 0) return failed(errno == ELOOP ? FC_CHANGED : path_code(errno));
    struct stat now {};
    if (fio::fstat(p.src, &now) != 0) return failed(FC_NOSOURCE);
    if (!S_ISREG(now.st_mode) || now.st_dev != p.st.st_dev || now.st_ino != p.st.st_ino) return refused(FC_CHANGED);
    if (now.st_nlink > 1) return refused(FC_LINKED);
    p.st = now;
    watch_source(p);
    if (int code = take_lease(p)) return code;
    // An append-only or immutable file may not be replaced.
    bool locked = false;
    if (fio::locked_attributes(p.src, &locked) != 0) return failed(FC_READONLY);
    return locked ? refused(FC_READONLY) : FC_OK;
}

// The directory opened for reading, which its flush needs, where the walk only found it. One
// that may be written and searched but not read is flushed through its whole file system instead.
int reopen_directory(pass_t& p) {
    const int dir = fio::openat(p.dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fio::drop(p.dirfd);
        p.dirfd = dir;
    } else if (errno != EACCES || fio::faccessat(p.dirfd, ".", R_OK) == 0 || errno != EACCES) {
        return failed(FC_NOTEMP);
    } else {
        p.dir_readable = false;
    }
    return FC_OK;
}

int open_directory(pass_t& p) {
    if (!p.dir_open)
        if (int code = reopen_directory(p)) return code;
    // A directory that forbids removing and renaming names in it (append-only, immutable)
    // would keep the copy beside the file.
    bool locked = false;
    if (fio::locked_attributes(p.dirfd, &locked) != 0) return failed(FC_NOTEMP);
    if (locked) return refused(FC_READONLY);
    if (fio::faccessat(p.dirfd, ".", W_OK | X_OK) != 0) return failed(FC_NOTEMP);
    return FC_OK;
}

}  // namespace

namespace fcrypt_detail {

int check_limits(const pass_t& p) {
    struct rlimit lim {};
    if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        uint64_t(p.st.st_size) > uint64_t(lim.rlim_cur))
        return refused(FC_FSIZE);
    struct statvfs vfs {};
    if (fio::fstatvfs(p.dirfd, &vfs) != 0) return failed(FC_NOTEMP);
    // A file system that counts no blocks at all (ramfs) has no room to tell of.
    if (vfs.f_blocks == 0) return FC_OK;
    // Only what is available to anyone: the free blocks also count some that no one may use
    // (ext4's own reserve, btrfs's), and root's reserve may be another user's.
    return vfs.f_bavail * vfs.f_frsize < uint64_t(p.st.st_size) ? refused(FC_NOSPACE) : FC_OK;
}

}  // namespace fcrypt_detail

namespace {

// Every check before anything is written.
int prepare(const where_t& w, pass_t& p) {
    if (int code = inspect(w, p)) return code;
    if (int code = open_source(p)) return code;
    if (int code = open_directory(p)) return code;
    if (int code = check_keepable(p)) return code;
    if (int code = check_limits(p)) return code;
    return refuse_unseen(p);
}

}  // namespace

// The copy's creation, its bytes and its naming serve the pass to another file and to a
// stream too (fcrypt_to.cpp).
namespace fcrypt_detail {

int create_failure(int err) { return no_room(err) ? FC_NOSPACE : FC_NOTEMP; }

// The copy's identity, by which it is told from whatever else may come to bear its name.
int know_copy(pass_t& p) {
    struct stat copy {};
    if (fio::fstat(p.tmp, &copy) != 0) return failed(FC_WRITEERR);
    p.copy_dev = copy.st_dev;
    p.copy_ino = copy.st_ino;
    return FC_OK;
}

// Beside the source, so that the final rename stays on one file system; exclusive, so that
// no existing file is ever truncated; private until it is complete.
int create_named(pass_t& p) {
    for (int tries = 0; tries < 100; ++tries) {
        const char* name = randfile();
        p.tmp = fio::openat(p.dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (p.tmp >= 0) {
            p.tmpname = name;
            if (int code = know_copy(p)) return code;
            return watch_copy(p, name);
        }
        if (errno != EEXIST) return failed(create_failure(errno));
    }
    return failed(FC_NOTEMP);
}

// An unnamed file, so that a crash at any moment of the writing leaves nothing behind;
// where the file system has none, a named one.
int create_copy(pass_t& p) {
#ifdef O_TMPFILE
    p.tmp = fio::openat(p.dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (p.tmp >= 0) {
        p.unnamed = true;
        return FC_OK;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failed(create_failure(errno));
#endif
    return create_named(p);
}

// The copy complete, with everything the source had.
int complete_copy(pass_t& p) {
    if (int code = keep_attributes(p)) return code;
    if (int code = keep_flags(p, false)) return code;
    // A program waiting to write the file is not kept waiting through the flush as well.
    return lease_broken(p) ? refused(FC_WRITERS) : FC_OK;
}

int flush_copy(pass_t& p) {
    return fio::fsync(p.tmp) != 0 ? failed(no_room(errno) ? FC_NOSPACE : FC_SYNCERR) : FC_OK;
}

// The copy complete, and on disk.
int finish_copy(pass_t& p) {
    if (int code = complete_copy(p)) return code;
    return flush_copy(p);
}

// The complete copy gets a name only now, right before it takes the file's; then it is closed.
int name_copy(pass_t& p) {
    if (p.unnamed && p.copy_ino == 0)
        if (int code = know_copy(p)) return code;
    for (int tries = 0; p.unnamed && p.tmpname.empty(); ++tries) {
        // A group's copy takes the name the sentry was told of with the others'.
        const bool planned = tries == 0 && !p.planned.empty();
        const char* name = planned ? p.planned.c_str() : randfile();
        if (!planned)
            if (int code = watch_copy(p, name)) return code;
        if (fio::linkat(p.tmp, p.dirfd, name) == 0) p.tmpname = name;
        else if (errno != EEXIST || tries == 100) return failed(create_failure(errno));
    }
    const int tmp = p.tmp;
    p.tmp = -1;
    if (fio::close(tmp) != 0 && errno != EINTR) return failed(no_room(errno) ? FC_NOSPACE : FC_SYNCERR);
    return FC_OK;
}

// The directory's new entry on disk: through the directory itself, or where it may not be
// read, through its whole file system.
int flush_directory(const pass_t& p, int replaced) {
    return p.dir_readable ? fio::fsync(p.dirfd) : fio::syncfs(replaced);
}

// The one step that changes the path. The old file is gone from the directory but still open:
// its blocks are freed only when the caller lets it go. *replaced: its descriptor, held for
// fcrypt_release, or where *replaced asks for it (kept), the caller's own.
int swap_in(pass_t& p, int* replaced) {
    const int code = replace(p);
    if (code != FC_OK && code != FC_OLDLEFT) return code;
    drop_lease(p);
    if (*replaced != KEEP_REPLACED) hold_replaced(p.src);
    *replaced = p.src;
    p.src = -1;
    return code;
}



// A copy given up leaves the directory; where it cannot, the failure says so.
int discard_copy(pass_t& p, int code) {
    if (p.tmpname.empty() || fcrypt_ciphered(code)) return code;
    const int err = last_syserr;
    if (fio::unlinkat(p.dirfd, p.tmpname.c_str()) != 0 && errno != ENOENT) return failed(FC_LEFTOVER);
    last_syserr = err;
    return code;
}

// The key schedule's routines leave pieces of the key state in their stack frames, which lie
// below the caller's once a pass has returned: they are overwritten here, so that no copy of
// the password stays behind in memory.
[[gnu::noinline]] void scrub_stack() {
    char below[64 << 10];
    explicit_bzero(below, sizeof below);
    asm volatile("" : : "r"(below) : "memory");
    ks_clear_vectors();   // nor in the registers, which a signal's frame would save
}

}  // namespace fcrypt_detail

namespace fcrypt_detail {

// A pass stopped by the caller, or by another program opening the file for writing.
int stop_code(const pass_t& p) { return refused(lease_broken(p) ? FC_WRITERS : FC_INTERRUPTED); }

int write_copy(pass_t& p, int dirfd, const char* name, char* key, const fcrypt_progress& progress,
               const fcrypt_stop& stopped) {
    if (int code = prepare({dirfd, name}, p)) return code;
    prepare_sentry(key);
    if (int code = create_copy(p)) return code;
    if (int code = keep_flags(p, true)) return code;
    if (int code = keep_owner(p)) return code;
    if (int code = reserve_room(p)) return code;
    ks_stream_t ks;
    ks_begin(ks, key, uint64_t(p.st.st_size));
    if (int code = copy_ciphered(p, ks, progress, stopped)) return code == FC_INTERRUPTED ? stop_code(p) : code;
    ks_finish(ks, key);
    return complete_copy(p);
}

int name_and_swap(pass_t& p, const fcrypt_stop& stopped, int* replaced) {
    if (stopped()) return stop_code(p);
    // The look before the copy is named, so that nothing stands between the naming and the
    // step; the step itself tells what changed since.
    if (int code = still_the_source(p)) return code;
    if (int code = name_copy(p)) return code;
    if (stopped()) return stop_code(p);
    return swap_in(p, replaced);
}

}  // namespace fcrypt_detail

namespace {

int run_pass(pass_t& p, const where_t& w, char* key, const fcrypt_progress& progress, const fcrypt_stop& stop) {
    const fcrypt_stop stopped = [&] { return fio::interrupted() || (stop && stop()) || lease_broken(p); };
    if (int code = write_copy(p, w.dirfd, w.name, key, progress, stopped)) return code;
    if (int code = flush_copy(p)) return code;
    int replaced = -1;
    const int code = name_and_swap(p, stopped, &replaced);
    if (code != FC_OK && code != FC_OLDLEFT) return code;
    if (flush_directory(p, replaced) != 0) return failed(FC_UNSURE);
    return code;
}

}  // namespace

int fcrypt_at(int dirfd, const char* name, char* key, const fcrypt_progress& progress, const fcrypt_stop& stop) {
    refused(FC_OK);
    int code;
    {
        pass_t p;
        code = discard_copy(p, run_pass(p, {dirfd, name}, key, progress, stop));
        end_watch(p);
    }
    scrub_stack();
    return code;
}

int fcrypt(const char* path, char* key, const fcrypt_progress& progress, const fcrypt_stop& stop) {
    return fcrypt_at(AT_FDCWD, path, key, progress, stop);
}

int fcrypt_check_at(int dirfd, const char* name) {
    refused(FC_OK);
    pass_t p;
    return prepare({dirfd, name}, p);
}

int fcrypt_check(const char* path) { return fcrypt_check_at(AT_FDCWD, path); }

int fcrypt_syserr() { return fcrypt_detail::last_syserr; }
