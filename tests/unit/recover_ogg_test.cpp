// The check of an Ogg stream's pages: flac --ogg's first pages pass with the evidence they
// carry, a page's checksum, number, stream or place broken fails, random bytes after the first
// page earn no more than their odds, and passwords up to four characters past the first
// page's fixed bytes end the search.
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

constexpr size_t SECOND_PAGE = 79;   // the first page's 27 bytes of header, one of lacing, 51 of packet

int64_t check(const std::string& plain) {
    rc_reader r = rc_read_plain(bytes(plain), plain.size(), plain.size());
    return rc_ogg_pages(r);
}

std::string flipped(std::string s, size_t at) {
    s[at] = char(s[at] ^ 0x10);
    return s;
}

TEST(RecoverOgg, RealPagesPassAndBrokenOnesFail) {
    const std::string ogg = sample_bytes("Ogg media");
    const struct {
        const char* what;
        std::string file;
        int64_t at_least;   // bits; -1: the check fails
    } cases[] = {
        {"three whole pages", ogg, RC_STRUCTURE_MOST / RC_BIT},
        {"the first page alone", ogg.substr(0, SECOND_PAGE), 32},
        {"a byte of the first page's packet", flipped(ogg, 40), -1},
        {"the first page's checksum", flipped(ogg, 23), -1},
        // The second page's header alone, before its checksum could fail.
        {"the second page's stream", flipped(ogg, SECOND_PAGE + 14).substr(0, SECOND_PAGE + 27), -1},
        {"the second page's number", flipped(ogg, SECOND_PAGE + 18).substr(0, SECOND_PAGE + 27), -1},
        {"the second page's signature", flipped(ogg, SECOND_PAGE).substr(0, SECOND_PAGE + 27), -1},
        {"the second page's header, whole", ogg.substr(0, SECOND_PAGE + 27), 64},
        {"the first page's lacing, which moves the second", flipped(ogg, 27), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.at_least < 0) EXPECT_EQ(check(c.file), -1);
        else EXPECT_GE(check(c.file), c.at_least * RC_BIT);
    }
}

TEST(RecoverOgg, RandomBytesAfterTheHeaderOrTheFirstPageEarnNoMoreThanTheirOdds) {
    constexpr int STREAMS = 200000;
    const rc_kind& ogg = kind_resting_on("Ogg first page");
    for (size_t prefix : {size_t(27), SECOND_PAGE}) {
        SCOPED_TRACE(prefix);
        expect_calibrated(streams_reaching(ogg, sample_bytes("Ogg media").substr(0, prefix), STREAMS, {4, 8, 16, 32}),
                          STREAMS);
    }
}

// The first page fixes 18 bytes and the codec's header a few more; past them only the page's
// checksum tells the keys apart. Before the check, 16 characters already came back as nothing.
TEST(RecoverOgg, PasswordsUpToFourPastTheFixedBytesEndTheSearch) {
    for (const char* key : {"Zx8&n3Q#v5W*p1Y(", "b7Km2Zp8Q4r!x0Lw5Ty%12"}) {
        SCOPED_TRACE(key);
        const whole_search w(cipher_test::model_cipher(sample_bytes("Ogg media"), key));
        ASSERT_FALSE(w.answers.empty());
        EXPECT_EQ(std::string(w.answers[0].key.begin(), w.answers[0].key.end()), key);
        EXPECT_TRUE(w.answers[0].conclusive);
    }
}

}  // namespace
