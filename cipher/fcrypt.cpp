// The file cipher: the file replaced by a ciphered copy that is complete on disk before it
// takes the file's name, so that the path never holds anything but one whole file.
#include "cipher/fcrypt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cipher/fileio.h"
#include "cipher/keystream.h"
#include "platform/platform.h"

namespace {

// Small blocks stay in the processor's cache between the read, the cipher and the write;
// the disk is asked to start writing out only every few of them.
constexpr size_t BLOCK = size_t{64} << 10;         // bytes read and written at a time
constexpr uint64_t WRITEOUT = uint64_t{1} << 20;   // bytes written between write-out hints

// ---------------------------------------------------------------- the replacement

struct pass_t {
    std::string file;      // the source, every link resolved
    std::string dir;       // its directory, and its name in there
    std::string base;
    struct stat st {};
    int src = -1, dirfd = -1, tmp = -1;
    std::string tmpname;   // the temporary file's name while it exists
    bool writeback = true; // the file system takes early write-out hints

    std::string in_dir(const std::string& name) const {
        return (dir == "/" ? dir : dir + "/") + name;
    }
    ~pass_t() {
        if (src >= 0) fio::close(src);
        if (tmp >= 0) fio::close(tmp);
        if (!tmpname.empty()) {
            if (dirfd >= 0) fio::unlinkat(dirfd, tmpname.c_str());
            else fio::unlinkat(AT_FDCWD, in_dir(tmpname).c_str());
        }
        if (dirfd >= 0) fio::close(dirfd);
    }
};

bool no_room(int err) { return err == ENOSPC || err == EDQUOT; }

bool is_readonly_error(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// What the path names, checked without opening it, so that a FIFO cannot block the open.
int inspect(const char* path, pass_t& p) {
    if (!fio::realpath(path, &p.file) || fio::lstat(p.file.c_str(), &p.st) != 0) return FC_NOSOURCE;
    if (!S_ISREG(p.st.st_mode)) return FC_NOSOURCE;
    // No write bit at all holds back root too, as the read-only attribute held back everyone.
    if ((p.st.st_mode & 0222) == 0) return FC_READONLY;
    if (fio::access(p.file.c_str(), W_OK) != 0) return is_readonly_error(errno) ? FC_READONLY : FC_NOSOURCE;
    if (p.st.st_nlink > 1) return FC_LINKED;
    const size_t slash = p.file.rfind('/');
    p.dir = slash == 0 ? "/" : p.file.substr(0, slash);
    p.base = p.file.substr(slash + 1);
    return FC_OK;
}

// Opens what inspect() looked at, and makes sure it is still that file.
int open_source(pass_t& p) {
    p.src = fio::open(p.file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat now {};
    if (p.src < 0 || fio::fstat(p.src, &now) != 0) return FC_NOSOURCE;
    if (!S_ISREG(now.st_mode) || now.st_dev != p.st.st_dev || now.st_ino != p.st.st_ino) return FC_NOSOURCE;
    if (now.st_nlink > 1) return FC_LINKED;
    p.st = now;
    return FC_OK;
}

int check_room(const pass_t& p) {
    struct statvfs vfs {};
    if (fio::fstatvfs(p.dirfd, &vfs) != 0) return FC_NOTEMP;
    const uint64_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    return blocks * vfs.f_frsize < uint64_t(p.st.st_size) ? FC_NOSPACE : FC_OK;
}

// Beside the source, so that the final rename stays on one file system; exclusive, so that
// no existing file is ever truncated; private until it is complete.
int create_temp(pass_t& p) {
    p.dirfd = fio::open(p.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (p.dirfd < 0) return FC_NOTEMP;
    if (int code = check_room(p)) return code;
    for (int tries = 0; tries < 100; ++tries) {
        const char* name = randfile();
        p.tmp = fio::openat(p.dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (p.tmp >= 0) {
            p.tmpname = name;
            return FC_OK;
        }
        if (errno != EEXIST) return no_room(errno) ? FC_NOSPACE : FC_NOTEMP;
    }
    return FC_NOTEMP;
}

int write_failure(int err) { return no_room(err) ? FC_NOSPACE : FC_WRITEERR; }

// Starting the write-out of what was written lets the disk work while the next blocks are
// ciphered, instead of all of it waiting for the fsync. A file system without the hint is
// simply not asked again.
int start_writeout(pass_t& p, uint64_t from, uint64_t to) {
    if (!p.writeback || fio::writeback(p.tmp, off_t(from), off_t(to - from)) == 0) return FC_OK;
    if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE && errno != EOPNOTSUPP) return write_failure(errno);
    p.writeback = false;
    return FC_OK;
}

int copy_ciphered(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress) {
    std::unique_ptr<uint8_t[]> data(new uint8_t[BLOCK]);
    const uint64_t total = uint64_t(p.st.st_size);
    uint64_t done = 0, hinted = 0;
    for (;;) {
        if (fio::interrupted()) return FC_INTERRUPTED;
        const ssize_t got = fio::read(p.src, data.get(), BLOCK);
        if (got < 0) return FC_READERR;
        if (got == 0) return FC_OK;
        ks_apply(ks, data.get(), size_t(got));
        if (!fio::write_all(p.tmp, data.get(), size_t(got))) return write_failure(errno);
        done += uint64_t(got);
        if (done - hinted >= WRITEOUT) {
            if (int code = start_writeout(p, hinted, done)) return code;
            hinted = done;
        }
        if (progress) progress(done, total);
    }
}

// The copy complete, with the source's owner and permissions, on disk, and closed.
int finish_temp(pass_t& p) {
    int src = p.src;
    p.src = -1;
    if (fio::close(src) != 0 && errno != EINTR) return FC_READERR;
    if (fio::fchown(p.tmp, p.st.st_uid, p.st.st_gid) != 0) {
        if (errno != EPERM) return FC_WRITEERR;
        // Not the owner's to give away; the group may still be ours to keep.
        if (fio::fchown(p.tmp, uid_t(-1), p.st.st_gid) != 0 && errno != EPERM) return FC_WRITEERR;
    }
    if (fio::fchmod(p.tmp, p.st.st_mode & 07777) != 0) return FC_WRITEERR;
    if (fio::fsync(p.tmp) != 0) return no_room(errno) ? FC_NOSPACE : FC_SYNCERR;
    int tmp = p.tmp;
    p.tmp = -1;
    if (fio::close(tmp) != 0 && errno != EINTR) return no_room(errno) ? FC_NOSPACE : FC_SYNCERR;
    return FC_OK;
}

// After the two names were swapped: swaps them back, so that the path holds the old bytes
// again and the temporary name the copy, which the pass's end removes.
int swap_back(pass_t& p, int code) {
    if (fio::exchangeat(AT_FDCWD, p.in_dir(p.tmpname).c_str(), AT_FDCWD, p.file.c_str()) == 0) return code;
    return FC_UNSURE;   // the copy stays in place; the old bytes go with the temporary name
}

// Where names cannot be swapped, a plain rename over the source: as atomic, but not undone.
int rename_over(pass_t& p) {
    if (fio::renameat(p.dirfd, p.tmpname.c_str(), p.dirfd, p.base.c_str()) != 0) return FC_READONLY;
    p.tmpname.clear();
    if (fio::fsync(p.dirfd) != 0) return FC_UNSURE;
    return FC_OK;
}

// The one step that changes the path: the copy and the source swap names atomically, so
// the path always holds one whole file; the old one is removed only once that is on disk.
int commit(pass_t& p) {
    if (fio::exchangeat(p.dirfd, p.tmpname.c_str(), p.dirfd, p.base.c_str()) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return rename_over(p);
        return FC_READONLY;
    }
    if (fio::fsync(p.dirfd) != 0) return swap_back(p, FC_SYNCERR);
    const int dirfd = p.dirfd;
    p.dirfd = -1;
    if (fio::close(dirfd) != 0 && errno != EINTR) return swap_back(p, FC_SYNCERR);
    if (fio::unlinkat(AT_FDCWD, p.in_dir(p.tmpname).c_str()) != 0) return swap_back(p, FC_READONLY);
    p.tmpname.clear();
    return FC_OK;
}

}  // namespace

int fcrypt(const char* path, char* key, const fcrypt_progress& progress) {
    pass_t p;
    if (int code = inspect(path, p)) return code;
    if (int code = open_source(p)) return code;
    if (int code = create_temp(p)) return code;
    ks_stream_t ks;
    ks_begin(ks, key, uint64_t(p.st.st_size));
    if (int code = copy_ciphered(p, ks, progress)) return code;
    ks_finish(ks, key);
    if (int code = finish_temp(p)) return code;
    if (fio::interrupted()) return FC_INTERRUPTED;
    return commit(p);
}

char* randfile() {
    static char name[24];
    static uint16_t calls = 0;
    // The generator of the C standard's example: 0..32767 from a 16-bit seed.
    uint32_t seed = uint16_t((kit::timer() & 0xFFFFu) + calls);
    ++calls;
    size_t len = 0;
    name[0] = '\0';
    while (len < 12) {
        seed = seed * 1103515245u + 12345u;
        const unsigned number = (seed / 65536u) % 32768u;
        len += size_t(std::snprintf(name + len, sizeof name - len, "%u", number));
    }
    name[8] = '.';
    name[12] = '\0';
    return name;
}

const char* fcrypt_reason(int code) {
    switch (code) {
        case FC_OK: return "The file was ciphered";
        case FC_NOSOURCE: return "Not a regular file, or it cannot be opened - nothing was changed";
        case FC_NOTEMP: return "The temporary file cannot be created - nothing was changed";
        case FC_READONLY: return "The file is read-only or cannot be replaced - nothing was changed";
        case FC_READERR: return "The file could not be read - it was not changed";
        case FC_WRITEERR: return "The ciphered copy could not be written - the file was not changed";
        case FC_NOSPACE: return "Disk full - the file was not changed";
        case FC_SYNCERR: return "The ciphered copy could not be saved to disk - the file was not changed";
        case FC_LINKED: return "The file has other hard links - nothing was changed";
        case FC_INTERRUPTED: return "Interrupted - the file was not changed";
        case FC_UNSURE: return "The file was ciphered, but the change may not survive a crash";
        default: return "The file could not be ciphered";
    }
}
