// The files and directories of one batch run, each kept by what tells it from every other
// file for as long as it lives.
#include "app/seen.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <set>
#include <tuple>

namespace {

auto key(const file_id& id) {
    return std::tie(id.dev, id.ino, id.has_generation, id.generation, id.has_birth, id.birth_sec, id.birth_nsec);
}

struct by_identity {
    bool operator()(const file_id& a, const file_id& b) const { return key(a) < key(b); }
};

struct seen_t {
    std::set<file_id, by_identity> files, dirs;
};
seen_t seen;

// The birth time of name in dirfd ("" with AT_EMPTY_PATH: of dirfd itself), where it is told.
void add_birth(int dirfd, const char* name, int flags, file_id* id) {
    struct statx sx {};
    if (statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0) return;
    if (!(sx.stx_mask & STATX_BTIME) || sx.stx_ino != id->ino) return;
    id->has_birth = true;
    id->birth_sec = sx.stx_btime.tv_sec;
    id->birth_nsec = sx.stx_btime.tv_nsec;
}

file_id from_stat(const struct stat& st) {
    file_id id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

file_id of_open(int fd, const struct stat& st) {
    file_id id = from_stat(st);
    int generation = 0;
    if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
        id.has_generation = true;
        id.generation = uint32_t(generation);
    }
    add_birth(fd, "", AT_EMPTY_PATH, &id);
    return id;
}

}  // namespace

file_id seen_id_at(int dirfd, const char* name, const struct stat& st) {
    const int follow = dirfd == AT_FDCWD ? 0 : O_NOFOLLOW;
    // Not a FIFO or a device, whose opening may block or act; nor waiting on another's lease.
    const int fd = S_ISREG(st.st_mode) ? openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow) : -1;
    struct stat now {};
    if (fd >= 0 && fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        const file_id id = of_open(fd, now);
        close(fd);
        return id;
    }
    if (fd >= 0) close(fd);
    // One that may not be read keeps what statx tells of it.
    file_id id = from_stat(st);
    add_birth(dirfd, name, dirfd == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW, &id);
    return id;
}

file_id seen_id_of(int fd, const struct stat& st) { return of_open(fd, st); }

void seen_reset() { seen = seen_t{}; }

bool seen_file(const file_id& id) { return seen.files.count(id) != 0; }

void seen_add_file(const file_id& id) { seen.files.insert(id); }

bool seen_enter_dir(int fd, const struct stat& st) { return seen.dirs.insert(of_open(fd, st)).second; }
