// Files as real writers make them, whose passwords the table once missed: a GIF with an
// aspect ratio, libtiff's TIFF with its directory at the end, a JPEG with no JFIF or Exif
// segment, a configuration file that opens with a comment; and the checks of the kinds those
// writers taught it (TIFF's directory, a font's tables, tar's checksum, zstd's blocks, a
// gettext catalogue's tables).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recover/answers.h"
#include "recover/kinds.h"
#include "recover/model.h"
#include "recover/search.h"
#include "recover/structure.h"
#include "tests/unit/cipher_support.h"
#include "tests/unit/recover_files.h"
#include "tests/unit/recover_structure_support.h"

namespace {

using namespace recover_test;
using namespace structure_test;

// The first search as the command runs it: every kind's model with its likely facts, plain
// text's as prose first too.
struct first_search {
    std::vector<rc_model> models = std::vector<rc_model>(2 * rc_kinds().size());
    rc_search_t s;
    std::vector<rc_answer> answers;
    first_search(const std::string& cipher, double seconds) {
        s.cipher = {bytes(cipher), cipher.size(), bytes(cipher), 0, cipher.size()};
        s.seconds = seconds;
        for (size_t i = 0; i < rc_kinds().size(); ++i) {
            const rc_kind& k = rc_kinds()[i];
            if (k.prose && rc_build_model(&models[2 * i], cipher.size(), &k, true, {}, true)) s.models.push_back(&models[2 * i]);
            if (rc_build_model(&models[2 * i + 1], cipher.size(), &k, true, {})) s.models.push_back(&models[2 * i + 1]);
        }
        rc_search(s);
        answers = rc_answers(s.found, s.cipher, 10);
    }
};

TEST(RecoverRealFiles, ThePasswordComesBackFirst) {
    const struct {
        const char* what;
        std::string plain;
        const char* key;
    } cases[] = {
        // Its likely aspect of 0 broken, the first search ran to its limit with nothing.
        {"PIL's GIF with an aspect ratio", pil_gif_with_aspect(), "ab"},
        // Its directory not at 8: the same, and the second search knew 4 bytes.
        {"tiffcp's TIFF, the directory at the end", tiffcp_tiff(true), "k9x"},
        {"tiffcp's TIFF, high byte first", tiffcp_tiff(false), "k9x"},
        // Its header's likely bytes alone: another password of 13 fitted them as well.
        {"PIL's TIFF under 13 characters", pil_tiff(), "Kq8#zw0pLm2xA"},
        // No kind of the table began FF D8 FF DB.
        {"a JPEG without JFIF or Exif", jpeg_without_jfif(), "k9"},
        // Prose's model refused the # that opens the file: the first answer was another
        // one-byte key, the password not among them.
        {"a configuration file under a one-character password", services_text(), "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const first_search got(cipher_test::model_cipher(c.plain, c.key), 20);
        if (got.answers.empty()) {
            ADD_FAILURE() << "no password fits";
            continue;
        }
        EXPECT_EQ(std::string(got.answers[0].key.begin(), got.answers[0].key.end()), c.key);
    }
}

int64_t check(rc_structure_fn fn, const std::string& plain) {
    rc_reader r = rc_read_plain(bytes(plain), plain.size(), plain.size());
    return fn(r);
}

std::string changed(std::string s, size_t at, char by = 0x20) {
    s[at] = char(s[at] ^ by);
    return s;
}

// A catalogue whose translations and hash table lie 8 bytes further on, the hash table still
// right after the translations.
std::string both_moved(std::string mo) {
    mo[16] = char(mo[16] + 8);
    mo[24] = char(mo[24] + 8);
    return mo;
}

TEST(RecoverRealChecks, SamplesPassAndBrokenOnesFail) {
    const std::string tiff = pil_tiff(), tar = sample_bytes("tar archive"), zstd = sample_bytes("zstd file");
    const std::string font = sample_bytes("TrueType font"), small_tiffcp = tiffcp_tiff(true);
    const std::string mo = sample_bytes("gettext catalogue");
    const struct {
        const char* what;
        rc_structure_fn fn;
        std::string file;
        int64_t at_least;   // bits; -1: the check fails
    } cases[] = {
        {"PIL's TIFF directory", rc_tiff_directory, tiff, 64},
        {"tiffcp's TIFF directory, at the end of a small file", rc_tiff_directory, small_tiffcp, 64},
        {"a TIFF entry's type", rc_tiff_directory, changed(tiff, 8 + 2 + 12 + 3, 0x40), -1},
        {"a TIFF entry's tag, out of order", rc_tiff_directory, changed(tiff, 8 + 2 + 24 + 1, 0x40), -1},
        {"a TIFF entry's values, past the end", rc_tiff_directory, changed(tiff, 8 + 2 + 12 * 2 + 11, 0x40), -1},
        {"a font's table directory", rc_sfnt_tables, font, 64},
        {"a font's search range", rc_sfnt_tables, changed(font, 7, 0x10), -1},
        {"a font's table offset, not on a 4-byte boundary", rc_sfnt_tables, changed(font, 12 + 11, 0x01), -1},
        {"a font's table tag", rc_sfnt_tables, changed(font, 12, '\x80'), -1},
        {"tar's header checksum", rc_tar_header, tar, 15},
        {"tar's header, a byte of its name", rc_tar_header, changed(tar, 2), -1},
        {"tar's header cut short: nothing to weigh", rc_tar_header, tar.substr(0, 300), 0},
        {"zstd's blocks to the end of the frame", rc_zstd_blocks, zstd, 12},
        {"a catalogue's tables", rc_mo_tables, mo, 16},
        {"a catalogue's translations, not after the originals", rc_mo_tables, both_moved(mo), -1},
        {"a catalogue's hash table, not after the translations", rc_mo_tables, changed(mo, 24, 0x04), -1},
        {"zstd's block of the reserved type", rc_zstd_blocks, changed(zstd, 7, 0x02), -1},
        {"zstd's last block, one byte longer than the file", rc_zstd_blocks, zstd + "x", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.at_least < 0) EXPECT_EQ(check(c.fn, c.file), -1);
        else EXPECT_GE(check(c.fn, c.file), c.at_least * RC_BIT);
    }
}

TEST(RecoverRealChecks, ATiffDirectoryPastTheBytesReadIsNotWeighed) {
    const std::string head = std::string("II*\0", 4) + le32(150000) + std::string(92, '\x5a');
    rc_reader r = rc_read_plain(bytes(head), head.size(), 200000);
    EXPECT_EQ(rc_tiff_directory(r), 0);
}

TEST(RecoverRealChecks, RandomBytesEarnNoMoreThanTheirOdds) {
    constexpr int STREAMS = 100000;
    const struct {
        const char* what;   // the kind's header
        std::string prefix;
    } cases[] = {
        {"TIFF header (Intel order)", std::string("II*\0\x08\0\0\0", 8)},
        {"TrueType table directory", std::string("\0\1\0\0", 4)},
        {"ustar header (GNU)", ""},
        {"zstd frame header", std::string("\x28\xb5\x2f\xfd\x64", 5)},
        {"MO header (low byte first)", std::string("\xde\x12\x04\x95\0\0\0\0", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_calibrated(streams_reaching(kind_resting_on(c.what), c.prefix, STREAMS, {4, 8, 12, 16}), STREAMS);
    }
}

}  // namespace
