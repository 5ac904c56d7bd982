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

// What the swap put under the copy's name, as the pass saw it.
enum class came_out { OLD, NEWER };

// What the swap put under the copy's name is the file that was read, as it was read; where
// it is not, *what says whether it was another version.
int came_out_whole(const pass_t& p, came_out* what) {
    struct stat out {}, now {};
    *what = came_out::NEWER;
    if (fio::fstatat(p.dirfd, p.tmpname.c_str(), &out) != 0) return failed(FC_READONLY);
    if (!is_source(p, out)) return refused(FC_CHANGED);
    if (fio::fstat(p.src, &now) != 0) return failed(FC_READERR);
    const int code = source_untouched(p, now);
    if (code == FC_OK) *what = came_out::OLD;
    return code;
}

// What was left under the temporary name, and whether the copy still holds the file's name.
const char* left_words(came_out what, bool copy_named) {
    if (copy_named)
        return what == came_out::OLD ? nullptr   // fcrypt_reason's own words
                                     : "The file was ciphered, but a newer version was left under a temporary name";
    return what == came_out::OLD ? "Replaced again by another program; its old version is under a temporary name"
                                 : "Replaced again by another program; a newer version is under a temporary name";
}

// Puts whatever came out back under the file's name. Where that cannot be done, what came
// out stays under the temporary name, told by what the pass saw: the system's error only
// where a call failed, not where another program took the name from the copy meanwhile.
int swap_back(pass_t& p, int code, came_out what) {
    const int err = errno;
    struct stat named {};
    const bool looked = fio::fstatat(p.dirfd, p.base.c_str(), &named) == 0;
    const bool gone = !looked && errno == ENOENT;
    // A name that cannot be looked at is taken to hold the copy still, the error told.
    const bool copy_named = looked ? named.st_dev == p.copy_dev && named.st_ino == p.copy_ino : !gone;
    if (looked && copy_named && fio::exchangeat(p.dirfd, p.tmpname.c_str(), p.base.c_str()) == 0) {
        errno = err;
        return code;
    }
    p.tmpname.clear();
    return told_as(copy_named ? failed(FC_OLDLEFT) : refused(FC_OLDLEFT), left_words(what, copy_named));
}

// A rename, swap or removal of a name that failed (errno): a full volume (an overlay's upper
// layer, which needs room to hide a name) is told as such, anything else as a file that
// cannot be replaced.
int name_failure() {
    return failed(errno == ENOSPC || errno == EDQUOT ? FC_NOSPACE : FC_READONLY);
}

// Without a swap: the last look, then the rename over whatever is there.
int rename_over(pass_t& p) {
    if (int code = still_the_source(p)) return code;
    if (fio::renameat(p.dirfd, p.tmpname.c_str(), p.dirfd, p.base.c_str()) != 0) return name_failure();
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
        return cannot_swap(errno) ? rename_over(p) : name_failure();
    came_out what = came_out::NEWER;
    if (int code = came_out_whole(p, &what)) return swap_back(p, code, what);
    // The old file, now under the temporary name, leaves the directory; where it cannot, the
    // swap is undone rather than leave it there.
    drop_lease(p);
    if (fio::unlinkat(p.dirfd, p.tmpname.c_str()) != 0) return swap_back(p, name_failure(), what);
    p.tmpname.clear();
    return FC_OK;
}

}  // namespace fcrypt_detail
