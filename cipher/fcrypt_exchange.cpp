// The one step that changes the path, and the checks around it. Where the file system can
// swap two names in one step, the copy trades places with whatever holds the file's name,
// and the pass looks at what came out: the very file it read, unchanged and written by no
// one, or the swap is undone and the other program's file stays. Elsewhere the copy is
// renamed over the file right after the last check.
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"

namespace fcrypt_detail {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Another program's writes to the source, told by the kernel since the source was opened.
bool source_written(const pass_t& p) { return writes_seen(p.watch); }

// The source's own state since it was opened: one link, the same size and modification time,
// no write told, no writer now. The change time is left to the caller: a rename sets it.
int source_untouched(const pass_t& p, const struct stat& now) {
    if (!still_alone(p)) return refused(FC_WRITERS);
    const bool same = now.st_nlink == 1 && now.st_size == p.st.st_size && same_time(now.st_mtim, p.st.st_mtim) &&
                      !source_written(p);
    return same ? FC_OK : refused(FC_CHANGED);
}

bool is_source(const pass_t& p, const struct stat& st) {
    return st.st_dev == p.st.st_dev && st.st_ino == p.st.st_ino;
}

bool holds_copy(const pass_t& p, const char* name) {
    struct stat st {};
    return fio::fstatat(p.dirfd, name, &st) == 0 && st.st_dev == p.copy_dev && st.st_ino == p.copy_ino;
}

// What the swap put under the copy's name is the file that was read, as it was read.
int came_out_whole(const pass_t& p) {
    struct stat out {}, now {};
    if (fio::fstatat(p.dirfd, p.tmpname.c_str(), &out) != 0) return failed(FC_READONLY);
    if (!is_source(p, out)) return refused(FC_CHANGED);
    if (fio::fstat(p.src, &now) != 0) return failed(FC_READERR);
    return source_untouched(p, now);
}

// Puts whatever came out back under the file's name. Where that cannot be done, the copy
// keeps the name and what came out stays under the temporary one, told as such.
int swap_back(pass_t& p, int code) {
    const int err = errno;
    if (holds_copy(p, p.base.c_str()) && fio::exchangeat(p.dirfd, p.tmpname.c_str(), p.base.c_str()) == 0) {
        errno = err;
        return code;
    }
    p.tmpname.clear();
    return failed(FC_OLDLEFT);
}

// Without a swap: the last look, then the rename over whatever is there.
int rename_over(pass_t& p) {
    if (int code = still_the_source(p)) return code;
    if (fio::renameat(p.dirfd, p.tmpname.c_str(), p.dirfd, p.base.c_str()) != 0) return failed(FC_READONLY);
    p.tmpname.clear();
    return FC_OK;
}

bool cannot_swap(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

int still_the_source(const pass_t& p) {
    struct stat now {}, named {};
    if (fio::fstat(p.src, &now) != 0) return failed(FC_READERR);
    if (fio::fstatat(p.dirfd, p.base.c_str(), &named) != 0) return errno == ENOENT ? refused(FC_CHANGED) : failed(FC_READONLY);
    if (!is_source(p, named) || !same_time(now.st_ctim, p.st.st_ctim)) return refused(FC_CHANGED);
    return source_untouched(p, now);
}

int replace(pass_t& p) {
    if (fio::exchangeat(p.dirfd, p.tmpname.c_str(), p.base.c_str()) != 0)
        return cannot_swap(errno) ? rename_over(p) : failed(FC_READONLY);
    if (int code = came_out_whole(p)) return swap_back(p, code);
    // The old file, now under the temporary name, leaves the directory; where it cannot, the
    // swap is undone rather than leave it there.
    drop_lease(p);
    if (fio::unlinkat(p.dirfd, p.tmpname.c_str()) != 0) return swap_back(p, failed(FC_READONLY));
    p.tmpname.clear();
    return FC_OK;
}

}  // namespace fcrypt_detail
