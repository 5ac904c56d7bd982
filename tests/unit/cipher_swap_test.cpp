// What the swap that replaces the file leaves where it cannot be undone: the old version or
// another program's newer one under the temporary name, told in words that say which, and
// with the system's error only where a call failed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fileio.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

const std::string SAVED = "saved by another program meanwhile\n", AGAIN = "and saved again\n";
const char* const NEWER = "The file was ciphered, but a newer version was left under a temporary name";
const char* const AGAIN_OLD = "Replaced again by another program; its old version is under a temporary name";
const char* const AGAIN_NEWER = "Replaced again by another program; a newer version is under a temporary name";

// Another program's save: a new file renamed over the name, as editors save.
void save(const std::string& bytes) {
    write_all(".save", bytes);
    ASSERT_EQ(rename(".save", "victim"), 0);
}

struct swap_case {
    const char* what;
    // The faults, given the number of the call (of every kind) that swaps the names.
    std::vector<fio::fault_t> (*faults)(long swap);
    int err;                 // the system's error told; 0: none
    const char* words;       // nullptr: fcrypt_reason's
    bool ciphered_named;     // the name holds the ciphered copy; otherwise AGAIN
    bool plain_left;         // under the temporary name: the plain file; otherwise SAVED
};

// After the swap (call `swap`) come the look at what came out (swap + 1, and for the file that
// was read, its fstat at swap + 2), the removal of the old file (swap + 3) and the look at the
// name before the swap back.
const swap_case CASES[] = {
    {"the old file cannot be removed, nor swapped back",
     [](long) { return std::vector<fio::fault_t>{{.op = fio::OP_UNLINK, .at = 1, .err = EIO},
                                                 {.op = fio::OP_RENAME, .at = 2, .err = EPERM}}; },
     EPERM, nullptr, true, true},
    {"a save landed at the name, and cannot be swapped back",
     [](long) { return std::vector<fio::fault_t>{{.op = fio::OP_RENAME, .at = 1, .before = [] { save(SAVED); }},
                                                 {.op = fio::OP_RENAME, .at = 2, .err = EPERM}}; },
     EPERM, NEWER, true, false},
    {"a save landed at the name, and another took the name from the copy",
     [](long swap) { return std::vector<fio::fault_t>{{.op = fio::OP_RENAME, .at = 1, .before = [] { save(SAVED); }},
                                                      {.at = swap + 2, .before = [] { save(AGAIN); }}}; },
     0, AGAIN_NEWER, false, false},
    {"the old file cannot be removed, and a save took the name from the copy",
     [](long swap) { return std::vector<fio::fault_t>{{.op = fio::OP_UNLINK, .at = 1, .err = EIO},
                                                      {.at = swap + 4, .before = [] { save(AGAIN); }}}; },
     0, AGAIN_OLD, false, true},
};

struct Swap : scratch_here {
    // The number of the call that swaps the names in a pass over victim, counted as faults are.
    long swap_call() {
        long at = 0;
        write_all("victim", "probe");
        keybuf kb("key");
        fio::arm({.op = fio::OP_RENAME, .at = 1, .before = [&] { at = fio::calls(); }});
        const int code = fcrypt("victim", kb.b);
        fio::disarm();
        EXPECT_EQ(code, FC_OK);
        return at;
    }
};

TEST_F(Swap, WhatIsLeftUnderTheTemporaryNameIsToldAsThePassSawIt) {
    const long swap = swap_call();
    ASSERT_GT(swap, 0);
    const std::string plain = pattern(3000, 8), ciphered = model_cipher(plain, "key");
    for (const swap_case& c : CASES) {
        SCOPED_TRACE(c.what);
        for (const std::string& t : temps_in(dir)) std::remove(t.c_str());
        write_all("victim", plain);
        keybuf kb("key");
        fio::arm_all(c.faults(swap));
        const int code = fcrypt("victim", kb.b);
        fio::disarm();
        ASSERT_EQ(code, FC_OLDLEFT);
        EXPECT_EQ(fcrypt_syserr(), c.err) << std::strerror(fcrypt_syserr());
        EXPECT_STREQ(fcrypt_last_reason(code), c.words ? c.words : fcrypt_reason(FC_OLDLEFT));
        EXPECT_LE(std::strlen(fcrypt_last_reason(code)), 76u);   // one line of the error window
        EXPECT_TRUE(read_all("victim") == (c.ciphered_named ? ciphered : AGAIN));
        const std::vector<std::string> left = temps_in(dir);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(read_all(left[0]) == (c.plain_left ? plain : SAVED));
    }
}

}  // namespace
