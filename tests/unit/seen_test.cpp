// The run's record of the files it ciphered and the directories it walked: the same file
// reached again is known, and a new file or directory that took a freed inode number is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/seen.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

struct Seen : scratch {
    void SetUp() override {
        scratch::SetUp();
        seen_reset();
    }
    // As batch mode takes a path: its links followed.
    file_id id_of(const std::string& name) {
        struct stat st {};
        EXPECT_EQ(stat(path(name).c_str(), &st), 0) << name;
        return seen_id_at(AT_FDCWD, path(name).c_str(), st);
    }
    ino_t ino_of(const std::string& name) {
        struct stat st {};
        return lstat(path(name).c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(Seen, TheSameFileByAnotherWayIsKnown) {
    write_all(path("a"), "plain");
    seen_add_file(id_of("a"));
    ASSERT_EQ(symlink("a", path("link").c_str()), 0);
    EXPECT_TRUE(seen_file(id_of("link")));   // a path's link is followed
    const int d = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    ASSERT_EQ(fstatat(d, "a", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(seen_file(seen_id_at(d, "a", st)));   // and a name in an open directory
    close(d);
    write_all(path("b"), "other");
    EXPECT_FALSE(seen_file(id_of("b")));
}

// ext4 and XFS give a freed inode number to the next file made; where this file system does
// not, the case cannot be made here.
TEST_F(Seen, AFileThatTookAFreedInodeNumberIsNew) {
    bool reused = false;
    for (int tries = 0; tries < 20 && !reused; ++tries) {
        write_all(path("a"), "ciphered");
        const ino_t ino = ino_of("a");
        seen_add_file(id_of("a"));
        ASSERT_EQ(unlink(path("a").c_str()), 0);
        write_all(path("b"), "never ciphered");
        reused = ino_of("b") == ino;
        if (reused) {
            EXPECT_FALSE(seen_file(id_of("b")));
        }
        ASSERT_EQ(unlink(path("b").c_str()), 0);
    }
    if (!reused) GTEST_SKIP() << "the file system of " << dir << " gives no freed inode number again";
}

TEST_F(Seen, ADirectoryThatTookAFreedInodeNumberIsWalked) {
    bool reused = false;
    for (int tries = 0; tries < 20 && !reused; ++tries) {
        ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
        const ino_t ino = ino_of("d");
        int fd = open(path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        ASSERT_TRUE(seen_enter_dir(fd, st));
        EXPECT_FALSE(seen_enter_dir(fd, st));   // the same one again
        close(fd);
        ASSERT_EQ(rmdir(path("d").c_str()), 0);
        ASSERT_EQ(mkdir(path("e").c_str(), 0755), 0);
        reused = ino_of("e") == ino;
        fd = open(path("e").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(fstat(fd, &st), 0);
        if (reused) {
            EXPECT_TRUE(seen_enter_dir(fd, st));
        }
        close(fd);
        ASSERT_EQ(rmdir(path("e").c_str()), 0);
    }
    if (!reused) GTEST_SKIP() << "the file system of " << dir << " gives no freed inode number again";
}

}  // namespace
