// Small files ciphered as a group, against failed calls: a copy that cannot be flushed leaves
// its file as it was and the rest ciphered; a directory that cannot be flushed leaves its files
// ciphered and says so; a write that fails refuses its file at once; the same where the group's
// work is shared with more threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fileio.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

constexpr int FILES = 5;

struct group_fault {
    const char* what;
    fio::fault_t fault;
    int failed_code;   // the code of the file that meets the fault (all files for FC_UNSURE)
    int failed_files;  // how many files meet it
    bool at_add;       // the fault ends the file's pass before the group does
};

// Five copies, then the directory: the third flush is a copy's, the sixth the directory's.
const group_fault FAULTS[] = {
    {"one copy cannot be flushed", {.op = fio::OP_FSYNC, .at = 3, .err = EIO}, FC_SYNCERR, 1, false},
    {"one copy finds no room when flushed", {.op = fio::OP_FSYNC, .at = 2, .err = ENOSPC}, FC_NOSPACE, 1, false},
    {"the directory cannot be flushed", {.op = fio::OP_FSYNC, .at = FILES + 1, .err = EIO}, FC_UNSURE, FILES, false},
    {"one copy cannot be written", {.op = fio::OP_WRITE, .at = 4, .err = EIO}, FC_WRITEERR, 1, true},
    {"one copy cannot be named", {.op = fio::OP_LINK, .at = 2, .err = EIO}, FC_NOTEMP, 1, false},
};

struct CipherGroup : scratch {};

// The first flush and every naming made a millisecond slower, as a disk makes them: the group
// shares the rest of its members' work with more threads, each still at work on its own member
// when the calling thread is done with its own.
void slow_call() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The fault of the case last, so that where it falls on a slow call, it is the one that counts.
std::vector<fio::fault_t> slowed(const fio::fault_t& fault) {
    std::vector<fio::fault_t> all{{.op = fio::OP_FSYNC, .at = 1, .before = slow_call}};
    for (long k = 1; k <= FILES; ++k) all.push_back({.op = fio::OP_LINK, .at = k, .before = slow_call});
    all.push_back(fault);
    return all;
}

TEST_F(CipherGroup, AFailedCallTouchesOnlyItsOwnFile) {
    for (const bool slow : {false, true})
    for (const group_fault& c : FAULTS) {
        SCOPED_TRACE(std::string(c.what) + (slow ? ", the group's work shared with more threads" : ""));
        std::vector<std::string> plain;
        for (int i = 0; i < FILES; ++i) {
            plain.push_back(pattern(4096 + size_t(i), uint32_t(i + 1)));
            write_all(path("f" + std::to_string(i)), plain.back());
        }
        const int dirfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirfd, 0);
        std::vector<int> codes, errs;
        if (slow) fio::arm_all(slowed(c.fault));
        else fio::arm(c.fault);
        for (int i = 0; i < FILES; ++i) {
            ASSERT_TRUE(fcrypt_group_takes(plain[size_t(i)].size()));
            keybuf kb("pw");
            bool alone = false;
            const std::string name = "f" + std::to_string(i);
            const int code = fcrypt_group_add(dirfd, name.c_str(), kb.b, {}, &alone);
            ASSERT_FALSE(alone);
            struct stat st {};
            ASSERT_EQ(stat(path(name).c_str(), &st), 0);
            EXPECT_EQ(fcrypt_group_holds(st.st_dev, st.st_ino), code == FC_OK);
            if (code != FC_OK) {
                codes.push_back(code);
                errs.push_back(fcrypt_syserr());
            }
        }
        fcrypt_group_end([&](int code, int err, const struct stat&, int) {
            codes.push_back(code);
            errs.push_back(err);
        });
        fio::disarm();
        close(dirfd);
        ASSERT_EQ(codes.size(), size_t(FILES));
        int failed = 0, left_plain = 0;
        for (int i = 0; i < FILES; ++i) {
            const std::string now = read_all(path("f" + std::to_string(i)));
            if (now == plain[size_t(i)]) ++left_plain;
            else EXPECT_EQ(now, model_cipher(plain[size_t(i)], "pw")) << "f" << i << " is neither";
        }
        for (size_t k = 0; k < codes.size(); ++k) {
            if (codes[k] == FC_OK) continue;
            ++failed;
            EXPECT_EQ(codes[k], c.failed_code);
            EXPECT_EQ(errs[k], c.fault.err);
        }
        EXPECT_EQ(failed, c.failed_files);
        // A file whose pass failed is as it was, unless the failure leaves it ciphered.
        EXPECT_EQ(left_plain, fcrypt_ciphered(c.failed_code) ? 0 : c.failed_files);
        EXPECT_TRUE(temps_in(dir).empty());
        if (c.at_add) {
            EXPECT_EQ(codes.front(), c.failed_code) << "told when its pass ended, before the group's end";
        }
        fcrypt_release();
        fcrypt_release_wait();
    }
}

}  // namespace
