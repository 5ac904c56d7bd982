// The check of a Netpbm image's header: PIL's PGM passes, a header broken or giving another size
// fails, random bytes after the format earn no more than their odds, and passwords up to four
// characters past the format's fixed byte come back first.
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

// PIL's PGM of a 16x12 grey ramp: P5, 16 12, 255, then the 192 pixels.
const char PIL_PGM[] =
    "50350a31362031320a3235350a000d1a2734414e5b6875828f9ca9b6c31d2a3744515e6b7885929facb9c6d3e03a4754"
    "616e7b8895a2afbcc9d6e3f0fd5764717e8b98a5b2bfccd9e6f3000d1a74818e9ba8b5c2cfdce9f603101d2a37919eab"
    "b8c5d2dfecf90613202d3a4754aebbc8d5e2effc091623303d4a576471cbd8e5f2ff0c192633404d5a6774818ee8f502"
    "0f1c293643505d6a7784919eab05121f2c394653606d7a8794a1aebbc8222f3c495663707d8a97a4b1becbd8e53f4c59"
    "6673808d9aa7b4c1cedbe8f502";

int64_t check(const std::string& plain) {
    rc_reader r = rc_read_plain(bytes(plain), plain.size(), plain.size());
    return rc_pnm_header(r);
}

TEST(RecoverPnm, HeadersPassAndBrokenOnesFail) {
    const std::string pgm = from_hex(PIL_PGM), pixels = pgm.substr(13);
    const struct {
        const char* what;
        std::string file;
        int64_t at_least;   // bits; -1: the check fails
    } cases[] = {
        {"PIL's PGM, its pixels filling the file", pgm, 7},
        {"a comment and CR LF line ends", "P5\r\n# made by hand\r\n16 12\r\n255\r" + pixels, 7},
        {"a PPM of the same pixels as 8 by 8", "P6 8 8 255\n" + pixels, 7},
        {"a second image after the first: nothing for the size", pgm + pgm, 0},
        {"a PBM's rows of whole bytes", "P4\n30 48\n" + pixels, 7},
        {"one pixel more than the file holds", "P5\n16 12\n255\n" + pixels.substr(1), -1},
        {"no blank after the largest value", "P5\n16 12\n255x" + pixels, -1},
        {"a width of 0", "P5\n0 12\n255\n" + pixels, -1},
        {"a largest value past 65535", "P5\n16 12\n65536\n" + pixels, -1},
        {"a letter for the height", "P5\n16 x2\n255\n" + pixels, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.at_least < 0) EXPECT_EQ(check(c.file), -1);
        else EXPECT_GE(check(c.file), c.at_least * RC_BIT);
    }
}

TEST(RecoverPnm, RandomBytesAfterTheFormatEarnNoMoreThanTheirOdds) {
    constexpr int STREAMS = 200000;
    const rc_kind& pnm = kind_resting_on("PBM, PGM or PPM header");
    expect_calibrated(streams_reaching(pnm, from_hex(PIL_PGM).substr(0, 3), STREAMS, {4, 8, 16}), STREAMS);
}

// The format fixes 1 byte, the header's digits and blanks a few more; before the check other
// passwords of 4 characters fitted them as well, and the search ran to its end undecided.
TEST(RecoverPnm, PasswordsUpToFourPastTheFixedByteComeBackFirst) {
    for (const char* key : {"x#9k", "x#9kQ"}) {
        SCOPED_TRACE(key);
        const whole_search w(cipher_test::model_cipher(from_hex(PIL_PGM), key));
        ASSERT_FALSE(w.answers.empty());
        EXPECT_EQ(std::string(w.answers[0].key.begin(), w.answers[0].key.end()), key);
    }
}

}  // namespace
