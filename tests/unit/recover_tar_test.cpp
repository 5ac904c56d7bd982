// A tar archive's password as long as its fixed bytes, or a few more: the first header's last
// fields, zeros where the name fits in 100 bytes, are a run of known bytes wherever a key cycle
// starts in them, so the search ends with the password.
#include <gtest/gtest.h>

#include <string>

#include "recover/answers.h"
#include "tests/unit/cipher_support.h"
#include "tests/unit/recover_files.h"
#include "tests/unit/recover_structure_support.h"

namespace {

using namespace recover_test;
using namespace structure_test;

// GNU tar's "ustar  " at 257 fixes 8 bytes, which no key cycle of 8 lies in whole: before, the
// search gave up on every length from 5 on.
TEST(RecoverTar, APasswordAsLongAsTheFixedBytesOrLongerEndsTheSearch) {
    for (const char* key : {"Qw7!kz0P", "a9%Lm2@xR4t^"}) {
        SCOPED_TRACE(key);
        const whole_search w(cipher_test::model_cipher(sample_bytes("tar archive"), key));
        ASSERT_FALSE(w.answers.empty());
        EXPECT_EQ(std::string(w.answers[0].key.begin(), w.answers[0].key.end()), key);
        EXPECT_TRUE(w.answers[0].conclusive);
    }
}

}  // namespace
