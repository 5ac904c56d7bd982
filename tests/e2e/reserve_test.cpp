// The room check against a real file system: on ext4 some free blocks are kept back from
// everyone (its own reserve), so the check that refuses a copy too large for the disk must
// count only the blocks a user, root included, can have.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cipher/fcrypt.h"
#include "tests/e2e/batch_run.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;
using e2e::batch_run;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A 32 MiB ext4 without a reserve for root, loop-mounted for one test.
struct Ext4Volume : scratch {
    std::string mnt;
    bool mounted = false;
    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0, "root, to mount a loop image");
        REQUIRE_OR_SKIP(have("mkfs.ext4"), "mkfs.ext4, to make an ext4 volume");
        const std::string img = path("ext4.img");
        mnt = path("mnt");
        ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
        ASSERT_EQ(std::system(("truncate -s 32M '" + img + "' && mkfs.ext4 -q -m 0 '" + img + "'").c_str()), 0);
        mounted = std::system(("mount -o loop '" + img + "' '" + mnt + "' 2>/dev/null").c_str()) == 0;
        REQUIRE_OR_SKIP(mounted, "a loop device, to mount an ext4 volume");
    }
    void TearDown() override {
        // Lazily, so that a process still inside cannot keep the volume and its loop device.
        if (mounted) [[maybe_unused]] int r = std::system(("umount -l '" + mnt + "'").c_str());
        scratch::TearDown();
    }
    struct statvfs room() {
        struct statvfs v {};
        sync();
        statvfs(mnt.c_str(), &v);
        return v;
    }
};

// The file fits in the free blocks but not in those anyone may use: the dry run says so, as
// the pass does, before a byte is written.
TEST_F(Ext4Volume, RoomKeptBackFromEveryoneIsNotCounted) {
    const std::string f = mnt + "/f", filler = mnt + "/filler", plain = pattern(1 << 20, 7);
    write_all(f, plain);
    struct statvfs v = room();
    const long long kept_back = (long long)(v.f_bfree - v.f_bavail) * (long long)v.f_frsize;
    ASSERT_GT(kept_back, 2 * 65536) << "no blocks kept back on this ext4";
    // Leave free a little more than the file, the reserve among it.
    const long long free_now = (long long)v.f_bfree * (long long)v.f_frsize;
    const long long leave = (long long)plain.size() + kept_back / 2;
    ASSERT_EQ(std::system(("fallocate -l " + std::to_string(free_now - leave) + " '" + filler + "'").c_str()), 0);
    v = room();
    ASSERT_GE(v.f_bfree * v.f_frsize, plain.size());
    ASSERT_LT(v.f_bavail * v.f_frsize, plain.size());

    batch_run dry({f}, path("dry-errors"), "-cn");
    EXPECT_EQ(dry.wait(), 1);
    EXPECT_EQ(dry.errors().rfind("sealix: " + f + ": " + fcrypt_reason(FC_NOSPACE), 0), 0u) << dry.errors();
    batch_run pass({f}, path("errors"));
    EXPECT_EQ(pass.wait(), 1);
    EXPECT_EQ(pass.errors().rfind("sealix: " + f + ": " + fcrypt_reason(FC_NOSPACE), 0), 0u) << pass.errors();
    EXPECT_TRUE(read_all(f) == plain);
    EXPECT_EQ(e2e::names_in(mnt), (std::vector<std::string>{"f", "filler", "lost+found"}));
}

}  // namespace
