// The check of an AIFF file's chunks: sox's file passes with the evidence it carries, a broken
// chunk name, size, common field or sound data size fails, random bytes after the first chunk's
// header earn no more than their odds, and a password four characters past the FORM header's
// fixed bytes comes back first.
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

// sox's layout: FORM at 0, its comment chunk at 12, the common chunk at 46 (its fields from
// 54), the sound data chunk at 72.
constexpr size_t COMMON = 46, SOUND = 72;

int64_t check(const std::string& plain) {
    rc_reader r = rc_read_plain(bytes(plain), plain.size(), plain.size());
    return rc_aiff_chunks(r);
}

std::string with(std::string s, size_t at, char v) {
    s[at] = v;
    return s;
}

TEST(RecoverAiff, SoxsChunksPassAndBrokenOnesFail) {
    const std::string aiff = sample_bytes("AIFF audio");
    const struct {
        const char* what;
        std::string file;
        int64_t at_least;   // bits; -1: the check fails
    } cases[] = {
        {"sox's comment, common and sound data chunks", aiff, RC_STRUCTURE_MOST / RC_BIT},
        {"no channels", with(aiff, COMMON + 9, 0), -1},
        {"a rate that is not a whole number", with(aiff, COMMON + 25, 1), -1},
        {"a chunk name that is not text", with(aiff, COMMON, 1), -1},
        {"a chunk far past the file's end", with(aiff, COMMON + 4, 0x7f), -1},
        {"the first chunk past the file's end", with(aiff, 19, char(0xa0)), -1},
        {"sound data one byte shorter than the frames take", with(aiff, SOUND + 7, 0x57), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.at_least < 0) EXPECT_EQ(check(c.file), -1);
        else EXPECT_GE(check(c.file), c.at_least * RC_BIT);
    }
}

TEST(RecoverAiff, RandomBytesAfterTheFirstChunkEarnNoMoreThanTheirOdds) {
    constexpr int STREAMS = 200000;
    const rc_kind& aiff = kind_resting_on("FORM header with its size and AIFF type");
    for (size_t prefix : {size_t(20), COMMON + 8}) {   // the first chunk's header; the common chunk's
        SCOPED_TRACE(prefix);
        expect_calibrated(streams_reaching(aiff, sample_bytes("AIFF audio").substr(0, prefix), STREAMS, {4, 8, 16, 32}),
                          STREAMS);
    }
}

// The FORM header fixes 11 bytes and the first chunk's name and size a few more. Before the
// check, other passwords fitted them as well as a 15-character one, and came first.
TEST(RecoverAiff, APasswordFourPastTheFixedBytesComesBackFirst) {
    for (const char* key : {"Zx8&n3Q#v5W*p1Y", "q1W@e3R$t5Y^u7I"}) {
        SCOPED_TRACE(key);
        const whole_search w(cipher_test::model_cipher(sample_bytes("AIFF audio"), key));
        ASSERT_FALSE(w.answers.empty());
        EXPECT_EQ(std::string(w.answers[0].key.begin(), w.answers[0].key.end()), key);
    }
}

}  // namespace
