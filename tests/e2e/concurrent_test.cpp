// Several `sealix -r` runs over one tree at once, on a file system that gives freed inode
// numbers to new files: each run ciphers what it reaches, never skips a file it did not
// cipher, and the files come out as the runs' reports say.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/batch_run.h"
#include "tests/e2e/volumes.h"
#include "tests/support/require.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;
using e2e::batch_run;

constexpr int RUNS = 8, DIRS = 4, FILES = 40;

// ext4 and XFS both give a freed inode number to the next file made.
struct Concurrent : scratch, ::testing::WithParamInterface<e2e::fs_kind> {
    std::unique_ptr<e2e::volume> vol;
    void SetUp() override {
        scratch::SetUp();
        const std::string name = e2e::fs_name(GetParam());
        REQUIRE_OR_SKIP(geteuid() == 0, "root, to mount an " + name + " volume");
        vol = std::make_unique<e2e::volume>(GetParam(), dir, 320);
        REQUIRE_OR_SKIP(vol->mounted(), "an " + name + " volume: " + vol->why_not);
    }
    void TearDown() override {
        vol.reset();
        scratch::TearDown();
    }
};

// Counts the lines of a report that tell a file, by the file's name.
void count_lines(const std::string& text, const std::regex& line, std::map<std::string, int>* by_file) {
    std::istringstream in(text);
    std::smatch m;
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, m, line)) ++(*by_file)[m[1].str()];
}

TEST_P(Concurrent, RunsOverOneTreeCipherWhatTheySayAndSkipNothing) {
    std::map<std::string, std::string> plain;   // by the path the runs tell
    for (int d = 0; d < DIRS; ++d) {
        const std::string sub = vol->root + "/d" + std::to_string(d);
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        for (int f = 0; f < FILES; ++f) {
            const std::string name = sub + "/f" + std::to_string(f);
            plain[name] = pattern(size_t(100 + 37 * f), uint32_t(d * FILES + f));
            write_all(name, plain[name]);
        }
    }
    std::vector<std::unique_ptr<batch_run>> runs;
    for (int r = 0; r < RUNS; ++r)
        runs.push_back(std::make_unique<batch_run>(std::vector<std::string>{"-v", vol->root},
                                                   path("err" + std::to_string(r)), "-r",
                                                   path("out" + std::to_string(r))));
    std::map<std::string, int> ciphered, unsure;
    std::string all_errors;
    const std::regex told_ciphered("ciphered: (.*) \\([0-9]+ bytes\\)");
    // A failure after which the file may hold the ciphered bytes, or something else may lie
    // beside it: 11, 22, 23.
    const std::regex told_unsure("sealix: (.*): .*code (11|22|23)\\)");
    for (int r = 0; r < RUNS; ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        const int status = runs[size_t(r)]->wait();
        const std::string out = runs[size_t(r)]->output(), err = runs[size_t(r)]->errors();
        EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << err;
        // No file of this tree can be reached twice: every such line is a file never ciphered.
        EXPECT_EQ(out.find("already ciphered in this run"), std::string::npos) << out;
        EXPECT_EQ(out.find("already walked in this run"), std::string::npos) << out;
        count_lines(out, told_ciphered, &ciphered);
        count_lines(err, told_unsure, &unsure);
        all_errors += err;
    }
    for (const auto& [name, bytes] : plain) {
        if (unsure.count(name)) continue;
        SCOPED_TRACE(name + ", ciphered " + std::to_string(ciphered[name]) + " times");
        EXPECT_TRUE(read_all(name) == (ciphered[name] % 2 ? model_cipher(bytes, "pw") : bytes));
    }
    // Nothing beside the files but what a failure line told of.
    size_t names = 0;
    for (int d = 0; d < DIRS; ++d) names += e2e::names_in(vol->root + "/d" + std::to_string(d)).size();
    EXPECT_EQ(names, size_t(DIRS * FILES) + unsure.size()) << all_errors;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Concurrent, ::testing::Values(e2e::fs_kind::EXT4, e2e::fs_kind::XFS),
                         [](const ::testing::TestParamInfo<e2e::fs_kind>& p) { return std::string(e2e::fs_name(p.param)); });

}  // namespace
