// Another program rewriting the file in place while it is ciphered, where nothing else can
// show it: the pass has no lease (root without CAP_LEASE, on another user's file), and the
// file lies on an ext4 volume of whole-second times (128-byte inodes, as old mke2fs made
// them), loop-mounted, so that within one second its size and times read as they were. Only
// the pass's watch of the source sees the writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "cipher/fcrypt.h"
#include "tests/e2e/batch_run.h"
#include "tests/e2e/harness.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

constexpr uid_t OTHER = 54321;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }


int status_of(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

struct SecondsVolume : scratch {
    std::string mnt;
    bool mounted = false;

    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0 && e2e::bytes_written(getpid()) >= 0,
                        "root and /proc/PID/io, to mount a volume, run without CAP_LEASE and act while a pass is under way");
        REQUIRE_OR_SKIP(have("mkfs.ext4"), "mkfs.ext4, to make an ext4 volume");
        const std::string img = path("ext4.img");
        mnt = path("mnt");
        ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
        ASSERT_EQ(std::system(("truncate -s 64M '" + img + "' && mkfs.ext4 -q -I 128 '" + img + "' >/dev/null 2>&1").c_str()), 0);
        mounted = std::system(("mount -o loop '" + img + "' '" + mnt + "' 2>/dev/null").c_str()) == 0;
        REQUIRE_OR_SKIP(mounted, "a loop device, to mount an ext4 volume");
    }
    void TearDown() override {
        if (mounted) [[maybe_unused]] int r = std::system(("umount '" + mnt + "'").c_str());
        scratch::TearDown();
    }
};

bool same_times(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Written, ciphered in part and rewritten within one second, the file's times and size read
// the same before and after the other program's write; the pass must still give up and leave
// the other program's version. A try that straddles a second shows the write in the change
// time and is made again, as is one in which the pass ended before it was caught.
TEST_F(SecondsVolume, InPlaceRewriteThatLeavesTheTimesAsTheyWereIsSeen) {
    const std::string f = mnt + "/data.bin", plain = pattern(24 << 20, 8), theirs = "their record";
    bool unseen_by_stat = false;
    for (int k = 0; k < 5 && !unseen_by_stat; ++k) {
        SCOPED_TRACE("try " + std::to_string(k + 1));
        // Just past the start of a second, so that all of it fits in that second.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::this_thread::sleep_for(std::chrono::seconds(1) - (now % std::chrono::seconds(1)) + std::chrono::milliseconds(5));
        write_all(f, plain);
        ASSERT_EQ(chown(f.c_str(), OTHER, OTHER), 0);
        struct stat before {};
        ASSERT_EQ(stat(f.c_str(), &before), 0);
        const pid_t pid = e2e::crypt_unleased(f, dir);
        const long end = e2e::now_us() + 20000000L;
        while (e2e::bytes_written(pid) < (1 << 20) && e2e::now_us() < end) usleep(100);
        kill(pid, SIGSTOP);
        struct stat held {};
        const bool caught = stat(f.c_str(), &held) == 0 && held.st_ino == before.st_ino && e2e::bytes_written(pid) >= (1 << 20);
        if (caught) {
            const int fd = open(f.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), ssize_t(theirs.size()));
            close(fd);
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
            struct stat after {};
            ASSERT_EQ(stat(f.c_str(), &after), 0);
            unseen_by_stat = same_times(before, after);
        }
        kill(pid, SIGCONT);
        const int status = status_of(pid);
        const std::string errors = read_all(path("errors"));
        if (!caught) {   // the pass ended first on a busy machine
            EXPECT_EQ(status, 0) << errors;
            continue;
        }
        EXPECT_EQ(status, 1) << errors;
        EXPECT_EQ(errors.rfind("sealix: " + f + ": " + fcrypt_reason(FC_CHANGED), 0), 0u) << errors;
        EXPECT_TRUE(e2e::slurp(f) == theirs + plain.substr(theirs.size())) << "the other program's version was lost";
    }
    EXPECT_TRUE(unseen_by_stat) << "no try fitted in a second: the write showed in the change time";
}

}  // namespace
