// The check of a ZIP archive's first entry: Info-ZIP's archives (a deflated entry with its
// extra fields, a stored one) pass with the evidence they carry, each broken field fails,
// random bytes after the header earn no more than their odds, and a password of 16
// characters, past what the local header fixes, ends the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recover/answers.h"
#include "recover/kinds.h"
#include "recover/structure.h"
#include "tests/unit/cipher_support.h"
#include "tests/unit/recover_files.h"
#include "tests/unit/recover_structure_support.h"

namespace {

using namespace recover_test;
using namespace structure_test;

// zip 3.0 (Info-ZIP) of the first 1,200 bytes of the GPL: one deflated entry, gpl.txt, with
// its extended time and Unix owner fields.
const char DEFLATED[] =
    "504b03041400000008008f52a45cf3ec628c3d020000b004000007001c0067706c2e7478745554090003ee72f869ee72"
    "f86975780b00010400000000040000000085535d4fdb40107cbf5fb18f209904d187aa1faa54504054518a0a14f57163"
    "afed53ec3b6b6f4de47fdf5dc749a1407b921fecdb9d9d991d03bc3c57ab7bb85aac163fbe2ee1e6fe7c797d01fa2c56"
    "b70bf74ab59d9fc4c9c700ef3238fb00dffa4070767afade39b888ddc0beaa058e2e8ec78f70c944701b4bd922135cc6"
    "3e1428da9dc175c867f0b916e9d2c7f9bc4ce52c7235ffe260f1483c4445f5093ae2d68b500112215778c05040e193b0"
    "5ff742a0b56b056cedd25372104b905a3b1b9f53480445ccfb968264a0f590d7182a1f2af062f0210a60d3c42d1533f7"
    "96def1dc3061bb6ec8aaee6adad94681181bb8e9d73a0d96d344c54528557736326ea894039b32b24b7b374c4a949a18"
    "363e14c9a86f236fd26c3f64ea4ad6066d4c02aff4768cb9f85c798ccd60b705255f052a9cba26b8d1f22d0e30c49e47"
    "62456ccdcf54ef91465b488da38901c0f9a0ec833026c99cfc57b10f42a1d8eda9ea9151dfe9ef89eec54435df566879"
    "1af5a3ca8915637b72a240ad514fbdb6e8ba985af45a65707f3c34670cc44b823e2992527f50e78df1dbd9d34aab70ff"
    "d074b05c59998afdc44fc605bbaed1b4e9e4144d178661da86d9a7541bc264665812cdfaf53032c45eea3872fc157bc8"
    "318c48766728a35b93fea412621c93f0505380ad1ad1116e8c8e3970e093d995e9632a89d9b2adce4d9e679670d7b16a"
    "d299df15fe75b5cf5303cfac971ac516e96a7cdc45e449849efc89bb1ff0053f389ad6cdd52efe8ad0822f0d12b63ed5"
    "c7d961846ac8c93f5a73cf39c16f504b01021e031400000008008f52a45cf3ec628c3d020000b0040000070018000000"
    "000001000000a4810000000067706c2e7478745554050003ee72f86975780b000104000000000400000000504b050600"
    "000000010001004d0000007e0200000000";
// zip -0 -X of a line of text: one stored entry, no extra field.
const char STORED[] =
    "504b03040a00000000008f52a45c75a95533210000002100000005000000732e7478746d696d65747970652074657874"
    "20666f7220612073746f72656420656e7472790a504b01021e030a00000000008f52a45c75a955332100000021000000"
    "050000000000000000000000a48100000000732e747874504b0506000000000100010033000000440000000000";

// The check over the first `read` bytes of the file (all of them by default).
int64_t check(const std::string& plain, size_t read = std::string::npos) {
    rc_reader r = rc_read_plain(bytes(plain), std::min(read, plain.size()), plain.size());
    return rc_zip_entry(r);
}

std::string with(std::string s, size_t at, char v) {
    s[at] = v;
    return s;
}

// The entry's sizes as ZIP64 writers leave them in the local header: all ones.
std::string zip64(std::string s) {
    for (size_t at = 18; at < 26; ++at) s[at] = char(0xff);
    return s;
}

TEST(RecoverZip, RealEntriesPassAndBrokenFieldsFail) {
    const std::string deflated = from_hex(DEFLATED), stored = from_hex(STORED);
    const struct {
        const char* what;
        std::string file;
        int64_t at_least;   // bits; -1: the check fails
        size_t read = std::string::npos;
    } cases[] = {
        {"a deflated entry with extra fields", deflated, RC_STRUCTURE_MOST / RC_BIT},
        {"a stored entry and the header after it", stored, 48},
        {"the same read up to the next header", stored, 16, 60},
        {"an hour past 23", with(deflated, 11, char(0xc8)), -1},
        {"a control character in the name", with(deflated, 31, 1), -1},
        {"an extra field longer than the extra fields", with(deflated, 39, 0x40), -1},
        {"a deflate block of the reserved type", with(deflated, 65, 7), -1},
        {"a stored entry whose sizes differ", with(stored, 22, 0x22), -1},
        {"a stored entry not followed by a header", with(stored, 68, 'Q'), -1},
        {"no name", with(deflated, 26, 0), -1},
        {"ZIP64's sizes, in an extra field", zip64(deflated), 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.at_least < 0) EXPECT_EQ(check(c.file, c.read), -1);
        else EXPECT_GE(check(c.file, c.read), c.at_least * RC_BIT);
    }
}

TEST(RecoverZip, RandomBytesAfterTheHeaderEarnNoMoreThanTheirOdds) {
    constexpr int STREAMS = 200000;
    const rc_kind& zip = kind_resting_on("ZIP local header");
    const std::string deflated = from_hex(DEFLATED);
    for (size_t prefix : {size_t(30), size_t(30 + 7 + 28)}) {   // the header; its name and extra fields too
        SCOPED_TRACE(prefix);
        expect_calibrated(streams_reaching(zip, deflated.substr(0, prefix), STREAMS, {4, 8, 12, 16, 24}), STREAMS);
    }
}

// The local header's fields fix about 29 bytes, which leave a 16-character password's last
// key bytes open; before the check, its keys were too many to weigh each against the end
// record far past them, and the search found nothing.
TEST(RecoverZip, APasswordOfSixteenCharactersEndsTheSearch) {
    for (const char* key : {"Zx8&n3Q#v5W*p1Y(", "q1W@e3R$t5Y^u7I&"}) {
        SCOPED_TRACE(key);
        const whole_search w(cipher_test::model_cipher(from_hex(DEFLATED), key));
        ASSERT_FALSE(w.answers.empty());
        EXPECT_EQ(std::string(w.answers[0].key.begin(), w.answers[0].key.end()), key);
        EXPECT_TRUE(w.answers[0].conclusive);
    }
}

}  // namespace
