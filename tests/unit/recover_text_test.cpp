// Plain text of the sorts that are not prose (code, configuration tables, scripts, JSON): the
// model that weighs text by the odds of its bytes, its search, and the ranking of a one-byte
// password against its equals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recover/answers.h"
#include "recover/kinds.h"
#include "recover/model.h"
#include "recover/search.h"
#include "tests/unit/cipher_support.h"

namespace {

using cipher_test::model_cipher;

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string repeated(const std::vector<std::string>& lines, size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += lines[i % lines.size()];
    s.resize(n);
    return s;
}

// A C header: guards, macros and declarations, full of the signs prose lacks.
std::string c_header(size_t n) {
    return repeated({"/* The buffer's state: where it starts and how much it holds.\n", "   Kept by buf_put and buf_get.  */\n",
                     "#ifndef _SX_BUF_H\n", "#define _SX_BUF_H 1\n", "\n", "#include <stddef.h>\n", "#include <sys/types.h>\n",
                     "\n", "typedef struct __buf_state {\n", "    unsigned char *__base;   /* start of the buffer */\n",
                     "    size_t __len, __cap;\n", "    int __flags;   /* _BUF_EOF | _BUF_ERR */\n", "} buf_t;\n", "\n",
                     "#define _BUF_EOF 0x0010\n", "#define _BUF_ERR 0x0020\n",
                     "#define __buf_full(b) ((b)->__len >= (b)->__cap)\n", "\n",
                     "extern int buf_put (buf_t *__restrict __b, const void *__restrict __p,\n",
                     "\t\t    size_t __n) __THROW __nonnull ((1, 2));\n",
                     "extern ssize_t buf_get (buf_t *__b, void *__p, size_t __n) __wur;\n",
                     "#if defined __USE_GNU && !defined __cplusplus\n", "# define buf_clear(b) (void) ((b)->__len = 0)\n",
                     "#endif /* __USE_GNU */\n", "\n"},
                    n);
}

// A table of services as /etc/services lays it out: a comment, then name, port and protocol.
std::string services(size_t n) {
    return repeated({"# Network services, Internet style\n", "#\n", "tcpmux\t\t1/tcp\t\t\t\t# TCP port service multiplexer\n",
                     "echo\t\t7/tcp\n", "echo\t\t7/udp\n", "discard\t\t9/tcp\t\tsink null\n", "systat\t\t11/tcp\t\tusers\n",
                     "daytime\t\t13/tcp\n", "netstat\t\t15/tcp\n", "qotd\t\t17/tcp\t\tquote\n", "chargen\t\t19/tcp\t\tttytst source\n",
                     "ftp-data\t20/tcp\n", "ftp\t\t21/tcp\n", "fsp\t\t21/udp\t\tfspd\n", "ssh\t\t22/tcp\t\t\t\t# SSH Remote Login Protocol\n",
                     "telnet\t\t23/tcp\n", "smtp\t\t25/tcp\t\tmail\n", "time\t\t37/tcp\t\ttimserver\n", "whois\t\t43/tcp\t\tnicname\n"},
                    n);
}

// A shell script: a banner of #, parameters, a loop and a case.
std::string script(size_t n) {
    return repeated({"#!/bin/sh\n", "##########################################################\n",
                     "# Unpacks each archive named into $DEST (default: .)\n", "set -eu\n", ": \"${DEST:=.}\"\n",
                     "for f in \"$@\"; do\n", "  case $f in\n", "    *.tar.gz|*.tgz) tar -xzf \"$f\" -C \"$DEST\" ;;\n",
                     "    *.zip) unzip -q -d \"$DEST\" -- \"$f\" ;;\n", "    *) echo \"unpack: $f: unknown\" >&2; exit 2 ;;\n",
                     "  esac\n", "done\n", "[ -n \"${VERBOSE:-}\" ] && ls -l -- \"$DEST\"\n"},
                    n);
}

// JSON as json.dumps(indent=2) writes it.
std::string json(size_t n) {
    std::string s = "{\n  \"name\": \"corpus\",\n  \"version\": \"1.2.3\",\n  \"items\": [\n";
    for (int i = 0; s.size() < n; ++i)
        s += "    {\n      \"id\": " + std::to_string(i) + ",\n      \"tag\": \"t" + std::to_string(i) + "\",\n      \"ok\": " +
             (i % 3 ? "false" : "true") + "\n    },\n";
    s.resize(n);
    return s;
}

rc_cipher view(const std::string& c) { return {bytes(c), c.size(), bytes(c), 0, c.size()}; }

struct search_result {
    std::vector<rc_answer> answers;
    uint64_t tried = 0;
};

search_result search(const std::string& cipher, const std::vector<const rc_model*>& models, int max_len, unsigned threads = 0) {
    rc_search_t s;
    s.threads = threads;
    s.max_len = max_len;
    s.cipher = view(cipher);
    s.models = models;
    s.seconds = 60;
    rc_search(s);
    return {rc_answers(s.found, s.cipher, 10), s.tried.load()};
}

const rc_kind& plain_text() { return rc_kinds().back(); }

// Plain text as the first search of the command takes it: as prose, and as any text.
struct text_models {
    rc_model prose, text;
    explicit text_models(uint64_t size) {
        EXPECT_TRUE(rc_build_model(&prose, size, &plain_text(), true, {}, true));
        EXPECT_TRUE(rc_build_model(&text, size, &plain_text(), true, {}));
    }
    std::vector<const rc_model*> both() const { return {&prose, &text}; }
};

// Every kind's model, as the command builds them for its first search.
struct every_kind {
    std::vector<rc_model> models = std::vector<rc_model>(2 * rc_kinds().size());
    std::vector<const rc_model*> use;
    explicit every_kind(uint64_t size) {
        const size_t n = rc_kinds().size();
        for (size_t i = 0; i < n; ++i) {
            const rc_kind& k = rc_kinds()[i];
            if (k.prose && rc_build_model(&models[n + i], size, &k, true, {}, true)) use.push_back(&models[n + i]);
            if (rc_build_model(&models[i], size, &k, true, {})) use.push_back(&models[i]);
        }
    }
};

// The mean gain per byte of text as the model of any text weighs it, each byte after the one
// before.
double mean_bits(const rc_model& m, const std::string& text) {
    const rc_class& k = m.classes[m.text_cls];
    int64_t gain = 0;
    for (size_t p = 0; p < text.size(); ++p) gain += rc_gain(k, uint8_t(text[p]), p ? uint8_t(text[p - 1]) : -1);
    return double(gain) / double(text.size()) / RC_BIT;
}

TEST(RecoverTextOdds, EverySortOfTextGainsMoreThanTheFloorAndAWrongKeysBytesLess) {
    // A wrong key that keeps text printable XORs it with small values: letters stay letters,
    // spaces become signs and digits. The text itself, whatever its sort (a banner of * or #
    // among them), must clear the floor its first cycles are held to; what the wrong key makes
    // of it must not.
    const std::string banner = repeated({"/*****************************************************/\n", "#########################\n"}, 2048);
    const struct {
        const char* sort;
        std::string text;
    } cases[] = {
        {"C header", c_header(2048)}, {"services", services(2048)}, {"script", script(2048)}, {"JSON", json(2048)},
        {"banner", banner},
    };
    rc_model m;
    ASSERT_TRUE(rc_build_model(&m, 2048, &plain_text(), true, {}));
    ASSERT_TRUE(m.odds);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sort);
        EXPECT_GT(mean_bits(m, c.text), 1.5 * RC_ODDS_FLOOR / RC_BIT);
        std::string wrong = c.text;
        for (size_t p = 0; p < wrong.size(); ++p) wrong[p] = char(uint8_t(wrong[p]) ^ uint8_t(1 + p * 7 % 31));
        EXPECT_LT(mean_bits(m, wrong), double(RC_ODDS_FLOOR) / RC_BIT);
    }
}

TEST(RecoverTextOdds, CodeTablesAndScriptsGiveTheirPasswordsBack) {
    // Text full of the signs that prose seldom holds fits the prose model poorly, and any text
    // taken byte by byte alike cannot tell a wrong key's printable bytes from its own: the
    // search must rest on the odds of the bytes, and so end long before its budget.
    const struct {
        const char* sort;
        std::string text;
        const char* key;
    } cases[] = {
        {"C header", c_header(4096), "a!7 Kq~9"},
        {"C header", c_header(4096), "H*4v;Lp2 e"},
        {"services", services(2000), "X9(v_Lz!"},
        {"script", script(4096), "p,Ow7&Hh1^"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sort) + ", " + c.key);
        const text_models models(c.text.size());
        const std::string key = c.key;
        const search_result got = search(model_cipher(c.text, key), models.both(), int(key.size()));
        ASSERT_FALSE(got.answers.empty());
        EXPECT_EQ(std::string(got.answers[0].key.begin(), got.answers[0].key.end()), key);
        EXPECT_TRUE(got.answers[0].conclusive);
        EXPECT_LT(got.tried, uint64_t{1} << 31) << "key bytes tried";
    }
}

TEST(RecoverTextOdds, AOneByteKeyIsItsOwnNotAnEqualThatMakesTheFileOpenWithLetters) {
    // Every one-byte key reaches the same state within eight bytes: its equals differ from it
    // in the first bytes alone, where a file of code opens with #! or /* or {. Weighed by odds
    // there, the equal that makes them letters would win; and the prose model, which may end
    // the search first, weighs text by a measure of its own, so each model must weigh both.
    const struct {
        const char* sort;
        std::string text;
    } cases[] = {{"C header", c_header(4096)}, {"script", script(4096)}, {"JSON", json(4096)}};
    for (const auto& c : cases) {
        const text_models models(c.text.size());
        const every_kind kinds(c.text.size());
        // One thread as well as every core: the order the models' tasks end in decides which
        // finds the password first. Each key is searched by every kind on every core, where
        // that order varies most, and one of the other five ways in turn, so that every way
        // meets keys of every sort without the whole table's many minutes under a sanitizer.
        const std::vector<const rc_model*> ways[] = {{&models.text}, models.both(), kinds.use};
        for (int k = 0x20; k < 0x7F; ++k) {
            const std::string key(1, char(k));
            for (const int way : {5, k % 5}) {
                SCOPED_TRACE(std::string(c.sort) + ", " + key + ", way " + std::to_string(way));
                const search_result got = search(model_cipher(c.text, key), ways[way / 2], 1, way % 2 ? 0u : 1u);
                ASSERT_FALSE(got.answers.empty());
                EXPECT_EQ(std::string(got.answers[0].key.begin(), got.answers[0].key.end()), key);
            }
        }
    }
}

}  // namespace
