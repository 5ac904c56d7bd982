// The file's replacement against the world outside: another program changing the file or
// renaming its directory while it is ciphered, kill -9 at random moments of a pass, and a
// FAT volume through FUSE, full or not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher/fcrypt.h"
#include "tests/e2e/batch_run.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/volumes.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;
using e2e::batch_run;
using e2e::slurp;
namespace fs = std::filesystem;
using e2e::batch_run;
using e2e::now_us;
using e2e::slurp;

constexpr size_t BIG = size_t{64} << 20;
constexpr long long MID_PASS = 4 << 20;   // copy bytes written before the other program acts

// A large file's bytes and their ciphered form under "pw", made once.
struct big_t {
    std::string plain, ciphered;
};

const big_t& big() {
    static const big_t b = [] {
        big_t r{pattern(BIG, 77), {}};
        r.ciphered = model_cipher(r.plain, "pw");   // the tests' model, not the program's keystream
        return r;
    }();
    return b;
}

// A pass under way is seen by its write count in /proc/PID/io, which only root may read of
// a program that keeps itself from being traced.
struct Meanwhile : scratch {
    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0 && e2e::bytes_written(getpid()) >= 0,
                        "root and /proc/PID/io, to act while a pass is under way");
    }
};

// ---------------------------------------------------------------- another program meanwhile

struct meanwhile_case {
    const char* what;
    std::function<void(const std::string& dir)> act;   // on dir/sub/f while it is ciphered
    int code;                                          // the pass's: a refusal, or FC_OK
    std::function<std::string()> expect;               // what f holds afterwards
    std::vector<std::string> left;                     // the names in dir/sub (dir/moved) afterwards
};

const std::string NEW_VERSION = "the editor's new version\n";
const std::string RECORD = "one more record\n";

const meanwhile_case MEANWHILE[] = {
    {"an editor saves a new version over the file",
     [](const std::string& d) {
         write_all(d + "/sub/f.new", NEW_VERSION);
         rename((d + "/sub/f.new").c_str(), (d + "/sub/f").c_str());
     },
     FC_CHANGED, [] { return NEW_VERSION; }, {"f"}},
    {"a process appends a record",
     [](const std::string& d) {
         const int fd = open((d + "/sub/f").c_str(), O_WRONLY | O_APPEND);
         [[maybe_unused]] ssize_t w = write(fd, RECORD.data(), RECORD.size());
         close(fd);
     },
     FC_WRITERS, [] { return big().plain + RECORD; }, {"f"}},
    {"the file is truncated",
     [](const std::string& d) { [[maybe_unused]] int r = truncate((d + "/sub/f").c_str(), 1000); },
     FC_WRITERS, [] { return big().plain.substr(0, 1000); }, {"f"}},
    {"a hard link is made", [](const std::string& d) { EXPECT_EQ(link((d + "/sub/f").c_str(), (d + "/sub/g").c_str()), 0); },
     FC_CHANGED, [] { return big().plain; }, {"f", "g"}},
    {"the file is renamed away and back",
     [](const std::string& d) {
         EXPECT_EQ(rename((d + "/sub/f").c_str(), (d + "/sub/f.away").c_str()), 0);
         EXPECT_EQ(rename((d + "/sub/f.away").c_str(), (d + "/sub/f").c_str()), 0);
     },
     FC_CHANGED, [] { return big().plain; }, {"f"}},
    {"the directory is renamed",
     [](const std::string& d) { rename((d + "/sub").c_str(), (d + "/moved").c_str()); },
     FC_OK, [] { return big().ciphered; }, {"f"}},
};

TEST_F(Meanwhile, AnotherProgramChangingTheFileWinsWhole) {
    for (const meanwhile_case& c : MEANWHILE) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("sub"));
        fs::remove_all(path("moved"));
        ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
        write_all(path("sub/f"), big().plain);
        batch_run run({path("sub/f")}, path("errors"));
        ASSERT_TRUE(run.stop_at(MID_PASS));   // held in mid-pass however busy the machine is
        // An open for writing (or a truncation) waits until the pass lets go of the file.
        std::atomic<bool> acted{false};
        std::thread other([&] {
            c.act(dir);
            acted = true;
        });
        // Done, or waiting on the pass's lease (an open for writing, a truncation).
        for (const long end = now_us() + 60000000L; !acted && !e2e::lease_breaking(path("sub/f")) && now_us() < end;)
            usleep(1000);
        kill(run.pid, SIGCONT);
        const int status = run.wait();
        other.join();
        const std::string where = fs::exists(path("moved")) ? path("moved") : path("sub");
        EXPECT_TRUE(slurp(where + "/f") == c.expect());
        EXPECT_EQ(e2e::names_in(where), c.left);
        if (c.code != FC_OK) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(run.errors().rfind("sealix: " + path("sub/f") + ": " + fcrypt_reason(c.code), 0), 0u) << run.errors();
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(run.errors(), "");
        }
    }
}

// A recursive run ciphers the files its walk found: a directory of the tree swapped for a
// link to another place while a file in it is ciphered sends no later pass to that place.
TEST_F(Meanwhile, RecursionStaysInTheTreeItWalks) {
    for (const char* d : {"top", "top/sub", "outside"}) ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
    const std::string plain = "the next file in the tree\n", other = "a file outside the tree\n";
    write_all(path("top/sub/a"), big().plain);
    write_all(path("top/sub/b"), plain);
    write_all(path("outside/b"), other);
    batch_run run({path("top")}, path("errors"), "--recursive");
    ASSERT_TRUE(run.stop_at(MID_PASS));
    ASSERT_EQ(rename(path("top/sub").c_str(), path("top/real").c_str()), 0);
    ASSERT_EQ(symlink(path("outside").c_str(), path("top/sub").c_str()), 0);
    kill(run.pid, SIGCONT);
    EXPECT_EQ(run.wait(), 0) << run.errors();
    EXPECT_EQ(read_all(path("outside/b")), other);
    EXPECT_TRUE(slurp(path("top/real/a")) == big().ciphered);
    EXPECT_EQ(read_all(path("top/real/b")), model_cipher(plain, "pw"));
}

// The full-screen program: the error window tells it, and the new version stays. A pass
// that was over before it could be stopped (its whole copy written) is tried again.
TEST_F(Meanwhile, AnEditorSavingMeanwhileIsToldOnTheScreen) {
    const std::string reason = fcrypt_reason(FC_CHANGED);
    bool held = false;
    for (int tries = 0; tries < 5 && !held; ++tries) {
        write_all(path("big.bin"), big().plain);
        e2e::options o;
        o.cwd = dir;
        e2e::term t({e2e::binary()}, o);
        ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
        t.settle();
        t.send("b");
        t.key_enter();
        ASSERT_TRUE(t.wait_text(10, "[Password]"));
        t.settle();
        t.send("pw");
        t.key_enter();
        // Looked at far more often than wait_for's own pace: a pass takes a few tens of
        // milliseconds; the screen's output is read on each look, so that it never blocks.
        bool under_way = false;
        for (const long end = e2e::now_ms() + 60000; !under_way && e2e::now_ms() < end; usleep(100))
            under_way = t.wait_for([&] { return e2e::bytes_written(t.pid()) >= MID_PASS; }, 0);
        ASSERT_TRUE(under_way);
        kill(t.pid(), SIGSTOP);
        // What it wrote counts its screens too: short of the file's size, the copy is not whole.
        held = e2e::bytes_written(t.pid()) < (long long)BIG;
        if (held) {
            write_all(path("new"), NEW_VERSION);
            ASSERT_EQ(rename(path("new").c_str(), path("big.bin").c_str()), 0);
        }
        kill(t.pid(), SIGCONT);
        if (!held) continue;
        ASSERT_TRUE(t.wait_for(
            [&] {
                for (int r = 0; r < 25; ++r)
                    if (t.row_text(r).find(reason) != std::string::npos) return true;
                return false;
            },
            60000)) << [&] { std::string all; for (int r = 0; r < 25; ++r) all += t.row_text(r) + "\n"; return all; }();
        t.key_enter();
        EXPECT_EQ(t.wait_exit(10000), 1);
    }
    ASSERT_TRUE(held) << "no pass could be held in its middle";
    EXPECT_EQ(slurp(path("big.bin")), NEW_VERSION);
    EXPECT_EQ(e2e::names_in(dir), std::vector<std::string>{"big.bin"});
}

// ---------------------------------------------------------------- kill -9

// At any moment the path holds the whole old or the whole new content, and nothing else is
// left beside it once the killed program's sentry has cleared up; never a plain copy under
// another name.
TEST_F(Meanwhile, KillAtRandomMomentsLeavesOneWholeFile) {
    e2e::adopt_orphans();
    const std::string f = path("f");
    write_all(f, big().plain);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int killed = 0, left = 0;
    for (int k = 0; k < 20; ++k) {
        // Seventeen moments spread over the writing of the copy, three after it (the flush,
        // the naming and the rename), each at random within its stretch.
        const double share = k < 17 ? (k + std::uniform_real_distribution<>(0, 1)(rng)) / 17 : 1.0;
        const long after_us = k < 17 ? 0 : long(rng() % 30000);
        SCOPED_TRACE("killed at " + std::to_string(share) + " of the copy, " + std::to_string(after_us) + " us after");
        batch_run run({f}, "/dev/null");
        if (run.wrote((long long)(share * double(BIG)))) {
            std::this_thread::sleep_for(std::chrono::microseconds(after_us));
            kill(run.pid, SIGKILL);
        }
        killed += run.wait() == 128 + SIGKILL;
        e2e::wait_sentries();
        const std::string now = slurp(f);
        ASSERT_TRUE(now == big().plain || now == big().ciphered);
        for (const std::string& name : e2e::names_in(dir)) {
            if (name == "f") continue;
            const std::string other = slurp(path(name));
            ASSERT_FALSE(other == now) << name << " is a copy of what the path holds";
            ASSERT_TRUE(other == big().plain || other == big().ciphered) << name << " is not a whole file";
            unlink(path(name).c_str());
            ++left;
        }
    }
    EXPECT_GE(killed, 15);   // the kills came in mid-pass, not after it
    EXPECT_EQ(left, 0);      // what a kill left, its sentry cleared up
}

// ---------------------------------------------------------------- FAT through FUSE

// A small FAT volume made and mounted through fusefat for one test.
struct FatVolume : scratch {
    std::unique_ptr<e2e::volume> vol;
    std::string mnt;

    void SetUp() override {
        scratch::SetUp();
        vol = std::make_unique<e2e::volume>(e2e::fs_kind::FUSEFAT, dir, 8);
        REQUIRE_OR_SKIP(vol->mounted(), "a FAT volume through fusefat: " + vol->why_not);
        mnt = vol->root;
    }
    void TearDown() override {
        vol.reset();
        scratch::TearDown();
    }
    int crypt(const std::string& f) {
        batch_run run({f}, path("errors"));
        return run.wait();
    }
};

// A program that rewrites the file in place, same size, and sets its modification time back
// leaves nothing in what FAT keeps that tells (no change time, 2-second times): the pass
// sees the program open the file for writing, gives way, and the other program's version
// stays.
TEST_F(FatVolume, InPlaceRewriteWithItsTimeSetBackIsSeen) {
    REQUIRE_OR_SKIP(geteuid() == 0 && e2e::bytes_written(getpid()) >= 0,
                    "root and /proc/PID/io, to act while a pass is under way");
    const std::string f = mnt + "/DATA.BIN", plain = pattern(3 << 20, 8), theirs = "their record";
    write_all(f, plain);
    struct stat before {};
    ASSERT_EQ(stat(f.c_str(), &before), 0);
    batch_run run({f}, path("errors"));
    ASSERT_TRUE(run.stop_at(1 << 20));
    std::atomic<bool> acted{false};
    std::thread other([&] {
        const int fd = open(f.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), ssize_t(theirs.size()));
        close(fd);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        EXPECT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
        acted = true;
    });
    // Its open waits on the pass's lease (or, with none to wait on, its change is made).
    for (const long end = now_us() + 60000000L; !acted && !e2e::lease_breaking(f) && now_us() < end;) usleep(1000);
    kill(run.pid, SIGCONT);
    EXPECT_EQ(run.wait(), 1);
    other.join();
    EXPECT_EQ(run.errors().rfind("sealix: " + f + ": " + fcrypt_reason(FC_WRITERS), 0), 0u) << run.errors();
    EXPECT_TRUE(slurp(f) == theirs + plain.substr(theirs.size()));
}

// Without unnamed files the copy has a name from its first byte: a kill at any moment of the
// pass leaves it for the sentry to remove, and the file whole.
TEST_F(FatVolume, KillAtRandomMomentsLeavesNoCopy) {
    REQUIRE_OR_SKIP(geteuid() == 0 && e2e::bytes_written(getpid()) >= 0,
                    "root and /proc/PID/io, to kill a pass under way");
    e2e::adopt_orphans();
    const std::string f = mnt + "/DATA.BIN", plain = pattern(3 << 20, 9), ciphered = model_cipher(plain, "pw");
    write_all(f, plain);
    std::mt19937 rng(std::random_device{}());
    int killed = 0;
    for (int k = 0; k < 10; ++k) {
        const long long at = (long long)(rng() % plain.size());
        SCOPED_TRACE("killed after " + std::to_string(at) + " bytes of the copy");
        batch_run run({f}, "/dev/null");
        if (run.wrote(at)) kill(run.pid, SIGKILL);
        killed += run.wait() == 128 + SIGKILL;
        e2e::wait_sentries();
        const std::string now = read_all(f);
        ASSERT_TRUE(now == plain || now == ciphered);
        EXPECT_EQ(e2e::names_in(mnt), std::vector<std::string>{"DATA.BIN"});
        for (const std::string& name : e2e::names_in(mnt))
            if (name != "DATA.BIN") unlink((mnt + "/" + name).c_str());
    }
    EXPECT_GE(killed, 5);
}

TEST_F(FatVolume, CipheredRestoredAndRefusedWhenFull) {
    const std::string plain = pattern(300000, 5), f = mnt + "/LETTER.TXT";
    write_all(f, plain);
    ASSERT_EQ(crypt(f), 0) << read_all(path("errors"));
    EXPECT_TRUE(read_all(f) == model_cipher(plain, "pw"));
    EXPECT_EQ(e2e::names_in(mnt), std::vector<std::string>{"LETTER.TXT"});
    ASSERT_EQ(crypt(f), 0) << read_all(path("errors"));
    EXPECT_TRUE(read_all(f) == plain);

    // More than half the volume in one file: no room for its copy.
    const std::string huge = mnt + "/HUGE.BIN", most = pattern(5 << 20, 6);
    write_all(huge, most);
    ASSERT_EQ(read_all(huge).size(), most.size());
    EXPECT_EQ(crypt(huge), 1);
    EXPECT_EQ(read_all(path("errors")).rfind("sealix: " + huge + ": " + fcrypt_reason(FC_NOSPACE), 0), 0u);
    EXPECT_TRUE(read_all(huge) == most);
    EXPECT_EQ(e2e::names_in(mnt), (std::vector<std::string>{"HUGE.BIN", "LETTER.TXT"}));
}

}  // namespace
