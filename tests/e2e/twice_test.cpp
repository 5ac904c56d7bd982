// A file reached twice in one batch run, as an operand named twice, through a bind mount or
// a loop of mounts, or by a directory named again, is ciphered once and told so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/batch_run.h"
#include "tests/e2e/volumes.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

const std::string PLAIN = "plain";
// Past the size of a group's member: ciphered in a pass of its own.
const std::string LARGE(size_t{1} << 20 | 1, 'L');

struct Twice : scratch {
    std::string top;
    std::vector<std::unique_ptr<e2e::bind_mount>> binds;
    std::vector<std::string> made;

    // top/docs/a and top/docs/sub/b, an empty top/view, and the large file large/c.
    void SetUp() override {
        scratch::SetUp();
        top = path("top");
        for (const char* d : {"top", "top/docs", "top/docs/sub", "top/view", "large"})
            ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
        write_all(path("top/docs/a"), PLAIN);
        write_all(path("top/docs/sub/b"), PLAIN);
        write_all(path("large/c"), LARGE);
    }
    void unbind() {
        while (!binds.empty()) binds.pop_back();   // the last one first
        for (const std::string& f : made) unlink(f.c_str());
        made.clear();
    }
    void TearDown() override {
        unbind();
        scratch::TearDown();
    }
    // A file is bound onto an empty file made for it, which goes with the bind.
    bool bind(const std::string& from, const std::string& to) {
        struct stat st {};
        if (stat(path(to).c_str(), &st) != 0) {
            write_all(path(to), "");
            made.push_back(path(to));
        }
        binds.push_back(std::make_unique<e2e::bind_mount>(path(from), path(to)));
        return binds.back()->why_not.empty();
    }
};

// One run: the mounts to make first, in order, then the options, the operands and the complete
// standard output expected.
struct twice_case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> binds;   // from, to; under the scratch directory
    const char* mode;
    std::vector<std::string> operands;                         // under the scratch directory
    std::string out;                                           // with T for the scratch directory
};

const twice_case CASES[] = {
    {"an operand named twice", {}, "-cv", {"top/docs/a", "top/docs/./a"},
     "ciphered: T/top/docs/a (5 bytes)\n"
     "skipped: T/top/docs/./a (already ciphered in this run)\n"},
    {"a bind mount of a directory inside the tree", {{"top/docs", "top/view"}}, "-rv", {"top"},
     "ciphered: T/top/docs/a (5 bytes)\n"
     "ciphered: T/top/docs/sub/b (5 bytes)\n"
     "skipped: T/top/view (already walked in this run)\n"
     "2 ciphered, 0 refused\n"},
    {"a file bound onto another name", {{"top/docs/a", "top/zz"}}, "-rv", {"top"},
     "ciphered: T/top/docs/a (5 bytes)\n"
     "ciphered: T/top/docs/sub/b (5 bytes)\n"
     "skipped: T/top/zz (already ciphered in this run)\n"
     "2 ciphered, 0 refused\n"},
    {"the tree bound inside itself", {{"top", "top/docs/sub"}}, "-rv", {"top"},
     "ciphered: T/top/docs/a (5 bytes)\n"
     "skipped: T/top/docs/sub (already walked in this run)\n"
     "1 ciphered, 0 refused\n"},
    {"a file named, then its directory", {}, "-rv", {"top/docs/a", "top/docs"},
     "ciphered: T/top/docs/a (5 bytes)\n"
     "skipped: T/top/docs/a (already ciphered in this run)\n"
     "ciphered: T/top/docs/sub/b (5 bytes)\n"
     "2 ciphered, 0 refused\n"},
    {"a large file named, then its directory", {}, "-rv", {"large/c", "large"},
     "ciphered: T/large/c (1048577 bytes)\n"
     "skipped: T/large/c (already ciphered in this run)\n"
     "1 ciphered, 0 refused\n"},
    {"a directory, then one inside it and itself again", {}, "-rv", {"top/docs", "top/docs/sub", "top/docs/"},
     "ciphered: T/top/docs/a (5 bytes)\n"
     "ciphered: T/top/docs/sub/b (5 bytes)\n"
     "skipped: T/top/docs/sub (already walked in this run)\n"
     "skipped: T/top/docs/ (already walked in this run)\n"
     "2 ciphered, 0 refused\n"},
    {"a dry run over a bind mount", {{"top/docs", "top/view"}}, "-rn", {"top"},
     "would cipher: T/top/docs/a (5 bytes)\n"
     "would cipher: T/top/docs/sub/b (5 bytes)\n"
     "skipped: T/top/view (already walked in this run)\n"
     "2 would be ciphered, 0 refused\n"},
};

// Each "T/" replaced by the directory and a slash; the search goes on past what it put in,
// which may itself end in a T.
std::string with_dir(std::string text, const std::string& dir) {
    for (size_t at = 0; (at = text.find("T/", at)) != std::string::npos; at += dir.size() + 1) text.replace(at, 1, dir);
    return text;
}

// The bind mounts need root; where they cannot be made, the cases without one still run.
TEST_F(Twice, EveryFileIsCipheredOnceAndTheSecondReachIsTold) {
    std::string not_bound;
    for (const twice_case& c : CASES) {
        SCOPED_TRACE(c.what);
        bool bound = true;
        for (const auto& [from, to] : c.binds) bound = bound && bind(from, to);
        if (!bound) {
            not_bound = binds.back()->why_not;
            unbind();
            continue;
        }
        std::vector<std::string> operands;
        for (const std::string& o : c.operands) operands.push_back(path(o));
        e2e::batch_run run(operands, path("errors"), c.mode, path("out"));
        EXPECT_EQ(run.wait(), 0) << run.errors();
        EXPECT_EQ(run.errors(), "");
        EXPECT_EQ(run.output(), with_dir(c.out, dir));
        unbind();
        const bool dry = std::string(c.mode) == "-rn";
        const auto reached = [&](const char* name) { return c.out.find(name) != std::string::npos; };
        EXPECT_EQ(read_all(path("top/docs/a")), dry || !reached("docs/a") ? PLAIN : model_cipher(PLAIN, "pw"));
        EXPECT_EQ(read_all(path("top/docs/sub/b")), dry || !reached("sub/b") ? PLAIN : model_cipher(PLAIN, "pw"));
        EXPECT_TRUE(read_all(path("large/c")) == (dry || !reached("large/c") ? LARGE : model_cipher(LARGE, "pw")));
        write_all(path("top/docs/a"), PLAIN);
        write_all(path("top/docs/sub/b"), PLAIN);
        write_all(path("large/c"), LARGE);
    }
    REQUIRE_OR_SKIP(not_bound.empty(), "bind mounts, for the cases with one: " + not_bound);
}

}  // namespace
