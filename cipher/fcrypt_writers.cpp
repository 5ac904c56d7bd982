// Programs that hold a file open for writing or mapped writable, found through /proc, for
// where the pass can have no lease: it sees every program of its own user, and as root every
// program; another user's programs stay hidden from anyone else, and are told as such where
// the file's permissions let them write it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/fcrypt_internal.h"

namespace fcrypt_detail {

namespace {

bool is_pid(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// A look into a process that could not be made: not allowed, rather than the process gone.
bool hidden(int err) { return err == EACCES || err == EPERM; }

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

// What a look into one process found.
enum class look { NONE, FOUND, HIDDEN };

look writer_fd(const std::string& proc, const struct stat& file) {
    DIR* fds = opendir((proc + "/fd").c_str());
    if (!fds) return hidden(errno) ? look::HIDDEN : look::NONE;
    bool found = false;
    while (dirent* e = readdir(fds)) {
        struct stat st {};
        if (found || !is_pid(e->d_name)) continue;
        if (fstatat(dirfd(fds), e->d_name, &st, 0) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
        found = writable_fd(proc, e->d_name);
    }
    closedir(fds);
    return found ? look::FOUND : look::NONE;
}

// A line of maps: range, "rw-s" permissions, offset, major:minor, inode, path.
look shared_writable_map(const std::string& proc, const struct stat& file) {
    FILE* in = std::fopen((proc + "/maps").c_str(), "re");
    if (!in) return hidden(errno) ? look::HIDDEN : look::NONE;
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
    return found ? look::FOUND : look::NONE;
}

// ---------------------------------------------------------------- who may write the file

// The users and groups a process acts as or may take again (real, effective, saved, file
// system ones, and its supplementary groups), from its status, which anyone may read.
struct ids_t {
    std::vector<uid_t> uids;
    std::vector<gid_t> gids;
};

bool ids_of(const std::string& proc, ids_t* ids) {
    FILE* in = std::fopen((proc + "/status").c_str(), "re");
    if (!in) return false;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        const bool uid = std::strncmp(line, "Uid:", 4) == 0;
        if (!uid && std::strncmp(line, "Gid:", 4) != 0 && std::strncmp(line, "Groups:", 7) != 0) continue;
        std::istringstream fields(std::strchr(line, ':') + 1);
        for (unsigned long id; fields >> id;) uid ? ids->uids.push_back(uid_t(id)) : ids->gids.push_back(gid_t(id));
    }
    std::fclose(in);
    return !ids->uids.empty();
}

// The file's permission bits, or its access ACL where it has one (the kernel's form of
// system.posix_acl_access: a version, then tag, permissions and id of each entry).
struct acl_entry {
    uint16_t tag, perm;
    uint32_t id;
};

enum : uint16_t { USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, GROUP = 0x08, MASK = 0x10, OTHER = 0x20 };
constexpr uint16_t W = 2;

struct perms_t {
    uid_t owner;
    gid_t group;
    std::vector<acl_entry> acl;   // from the mode bits where the file has no ACL
};

perms_t perms_of(const struct stat& st, int fd) {
    perms_t p{st.st_uid, st.st_gid, {}};
    char buf[4 + 8 * 512];
    const ssize_t n = fgetxattr(fd, "system.posix_acl_access", buf, sizeof buf);
    if (n >= 4 && (n - 4) % 8 == 0) {
        for (ssize_t at = 4; at < n; at += 8) {
            acl_entry e{};
            std::memcpy(&e.tag, buf + at, 2);
            std::memcpy(&e.perm, buf + at + 2, 2);
            std::memcpy(&e.id, buf + at + 4, 4);
            p.acl.push_back(e);
        }
        return p;
    }
    const mode_t m = st.st_mode;
    p.acl = {{USER_OBJ, uint16_t((m >> 6) & 7), 0}, {GROUP_OBJ, uint16_t((m >> 3) & 7), 0}, {OTHER, uint16_t(m & 7), 0}};
    return p;
}

// The access check of POSIX ACLs, for writing: the owner's entry, a named user's, the groups'
// (any one that grants), the others'; named users and all groups limited by the mask.
bool may_write(const perms_t& f, uid_t uid, const std::vector<gid_t>& gids) {
    uint16_t mask = 7;
    for (const acl_entry& e : f.acl)
        if (e.tag == MASK) mask = e.perm;
    const auto entry = [&](uint16_t tag) -> const acl_entry* {
        for (const acl_entry& e : f.acl)
            if (e.tag == tag) return &e;
        return nullptr;
    };
    const auto in_groups = [&](gid_t g) { return std::find(gids.begin(), gids.end(), g) != gids.end(); };
    if (uid == f.owner) return entry(USER_OBJ) && (entry(USER_OBJ)->perm & W);
    for (const acl_entry& e : f.acl)
        if (e.tag == USER && e.id == uid) return e.perm & mask & W;
    bool in_a_group = false;
    for (const acl_entry& e : f.acl) {
        const bool member = (e.tag == GROUP_OBJ && in_groups(f.group)) || (e.tag == GROUP && in_groups(gid_t(e.id)));
        if (!member) continue;
        in_a_group = true;
        if (e.perm & mask & W) return true;
    }
    if (in_a_group) return false;
    return entry(OTHER) && (entry(OTHER)->perm & W);
}

// Whether the process, not looked into, is another user's, acting as a user or in a group
// that may write the file. One that acts only as this process's own user is one of its own
// that forbids being looked at (as the pass's own helpers, the sentry and the freer, do).
bool could_write(const std::string& proc, const perms_t& f) {
    ids_t ids;
    if (!ids_of(proc, &ids)) return false;   // gone meanwhile
    const uid_t self = geteuid();
    if (std::all_of(ids.uids.begin(), ids.uids.end(), [&](uid_t u) { return u == self; })) return false;
    for (uid_t uid : ids.uids)
        if (may_write(f, uid, ids.gids)) return true;
    return false;
}

// Whether /proc hides other users' processes altogether from this one (hidepid=invisible or
// ptraceable, and not in its gid=): then they cannot even be counted.
bool others_hidden() {
    if (geteuid() == 0) return false;
    FILE* in = std::fopen("/proc/self/mountinfo", "re");
    if (!in) return false;
    char line[4096];
    std::string options;   // of the last mount on /proc, the one that shows
    while (std::fgets(line, sizeof line, in)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point, word;
        if (!(fields >> id >> parent >> devno >> root >> point) || point != "/proc") continue;
        while (fields >> word && word != "-") {}
        std::string type, source;
        if (fields >> type >> source >> options && type != "proc") options.clear();
    }
    std::fclose(in);
    bool hidden = false;
    std::istringstream list(options);
    for (std::string opt; std::getline(list, opt, ',');) {
        if (opt == "hidepid=2" || opt == "hidepid=invisible" || opt == "hidepid=4" || opt == "hidepid=ptraceable")
            hidden = true;
        if (opt.rfind("gid=", 0) == 0) {
            const gid_t seer = gid_t(std::strtoul(opt.c_str() + 4, nullptr, 10));
            std::vector<gid_t> mine(size_t(std::max(getgroups(0, nullptr), 0)));
            mine.resize(size_t(std::max(getgroups(int(mine.size()), mine.data()), 0)));
            if (getegid() == seer || std::find(mine.begin(), mine.end(), seer) != mine.end()) return false;
        }
    }
    return hidden;
}

// Whether some user other than the owner, whoever it is, may write the file: a named user's
// entry, a group's or the others' that grants writing.
bool others_may_write(const perms_t& f) {
    uint16_t mask = 7;
    for (const acl_entry& e : f.acl)
        if (e.tag == MASK) mask = e.perm;
    for (const acl_entry& e : f.acl)
        if ((e.tag == OTHER && (e.perm & W)) || ((e.tag == USER || e.tag == GROUP_OBJ || e.tag == GROUP) && (e.perm & mask & W)))
            return true;
    return false;
}

}  // namespace

writers find_writers(const struct stat& file, int fd) {
    DIR* procs = opendir("/proc");
    if (!procs) return writers::NONE;
    bool found = false, unseen = false, perms_read = false;
    perms_t perms{};
    while (dirent* e = readdir(procs)) {
        if (found || !is_pid(e->d_name)) continue;
        const std::string proc = std::string("/proc/") + e->d_name;
        const look fds = writer_fd(proc, file);
        const look maps = fds == look::FOUND ? fds : shared_writable_map(proc, file);
        found = fds == look::FOUND || maps == look::FOUND;
        if (found || unseen || (fds != look::HIDDEN && maps != look::HIDDEN)) continue;
        if (!perms_read) perms = perms_of(file, fd);
        perms_read = true;
        unseen = could_write(proc, perms);
    }
    closedir(procs);
    if (!found && !unseen && others_hidden()) unseen = others_may_write(perms_read ? perms : perms_of(file, fd));
    return found ? writers::SEEN : unseen ? writers::UNSEEN : writers::NONE;
}

}  // namespace fcrypt_detail
