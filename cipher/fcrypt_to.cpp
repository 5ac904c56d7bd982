// The pass to another file and to a stream: the copy of the pass in place (fcrypt.cpp),
// written somewhere else, the file it reads left as it is.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "cipher/keystream.h"

namespace {

using namespace fcrypt_detail;

bool output_failed = false;

// The file to cipher, open for reading: links on its path followed, a regular file only.
int open_source(const char* path, pass_t& p) {
    int dir = -1;
    std::string base;
    if (!walk(path, &dir, &base)) return failed(path_code(errno));
    p.src = fio::openat(dir, base.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    const int err = errno;
    fio::drop(dir);
    errno = err;
    if (p.src < 0) return failed(err == ELOOP ? FC_CHANGED : path_code(err));
    if (fio::fstat(p.src, &p.st) != 0) return failed(FC_NOSOURCE);
    return S_ISREG(p.st.st_mode) ? FC_OK : refused(FC_NOSOURCE);
}

// The output's directory, open for its flush, and the output's name in it: where a link at
// out leads, or out itself when nothing is there yet (a dangling link included).
int locate_out(const char* out, pass_t& p) {
    int dir = -1;
    if (!walk(out, &dir, &p.base)) {
        if (errno != ENOENT) return failed(path_code(errno));
        const std::string path = out;
        const size_t slash = path.rfind('/');
        p.base = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        dir = fio::openat(AT_FDCWD, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return failed(path_code(errno));
    }
    p.dirfd = fio::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fio::drop(dir);
    if (p.dirfd < 0) return failed(FC_NOTEMP);
    if (fio::faccessat(p.dirfd, ".", W_OK | X_OK) != 0) return failed(FC_NOTEMP);
    return FC_OK;
}

bool is_node(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// What stands at the output's name now, if anything, may give way to the copy.
int check_out(const pass_t& p, bool replace) {
    struct stat st {};
    if (fio::fstatat(p.dirfd, p.base.c_str(), &st) != 0) return errno == ENOENT ? FC_OK : failed(FC_NOTEMP);
    if (st.st_dev == p.st.st_dev && st.st_ino == p.st.st_ino) return refused(FC_SAMEFILE);
    // Renamed over, /dev/null or a FIFO that another program reads would become a plain file
    // (and the filter, -, is the way to write a stream there).
    if (is_node(st.st_mode)) return refused(FC_NOTREGULAR);
    // A link that the walk could not follow by its text, but the kernel can: one to a pipe or a
    // socket in /proc/PID/fd, as /dev/stdout is.
    struct stat target {};
    if (S_ISLNK(st.st_mode) && fio::fstatat(p.dirfd, p.base.c_str(), &target, true) == 0 && is_node(target.st_mode))
        return refused(FC_NOTREGULAR);
    if (!replace) return refused(FC_EXISTS);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return failed(FC_READONLY);
    }
    return FC_OK;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The source as it was opened: a copy of a file that another program wrote meanwhile would
// be a mixture of both versions.
bool source_unchanged(const pass_t& p) {
    struct stat now {};
    return fio::fstat(p.src, &now) == 0 && now.st_size == p.st.st_size && same_time(now.st_mtim, p.st.st_mtim) &&
           same_time(now.st_ctim, p.st.st_ctim);
}

// Without replace the name is taken only while nothing has it, decided by the kernel in the
// same step; a file system that cannot promise that is asked for a new link, and failing
// that, looked at just before the rename.
int take_name_new(pass_t& p) {
    const char* tmp = p.tmpname.c_str();
    const char* name = p.base.c_str();
    if (fio::rename_new(p.dirfd, tmp, name) == 0) return FC_OK;
    if (errno == EEXIST) return refused(FC_EXISTS);
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return failed(FC_READONLY);
    if (::linkat(p.dirfd, tmp, p.dirfd, name, 0) == 0) {
        fio::unlinkat(p.dirfd, tmp);
        return FC_OK;
    }
    if (errno == EEXIST) return refused(FC_EXISTS);
    struct stat st {};
    if (fio::fstatat(p.dirfd, name, &st) == 0) return refused(FC_EXISTS);
    return fio::renameat(p.dirfd, tmp, p.dirfd, name) == 0 ? FC_OK : failed(FC_READONLY);
}

int place(pass_t& p, bool replace) {
    if (!source_unchanged(p)) return refused(FC_CHANGED);
    // What stands at the name is looked at again: a node put there during the pass is kept.
    const int there = check_out(p, replace);
    if (there != FC_OK) return there;
    const int code = replace ? (fio::renameat(p.dirfd, p.tmpname.c_str(), p.dirfd, p.base.c_str()) == 0
                                    ? FC_OK
                                    : failed(FC_READONLY))
                             : take_name_new(p);
    if (code != FC_OK) return code;
    p.tmpname.clear();
    return fio::fsync(p.dirfd) == 0 ? FC_OK : failed(FC_UNSURE);
}

int run_to(pass_t& p, const char* path, const char* out, bool replace, char* key, const fcrypt_progress& progress,
           const fcrypt_stop& stop) {
    const fcrypt_stop stopped = [&] { return fio::interrupted() || (stop && stop()); };
    output_failed = false;
    if (int code = open_source(path, p)) return code;
    output_failed = true;   // from here on, but for what reading the source gives
    if (int code = locate_out(out, p)) return code;
    if (int code = check_out(p, replace)) return code;
    if (int code = check_limits(p)) return code;
    if (!key) return FC_OK;   // the checks alone
    prepare_sentry(key);   // a copy left by a kill goes too
    if (int code = create_copy(p)) return code;
    if (int code = keep_flags(p, true)) return code;   // only the mode is kept: no inode flags
    if (int code = reserve_room(p)) return code;
    ks_stream_t ks;
    ks_begin(ks, key, uint64_t(p.st.st_size));
    if (int code = copy_ciphered(p, ks, progress, stopped)) return code;
    ks_finish(ks, key);
    if (int code = finish_copy(p)) return code;   // the source's permissions, then on disk
    if (stopped()) return refused(FC_INTERRUPTED);
    if (int code = name_copy(p)) return code;
    return place(p, replace);
}

}  // namespace

int fcrypt_to(const char* path, const char* out, bool replace, char* key, const fcrypt_progress& progress,
              const fcrypt_stop& stop) {
    refused(FC_OK);
    int code;
    {
        pass_t p;
        code = discard_copy(p, run_to(p, path, out, replace, key, progress, stop));
        end_watch(p);
    }
    scrub_stack();
    if (code == FC_READERR || code == FC_CHANGED || code == FC_SAMEFILE || code == FC_INTERRUPTED) output_failed = false;
    return code;
}

int fcrypt_to_check(const char* path, const char* out, bool replace) {
    refused(FC_OK);
    pass_t p;
    const int code = run_to(p, path, out, replace, nullptr, {}, {});
    if (code == FC_SAMEFILE) output_failed = false;
    return code;
}

bool fcrypt_to_output_failed() { return output_failed; }

int fcrypt_stream(int in, int out, char* key, const fcrypt_stop& stop) {
    refused(FC_OK);
    // Pipes of a megabyte, where the system allows: sixteen times fewer switches between the
    // programs on either side than with the pipe's own 64 KiB. Anything else is left alone.
    for (int fd : {in, out}) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    const fcrypt_stop stopped = [&] { return fio::interrupted() || (stop && stop()); };
    int code;
    {
        pass_t p;
        p.src = in;
        p.tmp = out;
        p.writeback = false;   // a pipe has nothing to write out, and a file is the caller's
        ks_stream_t ks;
        // The length is not known: a stream is taken as long enough for the worker to pay.
        ks_begin(ks, key, std::numeric_limits<uint64_t>::max());
        code = copy_ciphered(p, ks, {}, stopped);
        if (code == FC_OK) ks_finish(ks, key);
        p.src = p.tmp = -1;   // the caller's descriptors
    }
    scrub_stack();
    return code;
}
