// The password in the full-screen program's memory: gone after each of the three ways a
// password ends (Escape, a pass, a failed pass), never written to a core dump; and the
// process's guards, in place from the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/batch_run.h"
#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

const std::string SECRET = "Tq8vLm2Rw9Xc4Kz7Jp3Hs6Nb5Gd1Ff0Yy8Ee2Uu";

// Places in the process's memory that hold eight bytes in a row of the secret, at one of
// the eight-byte steps: any run of fifteen or more bytes of it that survived is found.
std::vector<std::string> residue(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> found;
    if (mem < 0) return {"/proc/PID/mem cannot be read"};
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) != 3 || perms[0] != 'r') continue;
        if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
        std::string region(end - start, '\0');
        const ssize_t got = pread(mem, region.data(), region.size(), off_t(start));
        if (got <= 0) continue;
        for (size_t at = 0; at + 8 <= SECRET.size(); at += 8)
            for (const char* p = region.data(); (p = static_cast<const char*>(
                                                     memmem(p, size_t(region.data() + got - p), SECRET.data() + at, 8)));
                 ++p) {
                char where[64];
                std::snprintf(where, sizeof where, "bytes %zu.. at %#lx in ", at, start + size_t(p - region.data()));
                found.push_back(where + line);
            }
    }
    close(mem);
    return found;
}

// With the process stopped, so that nothing moves while it is read; one line per place.
std::string residue_stopped(e2e::term& t) {
    kill(t.pid(), SIGSTOP);
    e2e::wait_stopped(t.pid());
    std::string places;
    for (const std::string& p : residue(t.pid())) places += p + "\n";
    kill(t.pid(), SIGCONT);
    return places;
}

// Whether the screen shows text on any row now.
bool shows(e2e::term& t, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (t.row_text(r).find(text) != std::string::npos) return true;
    return false;
}

bool screen_has(e2e::term& t, const std::string& text, int timeout_ms = 5000) {
    return t.wait_for([&] { return shows(t, text); }, timeout_ms);
}

struct Secrets : ::testing::Test {
    e2e::tempdir dir;
    void SetUp() override {
        REQUIRE_OR_SKIP(geteuid() == 0, "root, to read the memory of a program that guards it");
    }
    e2e::options here() {
        e2e::options o;
        o.cwd = dir.path;
        return o;
    }
    // Up to the typed password.
    void type_secret(e2e::term& t, const std::string& file) {
        ASSERT_TRUE(t.wait_text(0, "[Sealix v.1.3]"));
        t.settle();
        t.send(file.substr(0, 1));
        t.key_enter();
        ASSERT_TRUE(t.wait_text(10, "[Password]"));
        t.settle();
        t.send(SECRET);   // at once, as a paste or a busy machine gives it
        // Every character taken: the field shows a mark for each.
        std::string marks;
        for (size_t i = 0; i < SECRET.size(); ++i) marks += "\u25a0";
        ASSERT_TRUE(t.wait_for([&] { return t.row_text(12).find(marks) != std::string::npos; }, 60000)) << t.row_text(12);
        ASSERT_NE(residue_stopped(t), "");   // the scan sees the password while it is in use
    }
};

// The sentry is made before the password is typed: no copy of it is ever in its memory.
TEST_F(Secrets, TheSentryNeverHoldsThePassword) {
    dir.file("plain.bin", "some bytes to cipher");
    e2e::term t({e2e::binary()}, here());
    type_secret(t, "plain.bin");
    const pid_t sentry = e2e::sentry_of(t.pid());
    ASSERT_GT(sentry, 0) << "no sentry beside the program";
    std::string places;
    for (const std::string& p : residue(sentry)) places += p + "\n";
    EXPECT_EQ(places, "");
    t.key_enter();
    ASSERT_TRUE(t.wait_text(12, "* FINISHED! *"));
    EXPECT_EQ(e2e::sentry_of(t.pid()), sentry);   // the same one, made before the password
    places.clear();
    for (const std::string& p : residue(sentry)) places += p + "\n";
    EXPECT_EQ(places, "");
    EXPECT_EQ(t.wait_exit(10000), 0);
}

TEST_F(Secrets, NoCopyLeftAfterEscapeAPassOrAFailure) {
    dir.file("plain.bin", "some bytes to cipher");
    {
        SCOPED_TRACE("Escape");
        e2e::term t({e2e::binary()}, here());
        type_secret(t, "plain.bin");
        t.key_escape();
        ASSERT_TRUE(t.wait_text(22, "[Help]"));
        t.settle();
        EXPECT_EQ(residue_stopped(t), "");
        t.key_escape();
        EXPECT_EQ(t.wait_exit(10000), 0);
    }
    {
        SCOPED_TRACE("a pass");
        e2e::term t({e2e::binary()}, here());
        type_secret(t, "plain.bin");
        t.key_enter();
        ASSERT_TRUE(t.wait_text(12, "* FINISHED! *"));
        EXPECT_EQ(residue_stopped(t), "");
        EXPECT_EQ(t.wait_exit(10000), 0);
    }
    {
        // Large enough for the keystream to be made ahead on a thread of its own.
        SCOPED_TRACE("a pass over a large file");
        dir.file("large.bin", std::string(size_t{8} << 20, 'x'));
        e2e::term t({e2e::binary()}, here());
        type_secret(t, "large.bin");
        t.key_enter();
        ASSERT_TRUE(t.wait_text(12, "* FINISHED! *", 20000));
        EXPECT_EQ(residue_stopped(t), "");
        EXPECT_EQ(t.wait_exit(10000), 0);
    }
    {
        SCOPED_TRACE("a failed pass");
        ASSERT_EQ(chmod((dir.path + "/plain.bin").c_str(), 0444), 0);
        e2e::term t({e2e::binary()}, here());
        type_secret(t, "plain.bin");
        t.key_enter();
        ASSERT_TRUE(screen_has(t, "[ Error ]"));
        t.settle();
        EXPECT_EQ(residue_stopped(t), "");
        t.key_enter();
        EXPECT_EQ(t.wait_exit(10000), 1);
    }
}

// Stops the program at its first read or open of `file` (as the kernel reports it), starts
// `meanwhile`, and lets it go on; false when no such event came.
bool stop_at_first(e2e::term& t, const std::string& file, uint32_t event, const std::function<void()>& meanwhile,
                   bool waits_for_lease) {
    const int in = inotify_init1(IN_CLOEXEC);
    if (in < 0 || inotify_add_watch(in, file.c_str(), event) < 0) return false;
    t.key_enter();
    pollfd p = {in, POLLIN, 0};
    const bool seen = poll(&p, 1, 20000) == 1;
    if (seen) kill(t.pid(), SIGSTOP);
    close(in);
    if (!seen) return false;
    if (!waits_for_lease) {   // done whole while the program stands still
        meanwhile();
        kill(t.pid(), SIGCONT);
        return true;
    }
    // On a thread, since an open for writing waits for the program to let its lease go.
    std::thread other(meanwhile);
    kill(t.pid(), SIGCONT);
    other.join();
    return true;
}

// A pass over a file large enough for the keystream to be made ahead on a thread of its own,
// failing before its first block is ciphered (another program empties the file as the pass
// opens it) and midway (another program opens it for writing): the thread's stack made keystream
// from the password, and it must not keep a copy once the pass has failed.
TEST_F(Secrets, NoCopyLeftAfterALargePassFails) {
    const std::string mnt = dir.path + "/small";
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    REQUIRE_OR_SKIP(mount("sealix-test", mnt.c_str(), "tmpfs", 0, "size=80m") == 0,
                    std::string("root, to mount a tmpfs: ") + std::strerror(errno));
    // Unmounted on every way out, a failed assertion's too.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        &mnt, [](const std::string* at) { umount2(at->c_str(), MNT_DETACH); });
    struct failing_case {
        const char* what;
        uint32_t event;
        std::function<void(const std::string& file)> meanwhile;
        bool waits_for_lease;   // its action waits for the program to let its lease go
    };
    const failing_case cases[] = {
        {"emptied before its first block", IN_OPEN, [](const std::string& file) { EXPECT_EQ(truncate(file.c_str(), 0), 0); },
         true},
        // (A disk filling midway no longer fails a pass: its room is taken before it reads.)
        {"another program opening it for writing midway", IN_ACCESS,
         [](const std::string& file) {
             const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);   // breaks the lease, waits for nothing
             if (fd >= 0) close(fd);
         },
         false},
    };
    e2e::options o;
    o.cwd = mnt;
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The program may be stopped only after it has looked at the file again behind its
        // open: emptied before that, the file is ciphered as the empty file it now is, which
        // tells nothing here, and the try is made again. So is a pass that ran to its end
        // before the stop landed (32 MiB take milliseconds; on a busy machine the test may
        // not run again for longer): a pass that let a writer be would never fail.
        bool failed = false;
        for (int k = 0; k < 3 && !failed; ++k) {
            unlink((mnt + "/fill").c_str());
            const std::string file = mnt + "/large.bin";
            const std::string plain(size_t{32} << 20, 'x');
            std::ofstream(file, std::ios::binary) << plain;
            e2e::term t({e2e::binary()}, o);
            type_secret(t, "large.bin");
            ASSERT_TRUE(stop_at_first(t, file, c.event, [&] { c.meanwhile(file); }, c.waits_for_lease));
            const auto ended = [&] { return shows(t, "[ Error ]") || shows(t, "[Program Information]"); };
            ASSERT_TRUE(t.wait_for(ended, 30000));   // 32 MiB read, on a busy machine
            if (!shows(t, "[ Error ]")) {
                EXPECT_EQ(t.wait_exit(10000), 0);
                continue;
            }
            failed = true;
            t.settle();
            EXPECT_EQ(residue_stopped(t), "");
            t.key_enter();
            EXPECT_EQ(t.wait_exit(10000), 1);
            if (c.event == IN_ACCESS) {
                std::ifstream in(file, std::ios::binary);
                EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == plain) << "the file was changed";
            }
        }
        EXPECT_TRUE(failed) << "in 3 tries the pass never failed";
    }
}

// The kernel writes core dumps by this pattern; only a plain file name in the working
// directory lets the test see whether one was written.
bool cores_land_in_cwd() {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
}

// Bit n-1 of a signal mask line of /proc/PID/status.
bool status_mask_has(pid_t pid, const std::string& field, int signo) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signo - 1)) & 1;
    return false;
}

// Under `ulimit -c unlimited` the program still gives itself no core limit and ignores
// SIGXFSZ; where the kernel writes core dumps into the working directory, SIGQUIT is seen to
// leave none there.
TEST_F(Secrets, NoCoreDumpAndNoFatalFileSizeSignal) {
    dir.file("plain.bin", "some bytes");
    struct rlimit was {};
    getrlimit(RLIMIT_CORE, &was);
    const struct rlimit all = {RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &all), 0);   // what `ulimit -c unlimited` gives the program
    e2e::term t({e2e::binary()}, here());
    setrlimit(RLIMIT_CORE, &was);
    type_secret(t, "plain.bin");
    EXPECT_TRUE(status_mask_has(t.pid(), "SigIgn", SIGXFSZ));
    std::ifstream limits("/proc/" + std::to_string(t.pid()) + "/limits");
    const std::string text{std::istreambuf_iterator<char>(limits), {}};
    EXPECT_TRUE(std::regex_search(text, std::regex("Max core file size +0 +0 "))) << text;
    kill(t.pid(), SIGQUIT);
    EXPECT_EQ(t.wait_exit(10000), 128 + SIGQUIT);
    if (!cores_land_in_cwd()) return;   // the machine's own setting sends them elsewhere
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_NE(e.path().filename().string().rfind("core", 0), 0u) << e.path() << " was dumped";
}

}  // namespace
