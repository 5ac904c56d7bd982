// What the ciphered copy keeps of the file it replaces, and what the pass refuses before it
// writes anything: another user's file, a group not held, extended attributes and ACLs, the
// file size limit, paths deeper than PATH_MAX, files and directories that may not be read.
// Each case runs the pass in a child, as a throw-away user where it needs one.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "cipher/fcrypt.h"
#include "tests/support/require.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

// Nobody on a test machine; the second gid is a group that user is not in.
constexpr uid_t OTHER = 54321;
constexpr gid_t OTHER_GROUP = 54321, FOREIGN_GROUP = 54322;

using attrs = std::map<std::string, std::string>;

attrs xattrs_of(const std::string& path) {
    attrs out;
    char names[4096];
    const ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t v = lgetxattr(path.c_str(), names + at, value, sizeof value);
        if (v >= 0) out[names + at] = std::string(value, size_t(v));
    }
    return out;
}

// A path under base more than twice PATH_MAX long, made a directory at a time.
std::string deep_dirs(const std::string& base) {
    const std::string name(200, 'd');
    std::string rel;
    int dir = open(base.c_str(), O_PATH | O_DIRECTORY);
    while (rel.size() < 2 * PATH_MAX) {
        mkdirat(dir, name.c_str(), 0755);
        const int next = openat(dir, name.c_str(), O_PATH | O_DIRECTORY);
        close(dir);
        dir = next;
        rel += name + "/";
    }
    close(dir);
    return rel;
}

// The file at the end of a relative path of any length, opened a directory at a time.
int open_deep(const std::string& base, const std::string& rel, int flags) {
    int dir = open(base.c_str(), O_PATH | O_DIRECTORY);
    size_t at = 0;
    for (size_t slash; (slash = rel.find('/', at)) != std::string::npos; at = slash + 1) {
        const int next = openat(dir, rel.substr(at, slash - at).c_str(), O_PATH | O_DIRECTORY);
        close(dir);
        dir = next;
    }
    const int fd = openat(dir, rel.substr(at).c_str(), flags, 0644);
    close(dir);
    return fd;
}

std::string read_deep(const std::string& base, const std::string& rel) {
    const int fd = open_deep(base, rel, O_RDONLY);
    std::string out;
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    if (fd >= 0) close(fd);
    return out;
}

void write_deep(const std::string& base, const std::string& rel, const std::string& bytes) {
    const int fd = open_deep(base, rel, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

struct CipherKeep : scratch {
    const std::string plain = pattern(70000, 21);

    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0, "root, to act as a throw-away user");
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    }

    // The pass over path in a child, as user `as` (0: stay root), under a file size limit
    // when one is given. Its code, or -1 when the child did not end normally.
    int pass_as(uid_t as, const std::string& path, rlim_t fsize = RLIM_INFINITY) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (as != 0 && (setgroups(0, nullptr) != 0 || setgid(OTHER_GROUP) != 0 || setuid(as) != 0)) _exit(250);
            const struct rlimit lim = {fsize, fsize};
            if (fsize != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(251);
            // The check alone gives the code the pass gives, or the pass a failure of its own.
            const int checked = fcrypt_check(path.c_str());
            keybuf kb("key");
            const int code = fcrypt(path.c_str(), kb.b);
            _exit(checked == code || checked == FC_OK ? code : 252);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

struct keep_case {
    const char* what;
    uid_t as;                                            // who ciphers
    std::function<std::string(CipherKeep&)> make;        // the file, its path returned
    int code;
    rlim_t fsize = RLIM_INFINITY;
};

std::string own(CipherKeep& t, const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    const std::string f = t.path(name);
    write_all(f, t.plain, mode);
    EXPECT_EQ(chown(f.c_str(), uid, gid), 0);
    EXPECT_EQ(chmod(f.c_str(), mode), 0);
    return f;
}

// A file in a directory given a flag (chattr) once the file is in it.
std::string in_flagged_dir(CipherKeep& t, const std::string& name, const std::string& flag) {
    mkdir(t.path(name).c_str(), 0755);
    const std::string f = own(t, name + "/inside", 0, 0, 0644);
    EXPECT_EQ(std::system(("chattr " + flag + " '" + t.path(name) + "'").c_str()), 0);
    return f;
}

const keep_case CASES[] = {
    {"another user's file, writable by everyone", OTHER,
     [](CipherKeep& t) { return own(t, "theirs", 0, 0, 0666); }, FC_OWNER},
    {"own file of a group not held", OTHER,
     [](CipherKeep& t) { return own(t, "foreign", OTHER, FOREIGN_GROUP, 0664); }, FC_GROUP},
    {"own file of the own group", OTHER,
     [](CipherKeep& t) { return own(t, "mine", OTHER, OTHER_GROUP, 0640); }, FC_OK},
    {"a file only its owner may write, not read", OTHER,
     [](CipherKeep& t) { return own(t, "writeonly", OTHER, OTHER_GROUP, 0200); }, FC_ACCESS},
    {"a directory on the way may not be searched", OTHER,
     [](CipherKeep& t) {
         mkdir(t.path("closed").c_str(), 0700);
         return own(t, "closed/inside", OTHER, OTHER_GROUP, 0666);
     },
     FC_ACCESS},
    {"extended attributes and an ACL", 0,
     [](CipherKeep& t) {
         const std::string f = own(t, "tagged", 0, 0, 0640);
         EXPECT_EQ(setxattr(f.c_str(), "user.origin", "scanner 7", 9, 0), 0);
         EXPECT_EQ(setxattr(f.c_str(), "user.empty", "", 0, 0), 0);
         EXPECT_EQ(std::system(("setfacl -m u:54321:rw,g:54322:r '" + f + "'").c_str()), 0);
         return f;
     },
     FC_OK},
    {"a directory's default ACL not taken by the copy", 0,
     [](CipherKeep& t) {
         mkdir(t.path("inherits").c_str(), 0755);
         const std::string f = own(t, "inherits/plain", 0, 0, 0640);
         EXPECT_EQ(std::system(("setfacl -d -m u:54321:rwx '" + t.path("inherits") + "'").c_str()), 0);
         return f;
     },
     FC_OK},
    {"a file larger than the file size limit", 0,
     [](CipherKeep& t) { return own(t, "large", 0, 0, 0644); }, FC_FSIZE, 4096},
    {"a file just within the file size limit", 0,
     [](CipherKeep& t) { return own(t, "fits", 0, 0, 0644); }, FC_OK, 70000},
    {"a path more than twice PATH_MAX long", 0,
     [](CipherKeep& t) {
         const std::string rel = deep_dirs(t.dir) + "deep";
         const int dir = open(t.dir.c_str(), O_PATH | O_DIRECTORY);
         EXPECT_EQ(fchdir(dir), 0);
         close(dir);
         const int fd = open(rel.c_str(), O_WRONLY | O_CREAT, 0644);   // fails: too long at once
         EXPECT_EQ(fd, -1);
         return rel;
     },
     FC_OK},
    {"a name longer than the file system allows", 0,
     [](CipherKeep& t) { return t.path(std::string(300, 'n')); }, FC_NAMELONG},
    {"a directory that may be written and searched, not read", OTHER,
     [](CipherKeep& t) {
         mkdir(t.path("unlisted").c_str(), 0700);
         EXPECT_EQ(chown(t.path("unlisted").c_str(), OTHER, OTHER_GROUP), 0);
         const std::string f = own(t, "unlisted/mine", OTHER, OTHER_GROUP, 0640);
         EXPECT_EQ(chmod(t.path("unlisted").c_str(), 0300), 0);
         return f;
     },
     FC_OK},
    {"an append-only directory", 0,
     [](CipherKeep& t) { return in_flagged_dir(t, "appendonly", "+a"); }, FC_READONLY},
    {"an immutable directory", 0,
     [](CipherKeep& t) { return in_flagged_dir(t, "immutable", "+i"); }, FC_READONLY},
    {"an append-only file", 0,
     [](CipherKeep& t) {
         const std::string f = own(t, "appended", 0, 0, 0644);
         EXPECT_EQ(std::system(("chattr +a '" + f + "'").c_str()), 0);
         return f;
     },
     FC_READONLY},
};

TEST_F(CipherKeep, RefusedBeforeWritingOrKeptWhole) {
    const int cwd = open(".", O_PATH | O_DIRECTORY);
    for (const keep_case& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::string f = c.make(*this);
        const bool deep = f[0] != '/';
        if (deep) {   // made through directory descriptors: too long for open(2)
            write_deep(dir, f, plain);
        }
        struct stat before {};
        const bool there = deep || lstat(f.c_str(), &before) == 0;
        const attrs had = xattrs_of(f);
        const int code = pass_as(c.as, f, c.fsize);
        EXPECT_EQ(code, c.code) << fcrypt_reason(code);
        const std::string now = deep ? read_deep(dir, f) : read_all(f);
        if (there) {
            EXPECT_TRUE(now == (code == FC_OK ? model_cipher(plain, "key") : plain));
        }
        if (there && !deep) {
            struct stat after {};
            lstat(f.c_str(), &after);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(xattrs_of(f), had);
            const size_t slash = f.rfind('/');
            EXPECT_TRUE(temps_in(f.substr(0, slash)).empty());
        }
        EXPECT_EQ(fchdir(cwd), 0);
    }
    close(cwd);
    [[maybe_unused]] int r = std::system(("chattr -R -a -i '" + dir + "' 2>/dev/null").c_str());
}

// ---------------------------------------------------------------- inode flags

int flags_of(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) close(fd);
    return flags;
}

struct flags_case {
    const char* what;
    const char* file_flags;   // chattr's letters for the file
    const char* dir_flags;    // and for its directory, which a new file may take some from
};

const flags_case FLAGS[] = {
    {"synchronous, no dump, no access time", "+S +d +A", ""},
    {"no access time alone", "+A", ""},
    {"none, in a directory whose flags a new file takes", "", "+S +d +A"},
    {"some, in a directory with others", "+d", "+S +A"},
};

// The flags a user may set with chattr are the copy's too, neither lost nor taken from the
// directory it is made in.
TEST_F(CipherKeep, InodeFlagsKept) {
    for (const flags_case& c : FLAGS) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path("flags"));
        ASSERT_EQ(mkdir(path("flags").c_str(), 0755), 0);
        const std::string f = own(*this, "flags/f", 0, 0, 0644);
        for (const auto& [flags, where] : {std::pair{c.file_flags, f}, std::pair{c.dir_flags, path("flags")}}) {
            if (!*flags) continue;
            ASSERT_EQ(std::system(("chattr " + std::string(flags) + " '" + where + "'").c_str()), 0);
        }
        const int had = flags_of(f);
        ASSERT_GE(had, 0) << "the file system keeps no flags";
        EXPECT_EQ(pass_as(0, f), FC_OK);
        EXPECT_EQ(flags_of(f), had);
        EXPECT_TRUE(read_all(f) == model_cipher(plain, "key"));
    }
}

}  // namespace
