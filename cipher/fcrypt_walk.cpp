// The walk from a path to the directory that holds its file, one directory descriptor at a
// time: no step depends on the path's whole length, and later renames of any directory on
// the way change nothing for the pass.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"

namespace fcrypt_detail {

namespace {

constexpr int MAX_LINKS = 40;   // as the kernel's own lookup allows

constexpr int DIR_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Replaces *dir by the directory name in it; false with errno set.
bool enter(int* dir, const char* name) {
    const int next = fio::openat(*dir, name, DIR_FLAGS | O_NOFOLLOW);
    if (next < 0) return false;
    fio::drop(*dir);
    *dir = next;
    return true;
}

bool restart_at_root(int* dir) {
    const int root = fio::openat(AT_FDCWD, "/", DIR_FLAGS);
    if (root < 0) return false;
    fio::drop(*dir);
    *dir = root;
    return true;
}

// Walks todo from *dir; on success *dir holds the file's directory and *base its name.
bool walk_from(int* dir, std::string todo, std::string* base) {
    int links = 0;
    size_t at = 0;
    for (;;) {
        while (at < todo.size() && todo[at] == '/') ++at;
        if (at == todo.size()) {   // the path ends in a directory
            errno = EISDIR;
            return false;
        }
        const size_t end = std::min(todo.find('/', at), todo.size());
        const std::string name = todo.substr(at, end - at);
        const bool last = end == todo.size();
        at = end;
        if (name == "." || name == "..") {
            if (name == ".." && !enter(dir, "..")) return false;
            continue;
        }
        struct stat st {};
        if (fio::fstatat(*dir, name.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            if (++links > MAX_LINKS) {
                errno = ELOOP;
                return false;
            }
            if (!fio::readlinkat(*dir, name.c_str(), &target)) return false;
            if (target.empty()) {
                errno = ENOENT;
                return false;
            }
            todo = target + todo.substr(at);
            at = 0;
            if (todo[0] == '/' && !restart_at_root(dir)) return false;
            continue;
        }
        if (last) {
            *base = name;
            return true;
        }
        if (!enter(dir, name.c_str())) return false;
    }
}

}  // namespace

bool walk(const char* path, int* dirfd, std::string* base) {
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    int dir = fio::openat(AT_FDCWD, path[0] == '/' ? "/" : ".", DIR_FLAGS);
    if (dir < 0) return false;
    if (!walk_from(&dir, path, base)) {
        const int err = errno;
        fio::drop(dir);
        errno = err;
        return false;
    }
    *dirfd = dir;
    return true;
}

}  // namespace fcrypt_detail
