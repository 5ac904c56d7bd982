// Setting and reading back what a pass should keep of a file, as root may on any file.
#include "tests/e2e/properties.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "cipher/fcrypt.h"

namespace e2e {

namespace {

std::string mode_of(const std::string& f) {
    struct stat st {};
    return stat(f.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "";
}
std::string owner_of(const std::string& f) {
    struct stat st {};
    return stat(f.c_str(), &st) == 0 ? std::to_string(st.st_uid) : "";
}
std::string group_of(const std::string& f) {
    struct stat st {};
    return stat(f.c_str(), &st) == 0 ? std::to_string(st.st_gid) : "";
}
std::string xattr_of(const std::string& f) {
    char buf[64] = {};
    const ssize_t n = getxattr(f.c_str(), "user.sealix.test", buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, size_t(n));
}
std::optional<unsigned> flags_of(const std::string& f) {
    const int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned flags = 0;
    const bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    if (!ok) return std::nullopt;
    return flags;
}
std::string flags_text(const std::string& f) {
    const std::optional<unsigned> flags = flags_of(f);
    if (!flags) return "";
    std::string s;
    if (*flags & FS_NOATIME_FL) s += "A";
    if (*flags & FS_NODUMP_FL) s += "d";
    if (*flags & FS_SYNC_FL) s += "S";
    return s;
}
// Flags a user may set with chattr (no atime, no dump, synchronous), each on its own, so that
// a file system that takes only some of them holds those.
int set_flags(const std::string& f) {
    const int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    for (unsigned flag : {FS_NODUMP_FL, FS_NOATIME_FL, FS_SYNC_FL}) {
        unsigned flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            err = errno;
            break;
        }
        flags |= flag;
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
    }
    close(fd);
    return flags_text(f).empty() ? (err ? err : EOPNOTSUPP) : 0;
}

int done(int r) { return r == 0 ? 0 : errno; }

}  // namespace

const property PROPERTIES[5] = {
    {"mode", [](const std::string& f) { return done(chmod(f.c_str(), 0640)); }, mode_of, FC_WRITEERR},
    {"owner", [](const std::string& f) { return done(chown(f.c_str(), 4321, -1)); }, owner_of, FC_OWNER},
    {"group", [](const std::string& f) { return done(chown(f.c_str(), -1, 8765)); }, group_of, FC_GROUP},
    {"xattr", [](const std::string& f) { return done(setxattr(f.c_str(), "user.sealix.test", "kept", 4, 0)); },
     xattr_of, FC_XATTR},
    {"flags", set_flags, flags_text, FC_FLAGS},
};

bool not_held_by(int err) {
    return err == EOPNOTSUPP || err == ENOTSUP || err == ENOTTY || err == EPERM || err == ENOSYS || err == EINVAL;
}


}  // namespace e2e
