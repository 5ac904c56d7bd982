// The file cipher under injected faults: each call of a pass made to fail in turn, each named
// failure mapped to its code, and EINTR, short transfers and name collisions taken in stride.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "tests/support/memory_backend.h"
#include "tests/support/require.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

constexpr size_t BLOCK = 64 << 10;   // the pass's block; the sizes below straddle it

struct outcome {
    int code;
    long calls;
    std::string content;
    std::vector<std::string> temps;
    mode_t mode;
};

// The pass is given a name relative to the scratch directory, so that the calls of the walk
// to it, and with them the positions of the calls below, do not depend on where it lies.
struct CipherFaults : scratch_here {

    // One pass over a fresh file holding plain (mode 0640), under the faults given.
    outcome run(const std::string& plain, const std::vector<fio::fault_t>& faults, const std::string& key = "key") {
        const std::string f = path("victim");
        write_all(f, plain, 0640);
        keybuf kb(key);
        fio::arm_all(faults);
        const int code = fcrypt("victim", kb.b);
        const long calls = fio::calls();
        fio::disarm();
        struct stat st {};
        stat(f.c_str(), &st);
        return {code, calls, read_all(f), temps_in(dir), mode_t(st.st_mode & 07777)};
    }
};

const size_t WALK_SIZES[] = {0, 1, BLOCK + 1, (size_t(1) << 20) + 1};

// Every failure leaves the file as it was, but one: the directory's flush after the rename,
// the last call of a pass, after which the file holds the ciphered bytes, said to be unsure.
TEST_F(CipherFaults, EveryCallFailingLeavesTheFileAsItWas) {
    for (size_t size : WALK_SIZES) {
        const std::string plain = pattern(size, uint32_t(size));
        const std::string ciphered = model_cipher(plain, "key");
        const long calls = run(plain, {}).calls;
        ASSERT_GT(calls, 10);
        for (int err : {EIO, ENOSPC, EACCES})
            for (long n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::to_string(size) + " bytes, call " + std::to_string(n) + " of " +
                             std::to_string(calls) + " fails with errno " + std::to_string(err));
                const outcome o = run(plain, {{.at = n, .err = err}});
                EXPECT_NE(o.code, FC_OK);
                ASSERT_EQ(o.content, n == calls ? ciphered : plain);
                EXPECT_EQ(o.code == FC_UNSURE, n == calls);
                EXPECT_TRUE(o.temps.empty());
                EXPECT_EQ(o.mode, 0640u);
            }
    }
}

TEST_F(CipherFaults, InterruptedCallsAndShortTransfersAreRetried) {
    for (size_t size : WALK_SIZES) {
        const std::string plain = pattern(size, uint32_t(size) + 1);
        const std::string ciphered = model_cipher(plain, "key");
        const long calls = run(plain, {}).calls;
        for (bool shortened : {false, true})
            for (long n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::to_string(size) + " bytes, call " + std::to_string(n) +
                             (shortened ? " moves half" : " is interrupted"));
                const outcome o = run(plain, {{.at = n, .err = shortened ? 0 : EINTR, .short_io = shortened}});
                EXPECT_EQ(o.code, FC_OK);
                ASSERT_EQ(o.content, ciphered);
                EXPECT_TRUE(o.temps.empty());
                EXPECT_EQ(o.mode, 0640u);
            }
    }
}

TEST_F(CipherFaults, EveryWriteAndReadShortAtOnce) {
    const std::string plain = pattern(3 * BLOCK + 99, 5);
    std::vector<fio::fault_t> halves;
    for (long n = 1; n <= 8; ++n) {
        halves.push_back({.op = fio::OP_WRITE, .at = n, .short_io = true});
        halves.push_back({.op = fio::OP_READ, .at = n, .short_io = true});
    }
    const outcome o = run(plain, halves);
    EXPECT_EQ(o.code, FC_OK);
    EXPECT_EQ(o.content, model_cipher(plain, "key"));
}

// `checked`: the check before a pass (fcrypt_check) meets the fault too and gives its code;
// otherwise the fault lies in the writing, past what the check does, and the check passes.
struct named_case {
    const char* what;
    fio::fault_t fault;
    int code;
    bool checked;
};

constexpr bool CHECKED = true, WRITING = false;

using fio::fault_t;

const named_case NAMED[] = {
    {"a directory of the path may not be searched", {.op = fio::OP_OPENDIR, .at = 1, .err = EACCES}, FC_ACCESS, CHECKED},
    {"the name is too long", {.op = fio::OP_STAT, .at = 1, .err = ENAMETOOLONG}, FC_NAMELONG, CHECKED},
    {"there is no such file", {.op = fio::OP_STAT, .at = 1, .err = ENOENT}, FC_MISSING, CHECKED},
    {"the source cannot be examined", {.op = fio::OP_STAT, .at = 2, .err = EIO}, FC_NOSOURCE, CHECKED},
    {"the source is on a read-only file system", {.op = fio::OP_ACCESS, .at = 1, .err = EROFS}, FC_READONLY, CHECKED},
    {"the source may not be written", {.op = fio::OP_ACCESS, .at = 1, .err = EACCES}, FC_READONLY, CHECKED},
    {"the source may not be read", {.op = fio::OP_OPEN, .at = 1, .err = EACCES}, FC_ACCESS, CHECKED},
    {"the source cannot be opened", {.op = fio::OP_OPEN, .at = 1, .err = EIO}, FC_NOSOURCE, CHECKED},
    {"the opened source cannot be examined", {.op = fio::OP_STAT, .at = 3, .err = EIO}, FC_NOSOURCE, CHECKED},
    {"the directory cannot be opened", {.op = fio::OP_OPENDIR, .at = 2, .err = EACCES}, FC_NOTEMP, CHECKED},
    {"the directory may not be written", {.op = fio::OP_ACCESS, .at = 2, .err = EACCES}, FC_NOTEMP, CHECKED},
    {"the attributes cannot be listed", {.op = fio::OP_XATTR, .at = 1, .err = EIO}, FC_XATTR, CHECKED},
    {"the room cannot be asked for", {.op = fio::OP_STATVFS, .at = 1, .err = EIO}, FC_NOTEMP, CHECKED},
    {"too little room for the copy", {.room = 3 * BLOCK}, FC_NOSPACE, CHECKED},
    {"the directory takes no new file", {.op = fio::OP_CREATE, .at = 1, .err = EACCES}, FC_NOTEMP, WRITING},
    {"the file system has no room for the copy", {.op = fio::OP_CREATE, .at = 1, .err = ENOSPC}, FC_NOSPACE, WRITING},
    {"the owner cannot be set", {.op = fio::OP_CHOWN, .at = 1, .err = EIO}, FC_WRITEERR, WRITING},
    {"the owner is refused", {.op = fio::OP_CHOWN, .at = 1, .err = EPERM}, FC_WRITEERR, WRITING},
    {"a read fails at the start", {.op = fio::OP_READ, .at = 1, .err = EIO}, FC_READERR, WRITING},
    {"a read fails in mid-file", {.op = fio::OP_READ, .at = 3, .err = EIO}, FC_READERR, WRITING},
    {"a write fails", {.op = fio::OP_WRITE, .at = 2, .err = EIO}, FC_WRITEERR, WRITING},
    {"the disk is full", {.op = fio::OP_WRITE, .at = 3, .err = ENOSPC}, FC_NOSPACE, WRITING},
    {"the quota is used up", {.op = fio::OP_WRITE, .at = 1, .err = EDQUOT}, FC_NOSPACE, WRITING},
    {"the file size limit is reached", {.op = fio::OP_WRITE, .at = 2, .err = EFBIG}, FC_FSIZE, WRITING},
    {"an inherited ACL cannot be taken off", {.op = fio::OP_XATTR, .at = 2, .err = EIO}, FC_XATTR, WRITING},
    {"the permissions cannot be set", {.op = fio::OP_CHMOD, .at = 1, .err = EIO}, FC_WRITEERR, WRITING},
    // On a file system with owners and modes a refusal is no sign of FAT: the copy would lose them.
    {"the permissions are refused", {.op = fio::OP_CHMOD, .at = 1, .err = EPERM}, FC_WRITEERR, WRITING},
    {"the copy cannot be flushed", {.op = fio::OP_FSYNC, .at = 1, .err = EIO}, FC_SYNCERR, WRITING},
    {"the copy finds no room when flushed", {.op = fio::OP_FSYNC, .at = 1, .err = ENOSPC}, FC_NOSPACE, WRITING},
    {"the copy cannot be given a name", {.op = fio::OP_LINK, .at = 1, .err = EACCES}, FC_NOTEMP, WRITING},
    {"the directory has no room for the name", {.op = fio::OP_LINK, .at = 1, .err = ENOSPC}, FC_NOSPACE, WRITING},
    {"closing the copy fails", {.op = fio::OP_CLOSE, .at = 1, .err = EIO}, FC_SYNCERR, WRITING},
    {"the source cannot be looked at before the rename", {.op = fio::OP_STAT, .at = 4, .err = EIO}, FC_READERR, WRITING},
    {"the path cannot be looked at before the rename", {.op = fio::OP_STAT, .at = 5, .err = EIO}, FC_READONLY, WRITING},
    {"the copy cannot be renamed over the source", {.op = fio::OP_RENAME, .at = 1, .err = EACCES}, FC_READONLY, WRITING},
};

TEST_F(CipherFaults, NamedFailuresGiveTheirCodes) {
    const std::string plain = pattern(3 * BLOCK + 1, 2);
    for (const named_case& c : NAMED) {
        SCOPED_TRACE(c.what);
        const outcome o = run(plain, {c.fault}, "pass");
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.content, plain);
        EXPECT_TRUE(o.temps.empty());
        EXPECT_EQ(o.mode, 0640u);
    }
}

// The check before the pass writes nothing and gives the pass's code; the errno behind a
// failure is kept, and a refusal has none.
TEST_F(CipherFaults, TheCheckGivesThePassCodeAndTheErrnoIsKept) {
    const std::string plain = pattern(3 * BLOCK + 1, 2);
    for (const named_case& c : NAMED) {
        SCOPED_TRACE(c.what);
        write_all(path("victim"), plain, 0640);
        fio::arm(c.fault);
        const int checked = fcrypt_check("victim");
        const long calls = fio::calls();
        fio::disarm();
        EXPECT_EQ(checked, c.checked ? c.code : FC_OK);
        EXPECT_EQ(fcrypt_syserr(), c.checked ? c.fault.err : 0);
        EXPECT_EQ(read_all(path("victim")), plain);
        EXPECT_TRUE(temps_in(dir).empty());
        EXPECT_GT(calls, 0);
    }
    EXPECT_EQ(fcrypt_check("victim"), FC_OK);
    EXPECT_EQ(fcrypt_syserr(), 0);
    ASSERT_EQ(link(path("victim").c_str(), path("second").c_str()), 0);
    EXPECT_EQ(fcrypt_check("victim"), FC_LINKED);
    EXPECT_EQ(fcrypt_syserr(), 0);
    EXPECT_EQ(fcrypt_check("missing"), FC_MISSING);
    EXPECT_EQ(fcrypt_syserr(), ENOENT);
}

TEST_F(CipherFaults, JustEnoughRoomIsEnough) {
    const std::string plain = pattern(3 * BLOCK + 1, 2);
    EXPECT_EQ(run(plain, {{.room = static_cast<long long>(plain.size())}}).code, FC_OK);
    const outcome o = run(plain, {{.room = static_cast<long long>(plain.size()) - 1}});
    EXPECT_EQ(o.code, FC_NOSPACE);
    EXPECT_EQ(o.content, plain);
}

// Where the file system has no unnamed files, the copy is written under a temporary name:
// private while it is written, and gone afterwards whatever the end.
TEST_F(CipherFaults, WithoutUnnamedFilesANamedCopyDoesIt) {
    const std::string plain = pattern(BLOCK + 7, 6);
    const std::string ciphered = model_cipher(plain, "key");
    for (int err : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(err);
        const std::string f = path("victim");
        write_all(f, plain, 0640);
        keybuf kb("key");
        std::vector<std::string> seen;
        mode_t seen_mode = 0;
        fio::arm({.op = fio::OP_CREATE, .at = 1, .err = err});
        EXPECT_EQ(fcrypt("victim", kb.b,
                         [&](uint64_t, uint64_t) {
                             seen = temps_in(dir);
                             struct stat t {};
                             if (seen.size() == 1 && stat(path(seen[0]).c_str(), &t) == 0) seen_mode = t.st_mode;
                         }),
                  FC_OK);
        fio::disarm();
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen_mode & 0777, 0600u);
        EXPECT_EQ(read_all(f), ciphered);
        EXPECT_TRUE(temps_in(dir).empty());
    }
    const fault_t named = {.op = fio::OP_CREATE, .at = 1, .err = EOPNOTSUPP};
    for (const fault_t& then : {fault_t{.op = fio::OP_RENAME, .at = 1, .err = EACCES},
                                fault_t{.op = fio::OP_FSYNC, .at = 1, .err = EIO},
                                fault_t{.op = fio::OP_CREATE, .at = 2, .err = ENOSPC}}) {
        const outcome failed = run(plain, {named, then});
        EXPECT_NE(failed.code, FC_OK);
        EXPECT_EQ(failed.content, plain);
        EXPECT_TRUE(failed.temps.empty());
    }
    // A taken name is never truncated: the next one is drawn.
    const outcome o = run(plain, {named, {.op = fio::OP_CREATE, .at = 2, .err = EEXIST}});
    EXPECT_EQ(o.code, FC_OK);
    EXPECT_EQ(o.content, ciphered);
}

// Renamed, but the directory not flushed: ciphered, and said to be unsure.
TEST_F(CipherFaults, AnUnflushedDirectoryIsUnsure) {
    const std::string plain = pattern(BLOCK + 7, 6);
    const outcome o = run(plain, {{.op = fio::OP_FSYNC, .at = 2, .err = EIO}});
    EXPECT_EQ(o.code, FC_UNSURE);
    EXPECT_EQ(o.content, model_cipher(plain, "key"));
    EXPECT_TRUE(o.temps.empty());
}

TEST_F(CipherFaults, InterruptionBeforeTheRenameChangesNothing) {
    const std::string plain = pattern((size_t(1) << 20) + 1, 3);
    const std::string ciphered = model_cipher(plain, "key");
    const long calls = run(plain, {}).calls;
    int interrupted = 0;
    for (long n = 1; n <= calls + 1; ++n) {
        SCOPED_TRACE("interrupted from call " + std::to_string(n));
        const outcome o = run(plain, {{.interrupt_at = n}});
        EXPECT_TRUE(o.temps.empty());
        if (o.code == FC_INTERRUPTED) {
            ++interrupted;
            ASSERT_EQ(o.content, plain);
        } else {
            EXPECT_EQ(o.code, FC_OK);   // the stop came after the last look, at the rename
            ASSERT_EQ(o.content, ciphered);
        }
    }
    EXPECT_GE(interrupted, calls - 6);   // only naming the copy, the rename and what lies between are past it
}

// The names come from randfile, which repeats itself when the clock is set back by one
// tick for each call: so the first name the pass draws can be taken beforehand.
TEST_F(CipherFaults, ATakenNameIsNeverTruncated) {
    kit::mem::reset({.start_ticks = 5000});
    const std::string taken = randfile();
    write_all(path(taken), "somebody's file");
    kit::mem::reset({.start_ticks = 4999});
    const std::string plain = pattern(1000, 1);
    const outcome o = run(plain, {});
    EXPECT_EQ(o.code, FC_OK);
    EXPECT_EQ(o.content, model_cipher(plain, "key"));
    EXPECT_EQ(read_all(path(taken)), "somebody's file");
    EXPECT_EQ(o.temps, std::vector<std::string>{taken});
    kit::mem::reset();
}

// A copy that cannot be removed once the pass gave up is told, never hidden behind "nothing
// was changed".
TEST_F(CipherFaults, ACopyLeftBehindIsTold) {
    const std::string plain = pattern(1000, 1);
    const outcome o = run(plain, {{.op = fio::OP_RENAME, .at = 1, .err = EACCES}, {.op = fio::OP_UNLINK, .at = 1, .err = EPERM}});
    EXPECT_EQ(o.code, FC_LEFTOVER);
    EXPECT_EQ(fcrypt_syserr(), EPERM);
    EXPECT_EQ(o.content, plain);
    ASSERT_EQ(o.temps.size(), 1u);
    EXPECT_EQ(read_all(path(o.temps[0])), model_cipher(plain, "key"));
}

// Inode flags the copy cannot take refuse the pass before a byte is written: a write, were
// one made, would fail with a code of its own.
TEST_F(CipherFaults, FlagsTheCopyCannotTakeRefuseBeforeWriting) {
    const std::string plain = pattern(1000, 1);
    write_all(path("victim"), plain, 0640);
    REQUIRE_OR_SKIP(std::system(("chattr +d '" + path("victim") + "' 2>/dev/null").c_str()) == 0,
                    "chattr and inode flags on the scratch directory's file system");
    struct flag_case {
        const char* what;
        fio::fault_t fault;
    };
    const flag_case cases[] = {
        {"the file's flags cannot be read", {.op = fio::OP_FLAGS, .at = 3, .err = EIO}},
        {"the copy's flags cannot be read", {.op = fio::OP_FLAGS, .at = 4, .err = EIO}},
        {"the copy takes no flags", {.op = fio::OP_FLAGS, .at = 5, .err = EOPNOTSUPP}},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.what);
        keybuf kb("key");
        fio::arm_all({c.fault, {.op = fio::OP_WRITE, .at = 1, .err = EIO}});
        EXPECT_EQ(fcrypt("victim", kb.b), FC_FLAGS);
        fio::disarm();
        EXPECT_EQ(read_all(path("victim")), plain);
        EXPECT_TRUE(temps_in(dir).empty());
    }
}

TEST_F(CipherFaults, ACollisionReportedByTheSystemDrawsAnotherName) {
    const std::string plain = pattern(1000, 1);
    const outcome o = run(plain, {{.op = fio::OP_LINK, .at = 1, .err = EEXIST}, {.op = fio::OP_LINK, .at = 2, .err = EEXIST}});
    EXPECT_EQ(o.code, FC_OK);
    EXPECT_EQ(o.content, model_cipher(plain, "key"));
    EXPECT_TRUE(o.temps.empty());
}

}  // namespace

// ---------------------------------------------------------------- a large copy

struct large_case {
    const char* what;
    fio::fault_t fault;
    int code;              // FC_OK: the file ciphered after all
    bool needs_direct;     // the case is about a direct write or read, which the file system must take
    bool cold = false;     // the file's pages put out of the page cache first: its blocks are read past it
};

const long LARGE_WRITES = long(fcrypt_detail::DIRECT_MIN / fcrypt_detail::DIRECT_BLOCK) + 2;   // blocks and the tail

const large_case LARGE[] = {
    {"no room for the copy to take", {.op = fio::OP_ALLOCATE, .at = 1, .err = ENOSPC}, FC_NOSPACE, false},
    {"the quota leaves no room to take", {.op = fio::OP_ALLOCATE, .at = 1, .err = EDQUOT}, FC_NOSPACE, false},
    {"the room is beyond the file size limit", {.op = fio::OP_ALLOCATE, .at = 1, .err = EFBIG}, FC_FSIZE, false},
    {"taking the room fails", {.op = fio::OP_ALLOCATE, .at = 1, .err = EIO}, FC_WRITEERR, false},
    {"the file system takes no room in advance", {.op = fio::OP_ALLOCATE, .at = 1, .err = EOPNOTSUPP}, FC_OK, false},
    {"a block's write fails", {.op = fio::OP_WRITE, .at = 3, .err = EIO}, FC_WRITEERR, false},
    {"a block finds the disk full", {.op = fio::OP_WRITE, .at = 5, .err = ENOSPC}, FC_NOSPACE, false},
    {"the last write fails", {.op = fio::OP_WRITE, .at = LARGE_WRITES, .err = EIO}, FC_WRITEERR, false},
    {"a read fails in mid-file", {.op = fio::OP_READ, .at = 20, .err = EIO}, FC_READERR, false},
    {"a block's write moves half", {.op = fio::OP_WRITE, .at = 2, .short_io = true}, FC_OK, false},
    {"stopped in mid-file", {.interrupt_at = 60}, FC_INTERRUPTED, false},
    // A file system may take O_DIRECT at the open and refuse its writes: the rest goes
    // through the cache.
    {"a direct write is refused", {.op = fio::OP_WRITE, .at = 2, .err = EINVAL}, FC_OK, true},
    // And its reads: the rest is read through the cache. A read past it fails or moves half
    // as one through it does.
    {"a direct read is refused", {.op = fio::OP_READ, .at = 2, .err = EINVAL}, FC_OK, true, true},
    {"a direct read fails in mid-file", {.op = fio::OP_READ, .at = 20, .err = EIO}, FC_READERR, true, true},
    {"a direct read moves half", {.op = fio::OP_READ, .at = 2, .short_io = true}, FC_OK, true, true},
};

// The file's pages written out and given back by the page cache; false where some stay.
bool put_out_of_cache(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool out = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    struct stat st {};
    fstat(fd, &st);
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (!out || map == MAP_FAILED) return false;
    std::vector<unsigned char> pages((size_t(st.st_size) + 4095) / 4096);
    bool none = mincore(map, size_t(st.st_size), pages.data()) == 0;
    for (unsigned char page : pages) none = none && !(page & 1);
    munmap(map, size_t(st.st_size));
    return none;
}

bool takes_direct_writes(const std::string& dir) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_DIRECT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// The direct copy's failures give their codes and leave the file as it was, the writer
// threads all stopped; what it can go on through it comes out whole.
TEST_F(CipherFaults, LargeCopyFailuresGiveTheirCodes) {
    const std::string plain = pattern(fcrypt_detail::DIRECT_MIN + fcrypt_detail::DIRECT_BLOCK + 5, 21);
    const std::string ciphered = model_cipher(plain, "pass");
    const bool direct = takes_direct_writes(dir);
    std::string not_run;   // the cases that need direct writes, where the directory takes none
    for (const large_case& c : LARGE) {
        SCOPED_TRACE(c.what);
        if (c.needs_direct && !direct) {
            not_run += std::string(not_run.empty() ? "" : ", ") + c.what;
            continue;
        }
        // Told that the page cache takes nothing, the pass writes past it from DIRECT_MIN on.
        // A cold file is put out of the cache right before its room is taken.
        bool cold = false;
        const fio::fault_t evict{.op = fio::OP_ALLOCATE, .at = 1, .before = [&] { cold = put_out_of_cache(path("victim")); }};
        const outcome o = run(plain, {c.fault, {.dirty = 0}, c.cold ? evict : fio::fault_t{}}, "pass");
        if (c.cold && !cold) not_run += std::string(not_run.empty() ? "" : ", ") + c.what + " (its pages stayed cached)";
        EXPECT_EQ(o.code, c.code) << fcrypt_reason(o.code);
        EXPECT_TRUE(o.content == (c.code == FC_OK ? ciphered : plain));
        EXPECT_TRUE(o.temps.empty());
        EXPECT_FALSE(open_unnamed_in(dir));
        EXPECT_EQ(o.mode, 0640u);
    }
    REQUIRE_OR_SKIP(not_run.empty(), "a scratch directory that takes direct writes and reads, for: " + not_run);
}
