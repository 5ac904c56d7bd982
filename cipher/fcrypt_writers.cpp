// Programs that hold a file open for writing or mapped writable, found through /proc, for
// where the pass can have no lease: it sees every program of its own user, and as root every
// program; another user's programs stay hidden from anyone else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cipher/fcrypt_internal.h"

namespace fcrypt_detail {

namespace {

bool is_pid(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// The access mode of a descriptor, from the octal "flags:" line of its fdinfo.
bool writable_fd(const std::string& proc, const char* fd) {
    FILE* in = std::fopen((proc + "/fdinfo/" + fd).c_str(), "re");
    if (!in) return false;
    char line[256];
    bool writable = false;
    while (std::fgets(line, sizeof line, in))
        if (std::strncmp(line, "flags:", 6) == 0) writable = (std::strtoul(line + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
    std::fclose(in);
    return writable;
}

bool has_writer_fd(const std::string& proc, const struct stat& file) {
    DIR* fds = opendir((proc + "/fd").c_str());
    if (!fds) return false;
    bool found = false;
    while (dirent* e = readdir(fds)) {
        struct stat st {};
        if (found || !is_pid(e->d_name)) continue;
        if (fstatat(dirfd(fds), e->d_name, &st, 0) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
        found = writable_fd(proc, e->d_name);
    }
    closedir(fds);
    return found;
}

// A line of maps: range, "rw-s" permissions, offset, major:minor, inode, path.
bool has_shared_writable_map(const std::string& proc, const struct stat& file) {
    FILE* in = std::fopen((proc + "/maps").c_str(), "re");
    if (!in) return false;
    char line[4096 + 128];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, in)) {
        char perms[8] = {};
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*s %7s %*s %x:%x %llu", perms, &major, &minor, &inode) != 4) continue;
        found = perms[1] == 'w' && perms[3] == 's' && inode == file.st_ino &&
                makedev(major, minor) == file.st_dev;
    }
    std::fclose(in);
    return found;
}

}  // namespace

bool open_for_writing(const struct stat& file) {
    DIR* procs = opendir("/proc");
    if (!procs) return false;
    bool found = false;
    while (dirent* e = readdir(procs)) {
        if (found || !is_pid(e->d_name)) continue;
        const std::string proc = std::string("/proc/") + e->d_name;
        found = has_writer_fd(proc, file) || has_shared_writable_map(proc, file);
    }
    closedir(procs);
    return found;
}

}  // namespace fcrypt_detail
