// A depth-first walk by directory descriptors: each entry looked at where it is, links not
// followed, the device of the top directory kept, no directory walked twice in a run.
#include "app/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/seen.h"

namespace {

struct walk_t {
    bool all;
    dev_t dev;
    const walk_visit* v;
};

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The names in the directory open on fd, sorted; the descriptor is consumed.
bool names_in(int fd, std::vector<std::string>* names) {
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    errno = 0;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names->push_back(n);
    }
    const int err = errno;
    closedir(d);
    std::sort(names->begin(), names->end());
    errno = err;
    return err == 0;
}

const char* const WALKED = "already walked in this run";

void walk_dir(const walk_t& w, int fd, const std::string& path);

// A directory found in the tree: entered unless a bind mount or a loop of mounts brought the
// walk back to one it has been through.
void walk_sub(const walk_t& w, int dirfd, const std::string& name, const std::string& sub) {
    const int child = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (child < 0 || fstat(child, &st) != 0) {
        const int err = errno;
        if (child >= 0) close(child);
        w.v->unreadable(sub, err);
    } else if (!seen_enter_dir(child, st)) {
        close(child);
        w.v->skipped(sub, WALKED);
    } else {
        walk_dir(w, child, sub);
    }
}

void walk_dir(const walk_t& w, int fd, const std::string& path) {
    const int keep = dup(fd);   // fdopendir takes the descriptor; entries are looked at through this
    std::vector<std::string> names;
    if (keep < 0 || !names_in(fd, &names)) {
        const int err = errno;
        if (keep >= 0) close(keep);
        w.v->unreadable(path, err);
        return;
    }
    for (const std::string& name : names) {
        if (w.v->stop && w.v->stop()) break;
        const std::string sub = joined(path, name);
        struct stat st {};
        if (fstatat(keep, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;   // gone meanwhile
        if (name[0] == '.' && !w.all) {
            w.v->skipped(sub, "hidden");
        } else if (S_ISLNK(st.st_mode)) {
            w.v->skipped(sub, "symbolic link");
        } else if (S_ISREG(st.st_mode)) {
            w.v->file(sub, keep, name, st);
        } else if (!S_ISDIR(st.st_mode)) {
            w.v->skipped(sub, "not a regular file");
        } else if (st.st_dev != w.dev) {
            w.v->skipped(sub, "another file system");
        } else {
            walk_sub(w, keep, name, sub);
        }
    }
    close(keep);
}

}  // namespace

void walk_tree(const std::string& dir, bool all, const walk_visit& v) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int err = errno;
        if (fd >= 0) close(fd);
        v.unreadable(dir, err);
        return;
    }
    if (!seen_enter_dir(fd, st)) {
        close(fd);
        v.skipped(dir, WALKED);
        return;
    }
    walk_dir({all, st.st_dev, &v}, fd, dir);
}
