// The check of an ar archive's members: binutils' archive passes with the evidence its second
// header carries, a broken header, size or padding fails, random bytes after the first member
// earn no more than their odds, and a password longer than the first header's fields tell
// comes back first.
#include <gtest/gtest.h>

#include <string>

#include "recover/answers.h"
#include "recover/kinds.h"
#include "recover/structure.h"
#include "tests/unit/cipher_support.h"
#include "tests/unit/recover_files.h"
#include "tests/unit/recover_structure_support.h"

namespace {

using namespace recover_test;
using namespace structure_test;

// binutils' layout of the sample: h.txt's header at 8 and its 6 bytes, w.txt's header at 74 and
// its 41 bytes, the line feed that pads them at 175.
constexpr size_t SECOND = 74, PAD = 175;

int64_t check(const std::string& plain) {
    rc_reader r = rc_read_plain(bytes(plain), plain.size(), plain.size());
    return rc_ar_members(r);
}

std::string with(std::string s, size_t at, char v) {
    s[at] = v;
    return s;
}

TEST(RecoverAr, BinutilsMembersPassAndBrokenOnesFail) {
    const std::string ar = sample_bytes("ar archive");
    const struct {
        const char* what;
        std::string file;
        int64_t at_least;   // bits; -1: the check fails
    } cases[] = {
        {"two members, the second padded", ar, RC_STRUCTURE_MOST / RC_BIT},
        {"the second header's end", with(ar, SECOND + 58, 'X'), -1},
        {"the second header's mode, not octal", with(ar, SECOND + 40, '9'), -1},
        {"the first member's size one more", with(ar, 8 + 48, '7'), -1},
        {"the second member past the file's end", with(ar, SECOND + 48, '9'), -1},
        {"an odd member not padded with a line feed", with(ar, PAD, 'x'), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.at_least < 0) EXPECT_EQ(check(c.file), -1);
        else EXPECT_GE(check(c.file), c.at_least * RC_BIT);
    }
}

TEST(RecoverAr, RandomBytesAfterTheFirstMemberEarnNoMoreThanTheirOdds) {
    constexpr int STREAMS = 200000;
    const rc_kind& ar = kind_resting_on("ar signature and member header");
    expect_calibrated(streams_reaching(ar, sample_bytes("ar archive").substr(0, SECOND), STREAMS, {4, 8, 16, 32}),
                      STREAMS);
}

// The signature and the first header's end fix 10 bytes, its fields' digits and blanks many
// more; past them the second header tells a password of 26 characters from the others. Before
// the check, another key that fitted the first header as well came first.
TEST(RecoverAr, APasswordPastTheFirstHeaderComesBackFirst) {
    for (const char* key : {"Zx8&n3Q#v5W*p1", "q7Km2Zp8Q4r!x0Lw5Ty%12abXY"}) {
        SCOPED_TRACE(key);
        const whole_search w(cipher_test::model_cipher(sample_bytes("ar archive"), key));
        ASSERT_FALSE(w.answers.empty());
        EXPECT_EQ(std::string(w.answers[0].key.begin(), w.answers[0].key.end()), key);
    }
}

}  // namespace
