// The real program on every file system a user's file lives on, each made for the test in a
// scratch directory: a pass and its undoing, what the copy keeps, kill -9 in mid-pass, a full
// volume and another program's save during the pass. One table of file systems drives every
// test; each test leaves its outcome in the results directory for the matrix's summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher/fcrypt.h"
#include "tests/e2e/batch_run.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/properties.h"
#include "tests/e2e/volumes.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;
using e2e::fs_kind;
using e2e::slurp;

// Each one large enough for its own copy, the kill test's and the save test's files beside.
constexpr int VOLUME_MIB = 40;

const fs_kind FILE_SYSTEMS[] = {
    fs_kind::EXT4, fs_kind::XFS,     fs_kind::BTRFS, fs_kind::TMPFS, fs_kind::OVERLAY,
    fs_kind::VFAT, fs_kind::FUSEFAT, fs_kind::EXFAT, fs_kind::NTFS,
};

size_t index_of(fs_kind k) {
    size_t i = 0;
    while (FILE_SYSTEMS[i] != k) ++i;
    return i;
}

// A file's plain bytes and their form ciphered under "pw", the program's piped password, by
// the tests' own model of the cipher, not by the program's keystream that the tests check.
struct sample {
    std::string plain, ciphered;
};

sample sample_of(size_t size, uint32_t seed) {
    sample s{pattern(size, seed), {}};
    s.ciphered = model_cipher(s.plain, "pw");
    return s;
}

const sample& small_file() {
    static const sample s = sample_of((1 << 20) + 123, 31);
    return s;
}
const sample& large_file() {   // long enough a pass to act in the middle of it
    static const sample s = sample_of(8 << 20, 32);
    return s;
}

// Through FUSE a pass is slow enough to act in the middle of a shorter file, which the many
// kills of those rows write and read back in a quarter of the time. It is still a pass of its
// own: a copy named from its first byte is never one of a group.
const sample& fuse_file() {
    static const sample s = sample_of(2 << 20, 34);
    return s;
}

struct Matrix : scratch, ::testing::WithParamInterface<fs_kind> {
    std::unique_ptr<e2e::volume> vol;
    std::vector<std::string> notes;   // what the summary tells of this test besides its outcome
    std::string skipped_why;

    // The volume of the row, holding the files given from the start; false when this
    // machine cannot mount it, and the test is skipped with a line that names it.
    bool mount_with(const std::map<std::string, std::string>& files) {
        vol = std::make_unique<e2e::volume>(GetParam(), dir, VOLUME_MIB, files);
        return vol->mounted() || skip(vol->why_not);
    }
    // A pass under way is seen by its write count in /proc/PID/io, which only root may read
    // of a program that keeps itself from being traced.
    bool can_act_meanwhile() {
        return (geteuid() == 0 && e2e::bytes_written(getpid()) >= 0) ||
               skip("needs root and /proc/PID/io to act while a pass is under way");
    }
    // Where CI runs, only vfat may be skipped, where the kernel has no such module at all (FAT
    // is tried through FUSE all the same): root, /dev/fuse, the tools that deps.sh installs
    // and the kernel's other file systems are CI's.
    bool skip(const std::string& why) {
        skipped_why = why;
        const bool machines_own = vol && vol->kernel_lacks && GetParam() == fs_kind::VFAT;
        [&] {
            if (!machines_own && test_support::under_ci())
                FAIL() << "missing where CI runs: " << e2e::fs_name(GetParam()) << ": " << why;
            GTEST_SKIP() << e2e::fs_name(GetParam()) << ": skipped (" << why << ")";
        }();
        return false;
    }
    void TearDown() override {
        record();
        vol.reset();   // unmounted before the scratch directory goes
        scratch::TearDown();
    }
    std::string at(const std::string& name) const { return vol->root + "/" + name; }

    // `sealix -c` on the file, its errors kept.
    int crypt(const std::string& name) {
        e2e::batch_run run({at(name)}, path("errors"));
        return run.wait();
    }
    std::string errors() const { return read_all(path("errors")); }
    // Whether the errors are the one line of that code for the file.
    bool refused_with(const std::string& name, int code) const {
        return errors().rfind("sealix: " + at(name) + ": " + fcrypt_reason(code), 0) == 0 &&
               errors().find("code " + std::to_string(code) + ")\n") != std::string::npos;
    }

    // The outcome, and the notes, as one line in the results directory.
    void record() {
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string outcome = HasFailure() ? "failed" : IsSkipped() ? "skipped" : "passed";
        if (IsSkipped() && !skipped_why.empty()) outcome += " (" + skipped_why + ")";
        std::string line = outcome;
        for (const std::string& n : notes) line += "\t" + n;
        const std::string test = t->name();
        const std::string file = std::string(FS_RESULTS_DIR) + "/" + std::to_string(index_of(GetParam())) + "-" +
                                 e2e::fs_name(GetParam()) + "." + test.substr(0, test.find('/'));
        mkdir(FS_RESULTS_DIR, 0755);
        std::ofstream(file) << line << "\n";
    }
};

}  // namespace

namespace e2e {
// The row's name in failure messages, instead of its bytes.
void PrintTo(fs_kind k, std::ostream* os) { *os << fs_name(k); }
}  // namespace e2e

namespace {

// The file written anew under its name. Not rewritten in place: fusefat 0.1a refuses to
// rewrite a file that a rename put there (EPERM after its first 4 KiB).
void write_anew(const std::string& path, const std::string& bytes) {
    unlink(path.c_str());
    write_all(path, bytes);
}

std::string fs_test_name(const ::testing::TestParamInfo<fs_kind>& info) {
    std::string n = e2e::fs_name(info.param);
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Matrix, ::testing::ValuesIn(FILE_SYSTEMS), fs_test_name);

// ---------------------------------------------------------------- a pass and its undoing

// What the file system offers the pass, for the summary: a swap of two names in one step,
// and files without a name.
std::string offers(const std::string& root) {
    const std::string a = root + "/SWAP.A", b = root + "/SWAP.B";
    write_all(a, "a");
    write_all(b, "b");
    const bool swap = renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    unlink(a.c_str());
    unlink(b.c_str());
    const int fd = open(root.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    return std::string(swap ? "swap" : "no swap") + ", " + (fd >= 0 ? "unnamed copies" : "named copies");
}

TEST_P(Matrix, PassAndItsUndoingAreByteExact) {
    if (!mount_with({{"DATA.BIN", small_file().plain}})) return;
    const std::vector<std::string> names = e2e::names_in(vol->root);
    ASSERT_EQ(crypt("DATA.BIN"), 0) << errors();
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(slurp(at("DATA.BIN")) == small_file().ciphered) << "not the ciphered bytes";
    EXPECT_EQ(e2e::names_in(vol->root), names);
    ASSERT_EQ(crypt("DATA.BIN"), 0) << errors();
    EXPECT_TRUE(slurp(at("DATA.BIN")) == small_file().plain) << "not the plain bytes again";
    EXPECT_EQ(e2e::names_in(vol->root), names);
    notes.push_back(offers(vol->root));
}

// ---------------------------------------------------------------- what the copy keeps

// Each property the file system holds is kept by the pass, or the pass is refused with the
// reason that names it and the file stays as it was.
TEST_P(Matrix, WhatTheFileHoldsIsKeptOrThePassRefused) {
    std::map<std::string, std::string> files;
    for (const e2e::property& p : e2e::PROPERTIES) files[std::string(p.what) + ".BIN"] = small_file().plain;
    if (!mount_with(files)) return;
    std::string kept, lost, refused, not_held;
    for (const e2e::property& p : e2e::PROPERTIES) {
        SCOPED_TRACE(p.what);
        const std::string name = std::string(p.what) + ".BIN", f = at(name);
        const std::string before = p.read(f);
        // A file system that cannot hold the property, or holds it as it was anyway (FAT's
        // fixed owner and mode), has nothing to keep; the summary says which it was. Any other
        // failure to set it is the test's or the machine's, and fails the test.
        const int err = p.set(f);
        if (err && !e2e::not_held_by(err)) ADD_FAILURE() << p.what << " could not be set: " << std::strerror(err);
        if (err || p.read(f) == before) {
            not_held += std::string(" ") + p.what + (err ? std::string(" (") + std::strerror(err) + ")" : " (fixed)");
            continue;
        }
        const std::string held = p.read(f);
        const int status = crypt(name);
        const std::string shown = std::string(" ") + p.what + (p.what == std::string("flags") ? " (" + held + ")" : "");
        if (status == 0) {
            EXPECT_EQ(p.read(f), held) << "lost by the pass";
            EXPECT_TRUE(slurp(f) == small_file().ciphered);
            (p.read(f) == held ? kept : lost) += shown;
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(refused_with(name, p.refusal)) << errors();
            EXPECT_EQ(p.read(f), held);
            EXPECT_TRUE(slurp(f) == small_file().plain) << "changed by a refused pass";
            refused += std::string(" ") + p.what + " (code " + std::to_string(p.refusal) + ")";
        }
    }
    EXPECT_EQ(e2e::names_in(vol->root).size(), files.size() + (GetParam() == fs_kind::EXT4 ? 1 : 0))
        << "a copy left behind";   // ext4's lost+found beside the files
    if (!kept.empty()) notes.push_back("kept:" + kept);
    if (!lost.empty()) notes.push_back("LOST:" + lost);
    if (!refused.empty()) notes.push_back("refused:" + refused);
    if (!not_held.empty()) notes.push_back("not held by the file system:" + not_held);
}

// ---------------------------------------------------------------- kill -9 in mid-pass

// What a name beside the file holds after a kill: told apart so that a plain copy, the worst
// of them, shows as such, and the summary says what a file system was left with.
enum class leftover { NONE, PARTIAL_CIPHERED, WHOLE_CIPHERED, PLAIN, OTHER };

// Judged a block at a time, where blocks not yet written read as zeros.
leftover judge(const std::string& bytes, const sample& s) {
    if (bytes.empty()) return leftover::NONE;
    if (bytes == s.ciphered) return leftover::WHOLE_CIPHERED;
    bool other = false;
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        const std::string piece = bytes.substr(at, 4096);
        const bool inside = at + piece.size() <= s.plain.size();
        if (inside && s.plain.compare(at, piece.size(), piece) == 0) return leftover::PLAIN;
        if (!(inside && s.ciphered.compare(at, piece.size(), piece) == 0) && piece != std::string(piece.size(), '\0'))
            other = true;
    }
    return other ? leftover::OTHER : leftover::PARTIAL_CIPHERED;
}

TEST_P(Matrix, KillsInMidPassLeaveTheWholeOldOrNewFileAndNoPlainCopy) {
    if (!can_act_meanwhile()) return;
    if (!mount_with({})) return;
    const sample& s = vol->fuse ? fuse_file() : large_file();
    write_anew(at("KILL.BIN"), s.plain);
    const std::vector<std::string> names = e2e::names_in(vol->root);
    e2e::adopt_orphans();   // what a killed pass leaves is looked at once its sentry is done
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int killed = 0, partial = 0, whole = 0, replaced = 0;
    // On FUSE, where what the sentry goes by could change under it once the copy is let go
    // of, often enough to see a fault that shows once in some sixty kills.
    const int kills = vol->fuse ? 150 : 10;
    for (int k = 0; k < kills; ++k) {
        // Of each ten, eight moments spread over the writing of the copy, two after it (the
        // flush, the naming and the rename), each at random within its stretch.
        const int m = k % 10;
        const double share = m < 8 ? (m + std::uniform_real_distribution<>(0, 1)(rng)) / 8 : 1.0;
        const long after_us = m < 8 ? 0 : long(rng() % 5000);
        SCOPED_TRACE("killed at " + std::to_string(share) + " of the copy, " + std::to_string(after_us) + " us after");
        // A moment in the copy is made sure of: the pass is stopped there, and killed only
        // once its write count shows the copy still short; a moment missed (a busy machine
        // may let the pass run on past it) is tried again, each time nearer the start of the
        // copy.
        bool in_copy = false;
        long long at_stop = -2;
        for (int tries = 0; tries < 12 && !in_copy; ++tries) {
            if (tries > 0 && slurp(at("KILL.BIN")) != s.plain) write_anew(at("KILL.BIN"), s.plain);
            const double moment = m < 8 ? share * std::max(0.1, 1 - tries / 5.0) : share;
            e2e::batch_run run({at("KILL.BIN")}, path("errors"));
            const long long bytes = (long long)(moment * double(s.plain.size()));
            if (m < 8 && run.stop_at(bytes)) {
                at_stop = e2e::bytes_written(run.pid);
                in_copy = at_stop < (long long)s.plain.size();
                kill(run.pid, SIGKILL);
            } else if (m >= 8 && run.wrote(bytes)) {
                std::this_thread::sleep_for(std::chrono::microseconds(after_us));
                kill(run.pid, SIGKILL);
            }
            const bool died = run.wait() == 128 + SIGKILL;
            killed += died && (in_copy || m >= 8);
            e2e::wait_sentries();
            if (m >= 8) break;   // after the copy, wherever the kill lands
            if (!in_copy) {   // a missed moment still leaves one whole file and nothing beside it
                const std::string now = slurp(at("KILL.BIN"));
                EXPECT_TRUE(now == s.plain || now == s.ciphered) << "the file is neither whole after a late kill";
                for (const std::string& name : e2e::names_in(vol->root))
                    if (std::find(names.begin(), names.end(), name) == names.end()) {
                        ADD_FAILURE() << name << " left beside the file; the pass " << (died ? "killed" : "not killed")
                                      << ", " << run.written << " bytes written; its errors: " << errors();
                        unlink(at(name).c_str());
                    }
            }
        }
        if (m < 8) {
            EXPECT_TRUE(in_copy) << "no pass could be killed in its copy; the last stopped at " << at_stop
                                 << " bytes; its errors: " << errors();
        }
        const std::string now = slurp(at("KILL.BIN"));
        ASSERT_TRUE(now == s.plain || now == s.ciphered) << "the file is neither whole: " << now.size() << " bytes, names " << testing::PrintToString(e2e::names_in(vol->root));
        replaced += now == s.ciphered;
        for (const std::string& name : e2e::names_in(vol->root)) {
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            const leftover l = judge(slurp(at(name)), s);
            EXPECT_NE(l, leftover::PLAIN) << name << " is a plain copy";
            EXPECT_NE(l, leftover::OTHER) << name << " holds bytes of neither form";
            partial += l == leftover::PARTIAL_CIPHERED || l == leftover::NONE;
            whole += l == leftover::WHOLE_CIPHERED;
            // The program's sentry, still alive, clears up after the pass killed alone: a
            // ciphered copy is left only when it is killed too.
            ADD_FAILURE() << name << " left beside the file";
            unlink(at(name).c_str());
        }
        if (now != s.plain) write_anew(at("KILL.BIN"), s.plain);   // each pass ciphers the plain file
    }
    EXPECT_GE(killed, kills * 8 / 10) << "the kills came after the passes, not in them";
    notes.push_back(std::to_string(killed) + " of " + std::to_string(kills) + " kills in mid-pass, " +
                    std::to_string(replaced) + " after the rename");
    if (partial + whole == 0) notes.push_back("nothing left beside the file");
    if (partial) notes.push_back(std::to_string(partial) + " left a partial ciphered copy");
    if (whole) notes.push_back(std::to_string(whole) + " left a whole ciphered copy");
}

// ---------------------------------------------------------------- the sentry's copy

// A pass killed in the middle of its copy while its sentry is stopped, so that the test can
// act on the volume before the sentry does: the names the kill left beside the file.
struct killed_pass {
    pid_t sentry = -1;
    std::vector<std::string> left;
};

killed_pass kill_with_sentry_stopped(const std::string& file, const std::string& plain, const std::string& root,
                                     const std::vector<std::string>& names) {
    // Held in its copy first: on a busy machine the pass could otherwise end before its
    // sentry is found. A pass that outran the moment is tried again, each time nearer the
    // start of its copy.
    for (int tries = 0; tries < 12; ++tries) {
        if (tries > 0 && slurp(file) != plain) write_anew(file, plain);
        const double moment = 0.5 * std::max(0.1, 1 - tries / 5.0);
        e2e::batch_run run({file}, "/dev/null");
        if (!run.stop_at((long long)(moment * double(plain.size())))) {
            run.wait();
            continue;
        }
        killed_pass k;
        k.sentry = e2e::sentry_of(run.pid);
        if (k.sentry > 0) kill(k.sentry, SIGSTOP);
        kill(run.pid, SIGKILL);
        run.wait();
        for (const std::string& name : e2e::names_in(root))
            if (std::find(names.begin(), names.end(), name) == names.end()) k.left.push_back(name);
        return k;
    }
    return {};
}

// The kernel lets go of every inode no one holds: FUSE then numbers a file anew when it is
// next looked up, as it may at any moment on a machine short of memory.
void forget_inodes() {
    sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
}

ino_t ino_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The copy of a killed pass is removed by the sentry even when the file system has given it
// another number meanwhile.
TEST_P(Matrix, TheCopyIsClearedUpWhateverNumberItHasNow) {
    if (!can_act_meanwhile()) return;
    const sample& s = large_file();
    if (!mount_with({{"FORGET.BIN", s.plain}})) return;
    const std::vector<std::string> names = e2e::names_in(vol->root);
    e2e::adopt_orphans();
    const killed_pass k = kill_with_sentry_stopped(at("FORGET.BIN"), s.plain, vol->root, names);
    ASSERT_GT(k.sentry, 0) << "twelve passes ended before they could be killed in their copy";
    const ino_t before = k.left.size() == 1 ? ino_of(at(k.left[0])) : 0;
    forget_inodes();
    const bool renumbered = before && ino_of(at(k.left[0])) != before;
    kill(k.sentry, SIGCONT);
    e2e::wait_sentries();
    // Under load the pass may reach its end between the byte count and the kill.
    const std::string now = slurp(at("FORGET.BIN"));
    EXPECT_TRUE(now == s.plain || now == s.ciphered) << "the file is neither whole: " << now.size() << " bytes";
    EXPECT_EQ(e2e::names_in(vol->root), names) << "a copy left beside the file";
    notes.push_back(now == s.ciphered ? "the pass ended before the kill"
                    : k.left.empty() ? "the copy had no name in mid-pass"
                    : renumbered   ? "the copy was numbered anew meanwhile"
                                   : "the copy kept its number");
}

// A file that another program put under the copy's name is not the copy, even of the same
// size: the sentry leaves it.
TEST_P(Matrix, TheSentryNeverRemovesAFileThatIsNotTheCopy) {
    if (!can_act_meanwhile()) return;
    const sample& s = large_file();
    if (!mount_with({{"OTHER.BIN", s.plain}})) return;
    const std::vector<std::string> names = e2e::names_in(vol->root);
    e2e::adopt_orphans();
    const killed_pass k = kill_with_sentry_stopped(at("OTHER.BIN"), s.plain, vol->root, names);
    ASSERT_GT(k.sentry, 0) << "twelve passes ended before they could be killed in their copy";
    std::string theirs;
    if (k.left.size() == 1) {
        const std::string copy = at(k.left[0]);
        theirs = std::string(slurp(copy).size(), 'o');
        write_anew(copy, theirs);
    }
    kill(k.sentry, SIGCONT);
    e2e::wait_sentries();
    const std::string now = slurp(at("OTHER.BIN"));
    EXPECT_TRUE(now == s.plain || now == s.ciphered) << "the file is neither whole: " << now.size() << " bytes";
    if (theirs.empty()) {
        notes.push_back("the copy had no name in mid-pass");
        EXPECT_EQ(e2e::names_in(vol->root), names);
        return;
    }
    EXPECT_TRUE(slurp(at(k.left[0])) == theirs) << k.left[0] << ", another program's file, is gone or changed";
    unlink(at(k.left[0]).c_str());
    if (!HasFailure()) notes.push_back("another file under the copy's name: kept");
}

// ---------------------------------------------------------------- a full volume

// Fills the volume up to the last byte, then frees about `room` bytes of it: a file that
// size written first and removed at the end, since a full copy-on-write file system (btrfs)
// may refuse even to shorten a file.
void fill_leaving(const std::string& root, size_t room) {
    write_all(root + "/SPARE", std::string(room, '\x5a'));
    const int fd = open((root + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(1 << 20, '\x5a');
    for (size_t chunk = block.size(); chunk >= 512;)
        if (write(fd, block.data(), chunk) <= 0) chunk /= 2;   // ENOSPC: the last blocks a smaller write at a time
    fsync(fd);
    close(fd);
    ASSERT_EQ(unlink((root + "/SPARE").c_str()), 0);
    sync();
}

TEST_P(Matrix, FullVolumeIsRefusedAndTheFileUntouched) {
    const sample s = sample_of(4 << 20, 33);
    if (!mount_with({{"FULL.BIN", s.plain}})) return;
    fill_leaving(vol->root, 1 << 20);
    const std::vector<std::string> names = e2e::names_in(vol->root);
    EXPECT_EQ(crypt("FULL.BIN"), 1);
    EXPECT_TRUE(refused_with("FULL.BIN", FC_NOSPACE)) << errors();
    EXPECT_TRUE(slurp(at("FULL.BIN")) == s.plain) << "the file changed";
    EXPECT_EQ(e2e::names_in(vol->root), names);
    if (!HasFailure()) notes.push_back("full: refused (code " + std::to_string(FC_NOSPACE) + ")");
}

// Another program fills the volume while the pass is held in its middle: a pass whose room
// was taken in advance goes on to the end; one on a file system that cannot take it (FAT,
// exFAT and NTFS through FUSE) is refused as a full disk, whatever error the file system
// gives for it (fusefat: EPERM), and the file stays as it was.
TEST_P(Matrix, VolumeFilledDuringThePassIsToldAsFull) {
    if (!can_act_meanwhile()) return;
    const sample& s = large_file();
    if (!mount_with({{"FILL.BIN", s.plain}})) return;
    std::vector<std::string> names = e2e::names_in(vol->root);
    names.push_back("FILLER");
    std::sort(names.begin(), names.end());
    int status = -1;
    for (int tries = 0; tries < 5 && status < 0; ++tries) {
        e2e::batch_run run({at("FILL.BIN")}, path("errors"));
        if (!run.wrote(1 << 20)) {   // the pass was over before it could be held: once more
            ASSERT_EQ(run.wait(), 0) << errors();
            write_anew(at("FILL.BIN"), s.plain);
            continue;
        }
        kill(run.pid, SIGSTOP);
        fill_leaving(vol->root, 0);
        kill(run.pid, SIGCONT);
        status = run.wait();
    }
    ASSERT_GE(status, 0) << "no pass could be held in its middle";
    EXPECT_EQ(e2e::names_in(vol->root), names);
    if (status == 0) {
        EXPECT_EQ(errors(), "");
        EXPECT_TRUE(slurp(at("FILL.BIN")) == s.ciphered) << "not the ciphered bytes";
        if (!HasFailure()) notes.push_back("filled meanwhile: its room was taken first, ciphered");
        return;
    }
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(refused_with("FILL.BIN", FC_NOSPACE)) << errors();
    EXPECT_TRUE(slurp(at("FILL.BIN")) == s.plain) << "the file changed";
    if (!HasFailure()) notes.push_back("filled meanwhile: refused as full (code " + std::to_string(FC_NOSPACE) + ")");
}

// ---------------------------------------------------------------- another program's save

// An editor writes its new version under another name and renames it over the file while
// the pass is held in its middle: the editor's version stays, the pass is refused.
TEST_P(Matrix, AnotherProgramsSaveDuringThePassIsKept) {
    if (!can_act_meanwhile()) return;
    const sample& s = large_file();
    if (!mount_with({{"SAVE.BIN", s.plain}})) return;
    const std::vector<std::string> names = e2e::names_in(vol->root);
    const std::string theirs = "the editor's new version\n";
    int status = -1;
    for (int tries = 0; tries < 5 && status < 0; ++tries) {
        e2e::batch_run run({at("SAVE.BIN")}, path("errors"));
        if (!run.stop_at(1 << 20)) {   // the pass was over before it could be held: once more
            ASSERT_EQ(run.wait(), 0) << errors();
            write_anew(at("SAVE.BIN"), s.plain);
            continue;
        }
        // Stopped too late, its copy already whole: it is let go, and tried once more.
        if (e2e::bytes_written(run.pid) >= (long long)s.plain.size()) {
            kill(run.pid, SIGCONT);
            ASSERT_EQ(run.wait(), 0) << errors();
            write_anew(at("SAVE.BIN"), s.plain);
            continue;
        }
        write_all(at("SAVE.NEW"), theirs);
        ASSERT_EQ(rename(at("SAVE.NEW").c_str(), at("SAVE.BIN").c_str()), 0);
        kill(run.pid, SIGCONT);
        status = run.wait();
    }
    ASSERT_GE(status, 0) << "no pass could be held in its middle";
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(refused_with("SAVE.BIN", FC_CHANGED)) << errors();
    EXPECT_EQ(slurp(at("SAVE.BIN")), theirs);
    EXPECT_EQ(e2e::names_in(vol->root), names);
    if (!HasFailure()) notes.push_back("a save meanwhile: kept, the pass refused (code " + std::to_string(FC_CHANGED) + ")");
}

}  // namespace
