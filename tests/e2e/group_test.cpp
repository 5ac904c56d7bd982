// Many small files under `sealix -r`, ciphered as groups that are flushed together: a kill -9
// at any state of a group leaves each file whole, old or new, and nothing beside it; another
// program's change to one file of a group keeps that change and the rest are ciphered.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher/fcrypt.h"
#include "tests/e2e/batch_run.h"
#include "tests/e2e/harness.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;
using e2e::batch_run;
namespace fs = std::filesystem;

constexpr size_t SMALL = 4096;

// A tree of small files: its directories, each with `per` files, and each file's plain and
// ciphered bytes.
struct tree_t {
    std::string root;
    std::vector<std::string> dirs, names;   // names: one list, the same in every directory
    std::vector<std::string> plain, ciphered;   // by directory, then name

    tree_t(const std::string& at, int ndirs, int per) : root(at) {
        for (int d = 0; d < ndirs; ++d) dirs.push_back(std::string(1, char('a' + d)));
        for (int i = 0; i < per; ++i) names.push_back("f" + std::to_string(i));
        for (size_t k = 0; k < dirs.size() * names.size(); ++k) {
            plain.push_back(pattern(SMALL, uint32_t(k + 1)));
            ciphered.push_back(model_cipher(plain.back(), "pw"));
        }
    }
    std::string file(size_t d, size_t i) const { return root + "/" + dirs[d] + "/" + names[i]; }
    size_t count() const { return plain.size(); }
    void write_plain() const {
        fs::remove_all(root);
        for (size_t d = 0; d < dirs.size(); ++d) {
            fs::create_directories(root + "/" + dirs[d]);
            for (size_t i = 0; i < names.size(); ++i) write_all(file(d, i), plain[d * names.size() + i]);
        }
    }
    // How many files hold their ciphered bytes.
    size_t ciphered_now() const {
        size_t n = 0;
        for (size_t d = 0; d < dirs.size(); ++d)
            for (size_t i = 0; i < names.size(); ++i) n += e2e::slurp(file(d, i)) == ciphered[d * names.size() + i];
        return n;
    }
};

struct Groups : scratch {
    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0 && e2e::bytes_written(getpid()) >= 0,
                        "root and /proc/PID/io, to act while a pass is under way");
    }
};

// ---------------------------------------------------------------- kill -9

// Killed after a random count of bytes written (the copies of a group on their way) or once a
// random count of files holds the new bytes (a group being named), the run leaves every file
// whole, old or new, and no name but the files' own once its sentry has cleared up.
TEST_F(Groups, KillAtRandomStatesLeavesEveryFileWholeAndNothingBeside) {
    e2e::adopt_orphans();
    const tree_t t(path("t"), 3, 50);   // 150 files: more than one group
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int mid_run = 0, mid_naming = 0;
    for (int k = 0; k < 24; ++k) {
        t.write_plain();
        const bool by_bytes = k % 2 == 0;
        const size_t at = 1 + rng() % (by_bytes ? t.count() * SMALL : t.count() - 1);
        SCOPED_TRACE(std::string("killed after ") + std::to_string(at) + (by_bytes ? " bytes written" : " files ciphered"));
        batch_run run({t.root}, "/dev/null", "--recursive");
        bool reached = false;
        if (by_bytes) {
            reached = run.wrote((long long)at);
        } else {
            const long end = e2e::now_us() + 20000000L;
            while (!reached && e2e::now_us() < end && kill(run.pid, 0) == 0) reached = t.ciphered_now() >= at;
        }
        kill(run.pid, SIGKILL);
        const int status = run.wait();
        e2e::wait_sentries();
        if (status == 128 + SIGKILL) {
            ++mid_run;
            const size_t done = t.ciphered_now();
            mid_naming += done > 0 && done < t.count();
        }
        for (size_t d = 0; d < t.dirs.size(); ++d) {
            EXPECT_EQ(e2e::names_in(t.root + "/" + t.dirs[d]).size(), t.names.size()) << "a name was left beside the files";
            for (size_t i = 0; i < t.names.size(); ++i) {
                const std::string now = e2e::slurp(t.file(d, i));
                const size_t n = d * t.names.size() + i;
                ASSERT_TRUE(now == t.plain[n] || now == t.ciphered[n]) << t.file(d, i) << " is not whole";
            }
        }
    }
    EXPECT_GE(mid_run, 12);     // the kills came while the run was under way
    EXPECT_GE(mid_naming, 3);   // and some while a group was being named
}

// ---------------------------------------------------------------- another program meanwhile

// The run stopped while a whole group's copies wait unnamed: every file of the tree read whole
// and held open by the run, and no file ciphered yet. Returns one of them chosen by `pick`, or
// "" when the run went past that state (or ended) before it was caught.
std::string stop_in_group(pid_t pid, const tree_t& t, size_t pick) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (long end = e2e::now_us() + 20000000L; e2e::now_us() < end;) {
        if (kill(pid, SIGSTOP) != 0) return "";
        std::vector<std::string> held;
        for (const auto& e : fs::directory_iterator(fds, fs::directory_options::skip_permission_denied)) {
            std::error_code ec;
            const std::string target = fs::read_symlink(e.path(), ec).string();
            // The files themselves, not the copies (unnamed, "(deleted)") nor the directories.
            if (ec || target.rfind(t.root + "/", 0) != 0 || target.find(" (deleted)") != std::string::npos ||
                fs::is_directory(target, ec))
                continue;
            std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
            std::string key;
            long long pos = -1;
            while (info >> key && key != "pos:") {
            }
            if (info >> pos && pos == (long long)SMALL) held.push_back(target);
        }
        const size_t done = t.ciphered_now();
        if (done > 0) return "";
        if (held.size() == t.count()) return held[pick % held.size()];
        kill(pid, SIGCONT);
        usleep(20);
    }
    return "";
}

// Whether the kernel is breaking a lease on the file: another program's open waits for it.
bool lease_breaking(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string ino = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
            line.find(ino) != std::string::npos)
            return true;
    return false;
}

const std::string NEW_VERSION = "the editor's new version\n";
const std::string RECORD = "one more record\n";

struct group_case {
    const char* what;
    bool waits;                                         // the other program waits for the run
    std::function<void(const std::string& f)> act;
    int code;
    std::function<std::string(const std::string& plain)> expect;   // what f holds afterwards
};

const group_case CASES[] = {
    {"an editor saves a new version over one file", false,
     [](const std::string& f) {
         write_all(f + ".new", NEW_VERSION);
         ASSERT_EQ(rename((f + ".new").c_str(), f.c_str()), 0);
     },
     FC_CHANGED, [](const std::string&) { return NEW_VERSION; }},
    {"a process appends a record to one file", true,
     [](const std::string& f) {
         const int fd = open(f.c_str(), O_WRONLY | O_APPEND);
         [[maybe_unused]] ssize_t w = write(fd, RECORD.data(), RECORD.size());
         close(fd);
     },
     FC_WRITERS, [](const std::string& plain) { return plain + RECORD; }},
};

TEST_F(Groups, AnotherProgramsChangeToOneFileOfAGroupIsKeptAndTheRestCiphered) {
    const tree_t t(path("t"), 1, 40);   // one group, flushed and named once all of it is written
    for (const group_case& c : CASES) {
        SCOPED_TRACE(c.what);
        bool caught = false;
        for (int k = 0; k < 100 && !caught; ++k) {
            t.write_plain();
            batch_run run({t.root}, path("errors"), "--recursive");
            const std::string f = stop_in_group(run.pid, t, size_t(k) * 7);
            caught = !f.empty();
            if (!caught) {
                kill(run.pid, SIGCONT);
                EXPECT_EQ(run.wait(), 0) << run.errors();
                continue;
            }
            const std::string plain = e2e::slurp(f);
            std::thread other;
            if (c.waits) {
                other = std::thread([&] { c.act(f); });
                const long end = e2e::now_us() + 20000000L;
                while (!lease_breaking(f) && e2e::now_us() < end) usleep(100);
                ASSERT_TRUE(lease_breaking(f)) << "the other program's open did not wait for the run";
            } else {
                c.act(f);
            }
            kill(run.pid, SIGCONT);
            const int status = run.wait();
            if (other.joinable()) other.join();
            EXPECT_EQ(status, 1) << run.errors();
            EXPECT_EQ(run.errors().find("sealix: " + f + ": " + fcrypt_reason(c.code)), 0u) << run.errors();
            EXPECT_EQ(e2e::slurp(f), c.expect(plain)) << "the other program's change was lost";
            for (size_t i = 0; i < t.names.size(); ++i) {
                if (t.file(0, i) == f) continue;
                EXPECT_EQ(e2e::slurp(t.file(0, i)), t.ciphered[i]) << t.file(0, i) << " was not ciphered";
            }
            EXPECT_EQ(e2e::names_in(t.root + "/a").size(), t.names.size());
        }
        EXPECT_TRUE(caught) << "the run was never caught with a group's copies waiting";
    }
}

}  // namespace
