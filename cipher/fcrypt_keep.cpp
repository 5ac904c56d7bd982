// What the ciphered copy keeps of the file it replaces: owner, group, extended attributes
// (ACLs and security labels among them), inode flags and permissions. Whatever cannot be kept is known
// before anything is written, and the pass is refused; a file system that has no owners or
// modes (FAT) gives its own, and the pass goes on.
#include <linux/fs.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"

namespace fcrypt_detail {

namespace {

// File systems whose files all take an owner, group and mode from how they were mounted.
bool has_no_owners(int dirfd) {
    struct statfs fs {};
    if (fstatfs(dirfd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x4d44:       // FAT, VFAT
        case 0x2011BAB0:   // exFAT
        case 0x5346544e:   // NTFS
        case 0x7366746e:   // NTFS (ntfs3)
        case 0x9660:       // ISO 9660
            return true;
        default:
            return false;
    }
}

bool in_group(gid_t gid) {
    if (gid == getegid()) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Answers of a file system that keeps no owners or modes of its own. FUSE ones say ENOSYS or
// EOPNOTSUPP; the kernel's FAT says EPERM, which on any other file system is a real refusal
// that would leave the copy with other permissions than the file it replaces.
bool not_kept_here(const pass_t& p, int err) {
    return err == ENOSYS || err == EOPNOTSUPP || (err == EPERM && has_no_owners(p.dirfd));
}

bool read_xattrs(pass_t& p) {
    std::vector<std::string> names;
    if (!fio::xattr_names(p.src, &names)) return false;
    p.xattrs.clear();
    for (const std::string& name : names) {
        std::string value;
        if (!fio::xattr_get(p.src, name.c_str(), &value)) {
            if (errno == ENODATA) continue;   // removed since it was listed
            return false;
        }
        p.xattrs.emplace_back(name, std::move(value));
    }
    return true;
}

// The flags (chattr's letters) a file's owner sets that belong to the file, not to where it
// lies: s u c S d A j t m C x. Append-only and immutable files are not replaced at all.
constexpr int KEPT_FLAGS = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                           FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_DAX_FL;
// Given last: every write of the copy would wait for the disk.
constexpr int LATE_FLAGS = FS_SYNC_FL;

bool no_flags_here(int err) { return err == ENOTTY || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

bool read_flags(pass_t& p) {
    int flags = 0;
    if (fio::getflags(p.src, &flags) == 0) p.flags = flags & KEPT_FLAGS;
    else if (no_flags_here(errno)) p.flags = -1;
    else return false;
    return true;
}

bool source_has(const pass_t& p, const std::string& name) {
    return std::any_of(p.xattrs.begin(), p.xattrs.end(), [&](const auto& a) { return a.first == name; });
}

}  // namespace

int check_keepable(pass_t& p) {
    // Root may give a file to anyone; other users only keep what is theirs.
    if (geteuid() != 0 && !has_no_owners(p.dirfd)) {
        if (p.st.st_uid != geteuid()) return refused(FC_OWNER);
        if (!in_group(p.st.st_gid)) return refused(FC_GROUP);
    }
    if (!read_flags(p)) return failed(FC_FLAGS);
    return read_xattrs(p) ? FC_OK : failed(FC_XATTR);
}

int keep_flags(pass_t& p, bool early) {
    // The early call gave the copy all the others; no one else can reach an unnamed copy since.
    if (!early && p.unnamed && ((p.flags > 0 ? p.flags : 0) & LATE_FLAGS) == 0) return FC_OK;
    int now = 0;
    if (fio::getflags(p.tmp, &now) != 0) {
        if (!no_flags_here(errno)) return failed(FC_FLAGS);
        return p.flags > 0 ? refused(FC_FLAGS) : FC_OK;   // the source has some, the copy cannot
    }
    // Exactly the source's: none lost, none taken from the directory the copy was made in. One
    // taken from there that this user may not clear (+j) is no loss: the pass goes on.
    const int kept = (p.flags > 0 ? p.flags : 0) & (early ? ~LATE_FLAGS : ~0);
    const int want = (now & ~KEPT_FLAGS) | kept;
    if (want != now && fio::setflags(p.tmp, want) != 0 && (now & kept) != kept) return failed(FC_FLAGS);
    return FC_OK;
}

int keep_owner(pass_t& p) {
    if (fio::fchown(p.tmp, p.st.st_uid, p.st.st_gid) == 0) return FC_OK;
    // The check before has made sure this user may give the copy that owner and group; a
    // refusal all the same comes from a file system that decides them itself.
    return not_kept_here(p, errno) ? FC_OK : failed(FC_WRITEERR);
}

int keep_attributes(pass_t& p) {
    for (const auto& [name, value] : p.xattrs) {
        std::string now;
        if (fio::xattr_get(p.tmp, name.c_str(), &now) && now == value) continue;   // a label given already
        if (fio::xattr_set(p.tmp, name.c_str(), value) != 0) return failed(FC_XATTR);
    }
    // A default ACL of the directory gave the copy an access ACL the source does not have.
    static const char* const INHERITED = "system.posix_acl_access";
    if (!source_has(p, INHERITED) && fio::xattr_remove(p.tmp, INHERITED) != 0 && errno != ENODATA &&
        errno != ENOTSUP)
        return failed(FC_XATTR);
    if (fio::fchmod(p.tmp, p.st.st_mode & 07777) != 0 && !not_kept_here(p, errno)) return failed(FC_WRITEERR);
    return FC_OK;
}

}  // namespace fcrypt_detail
