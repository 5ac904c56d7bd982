// Other programs that hold the file: one with it open for writing or mapped writable before
// the pass, one that opens it for writing during the pass and writes only after it, and one
// that saves a new version while the pass is held at the step that replaces the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <functional>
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
using e2e::slurp;

constexpr uid_t OTHER = 54321;
const std::string LATE = "LATE\n";

bool refused_for(const batch_run& run, const std::string& f, int code) {
    return run.errors().rfind("sealix: " + f + ": " + fcrypt_reason(code), 0) == 0;
}

// ---------------------------------------------------------------- held before the pass

// How another program holds the file; what it still holds is written through afterwards.
struct holder_t {
    int fd = -1;
    char* map = nullptr;
    size_t len = 0;
    void write_late() {
        if (map) std::memcpy(map, LATE.data(), LATE.size());
        if (fd >= 0) [[maybe_unused]] ssize_t w = write(fd, LATE.data(), LATE.size());
    }
    ~holder_t() {
        if (map) munmap(map, len);
        if (fd >= 0) close(fd);
    }
};

struct hold_case {
    const char* what;
    std::function<void(const std::string& f, holder_t* h)> hold;
    std::function<std::string(const std::string& plain)> after;   // what f holds in the end
};

const hold_case HOLDS[] = {
    {"a descriptor open for appending",
     [](const std::string& f, holder_t* h) { h->fd = open(f.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); },
     [](const std::string& plain) { return plain + LATE; }},
    {"a descriptor open for reading and writing",
     [](const std::string& f, holder_t* h) { h->fd = open(f.c_str(), O_RDWR | O_CLOEXEC); },
     [](const std::string& plain) { return LATE + plain.substr(LATE.size()); }},
    {"a shared writable mapping, its descriptor closed",
     [](const std::string& f, holder_t* h) {
         const int fd = open(f.c_str(), O_RDWR | O_CLOEXEC);
         h->len = 4096;
         void* m = mmap(nullptr, h->len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         h->map = m == MAP_FAILED ? nullptr : static_cast<char*>(m);
         close(fd);
     },
     [](const std::string& plain) { return LATE + plain.substr(LATE.size()); }},
};

struct Holders : scratch {};

TEST_F(Holders, FileOpenForWritingElsewhereIsRefusedBeforeWriting) {
    const std::string plain = pattern(100000, 3), f = path("log.txt");
    for (const hold_case& c : HOLDS) {
        SCOPED_TRACE(c.what);
        write_all(f, plain);
        int status;
        {
            holder_t h;
            c.hold(f, &h);
            ASSERT_TRUE(h.fd >= 0 || h.map);
            batch_run run({f}, path("errors"));
            status = run.wait();
            EXPECT_TRUE(refused_for(run, f, FC_WRITERS)) << run.errors();
            // Refused before the copy's first block: all it wrote is its message.
            EXPECT_GE(run.written, 0);
            EXPECT_LT(run.written, 4096) << "bytes written by a pass that was to write nothing";
            h.write_late();
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(read_all(f) == c.after(plain));
        EXPECT_TRUE(temps_in(dir).empty());
    }
}

// Where no lease can be had (root without CAP_LEASE on another user's file), the other
// program's descriptor or mapping is found all the same.
int crypt_without_lease(const std::string& f, const std::string& dir) {
    int st = 0;
    waitpid(e2e::crypt_unleased(f, dir), &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(Holders, WithoutALeaseTheWriterIsStillFound) {
    REQUIRE_OR_SKIP(geteuid() == 0, "root, to run the program without CAP_LEASE");
    const std::string plain = pattern(5000, 4), f = path("theirs");
    for (const hold_case& c : HOLDS) {
        SCOPED_TRACE(c.what);
        write_all(f, plain);
        ASSERT_EQ(chown(f.c_str(), OTHER, OTHER), 0);
        int status;
        {
            holder_t h;
            c.hold(f, &h);
            ASSERT_TRUE(h.fd >= 0 || h.map);
            status = crypt_without_lease(f, dir);
            h.write_late();
        }
        EXPECT_EQ(status, 1) << read_all(path("errors"));
        EXPECT_EQ(read_all(path("errors")).rfind("sealix: " + f + ": " + fcrypt_reason(FC_WRITERS), 0), 0u)
            << read_all(path("errors"));
        EXPECT_TRUE(read_all(f) == c.after(plain));
    }
    // And with no other program holding it, the pass goes on without a lease.
    write_all(f, plain);
    ASSERT_EQ(chown(f.c_str(), OTHER, OTHER), 0);
    EXPECT_EQ(crypt_without_lease(f, dir), 0) << read_all(path("errors"));
    EXPECT_TRUE(read_all(f) == model_cipher(plain, "pw"));
}

// ---------------------------------------------------------------- opened during the pass

struct WriterMeanwhile : scratch {
    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0 && e2e::bytes_written(getpid()) >= 0,
                        "root and /proc/PID/io, to act while a pass is under way");
    }
};

// A program that opens the file for writing while it is ciphered and writes once the pass
// is over: the pass gives way at the next block, long before the end of the file, and what
// the program writes lands in the file.
TEST_F(WriterMeanwhile, OpeningForWritingDuringThePassWins) {
    const std::string plain = pattern(size_t(64) << 20, 9), f = path("big");
    write_all(f, plain);
    batch_run run({f}, path("errors"));
    ASSERT_TRUE(run.stop_at(4 << 20));
    int fd = -1;
    std::thread writer([&] { fd = open(f.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); });
    // The open is under way, waiting for the stopped pass to let go of its lease.
    bool breaking = false;
    for (const long end = e2e::now_us() + 60000000L; !breaking && e2e::now_us() < end; usleep(1000))
        breaking = e2e::lease_breaking(f);
    EXPECT_TRUE(breaking) << "the writer's open never waited on the lease";
    kill(run.pid, SIGCONT);
    const int status = run.wait();
    writer.join();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, LATE.data(), LATE.size()), ssize_t(LATE.size()));
    close(fd);
    EXPECT_EQ(status, 1) << run.errors();
    EXPECT_TRUE(refused_for(run, f, FC_WRITERS)) << run.errors();
    EXPECT_TRUE(slurp(f) == plain + LATE);
    EXPECT_EQ(e2e::names_in(dir), (std::vector<std::string>{"big", "errors"}));
    // Stopped at the block after the break, not at the end of the copy.
    EXPECT_GT(run.written, 0);
    EXPECT_LT(run.written, (long long)(plain.size()) / 2) << "bytes written after the writer asked";
}

// Without a lease the pass is not told of a writer's open: the last look before the swap
// finds the writer that opened the file meanwhile, and the pass is refused.
TEST_F(WriterMeanwhile, WithoutALeaseAWriterThatOpenedDuringThePassIsFound) {
    const std::string plain = pattern(size_t(16) << 20, 10), f = path("theirs");
    write_all(f, plain);
    ASSERT_EQ(chown(f.c_str(), OTHER, OTHER), 0);
    const pid_t pid = e2e::crypt_unleased(f, dir);
    bool under_way = false;
    for (const long end = e2e::now_us() + 60000000L; !under_way && e2e::now_us() < end; usleep(100)) {
        under_way = e2e::bytes_written(pid) >= (1 << 20);
        if (!under_way && waitpid(pid, nullptr, WNOHANG) == pid) break;
    }
    ASSERT_TRUE(under_way) << "the pass ended before it could be held";
    kill(pid, SIGSTOP);
    const int fd = open(f.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    kill(pid, SIGCONT);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << read_all(path("errors"));
    EXPECT_EQ(read_all(path("errors")).rfind("sealix: " + f + ": " + fcrypt_reason(FC_WRITERS), 0), 0u)
        << read_all(path("errors"));
    ASSERT_EQ(write(fd, LATE.data(), LATE.size()), ssize_t(LATE.size()));
    close(fd);
    EXPECT_TRUE(slurp(f) == plain + LATE);
    EXPECT_EQ(e2e::names_in(dir), (std::vector<std::string>{"errors", "pw", "theirs"}));
}

// ---------------------------------------------------------------- held at the last step

bool have_gdb() { return std::system("command -v gdb >/dev/null 2>&1") == 0; }

// What a run under gdb came to: whether it stopped at a breakpoint at all, and the program's
// exit status (-1 where it did not exit: killed there, or never run).
struct held_t {
    bool stopped = false;
    int status = -1;
};

// The program run under gdb, stopped at the call that replaces the file (whatever form of
// rename it makes), where `meanwhile` runs as a shell command before it goes on.
held_t run_held_at(const std::string& dir, const std::string& file, const std::string& breaks,
                   const std::string& meanwhile, bool kill_there) {
    std::ofstream(dir + "/pw") << "pw\n";
    std::ofstream script(dir + "/gdb.cmd");
    // The signal that tells of a broken lease goes to the program, without a stop.
    script << "set breakpoint pending on\nset confirm off\nhandle SIG34 nostop noprint pass\n"
           << breaks << "\n"
           << "run -c '" << file << "' < '" << dir << "/pw' 2> '" << dir << "/errors'\n"
           << "shell " << meanwhile << "\n"
           << (kill_there ? "kill\n" : "delete\ncontinue\n");
    script.close();
    const std::string cmd = "cd '" + dir + "' && gdb -nx -batch -x gdb.cmd '" + e2e::binary() + "' > gdb.out 2>&1";
    [[maybe_unused]] int r = std::system(cmd.c_str());
    std::ifstream out(dir + "/gdb.out");
    const std::string log((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    held_t held;
    // "Breakpoint 1, renameat (...)", "Breakpoint 1.2, ..." (one of its locations), or with
    // threads "Thread 1 "sealix" hit Breakpoint 1, ...".
    for (size_t at = log.find("Breakpoint "); at != std::string::npos && !held.stopped; at = log.find("Breakpoint ", at + 1)) {
        size_t end = at + 11;
        while (end < log.size() && (std::isdigit(static_cast<unsigned char>(log[end])) || log[end] == '.')) ++end;
        held.stopped = end > at + 11 && end < log.size() && log[end] == ',';
    }
    const size_t at = log.rfind("exited with code ");
    if (log.find("exited normally") != std::string::npos) held.status = 0;
    else if (at != std::string::npos) held.status = std::stoi(log.substr(at + 17), nullptr, 8);
    return held;
}

held_t run_held_at_rename(const std::string& dir, const std::string& file, const std::string& meanwhile) {
    return run_held_at(dir, file, "break renameat\nbreak renameat2\nbreak rename", meanwhile, false);
}

struct HeldAtTheStep : scratch {
    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(have_gdb(), "gdb, to hold the pass at its last step");
        REQUIRE_OR_SKIP(geteuid() == 0, "root, for gdb to trace the program, which forbids tracing");
    }
    std::vector<std::string> left() {
        std::vector<std::string> names;
        for (const std::string& n : e2e::names_in(dir))
            if (n != "pw" && n != "gdb.cmd" && n != "gdb.out" && n != "errors") names.push_back(n);
        return names;
    }
};

const std::string NEW_VERSION = "NEW\n";

// Another program's change landing while the pass stands at the swap: the pass is refused,
// and every file is as the other program left it.
struct change_case {
    const char* what;
    const char* meanwhile;                                // a shell command in the directory
    std::vector<std::pair<std::string, bool>> after;      // each name, and whether it holds NEW (or the plain file)
};

const change_case CHANGES[] = {
    {"a save lands over the file", "echo NEW > .n && mv .n f.txt", {{"f.txt", true}}},
    {"the file moves away and another takes its name", "mv f.txt g.txt && echo NEW > f.txt",
     {{"f.txt", true}, {"g.txt", false}}},
};

TEST_F(HeldAtTheStep, AnotherProgramsChangeThereIsKept) {
    const std::string plain = pattern(20000, 5);
    for (const change_case& c : CHANGES) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : left()) unlink(path(n).c_str());
        write_all(path("f.txt"), plain);
        const held_t held = run_held_at_rename(dir, "f.txt", c.meanwhile);
        EXPECT_TRUE(held.stopped) << read_all(path("gdb.out"));
        EXPECT_EQ(held.status, 1) << read_all(path("gdb.out"));
        EXPECT_EQ(read_all(path("errors")).rfind("sealix: f.txt: " + std::string(fcrypt_reason(FC_CHANGED)), 0), 0u)
            << read_all(path("errors"));
        std::vector<std::string> names;
        for (const auto& [name, is_new] : c.after) {
            EXPECT_TRUE(read_all(path(name)) == (is_new ? NEW_VERSION : plain)) << name;
            names.push_back(name);
        }
        EXPECT_EQ(left(), names);
    }
}

TEST_F(HeldAtTheStep, NothingChangingThereStillCiphers) {
    const std::string plain = pattern(20000, 6);
    write_all(path("f.txt"), plain);
    const held_t held = run_held_at_rename(dir, "f.txt", "true");
    EXPECT_TRUE(held.stopped) << read_all(path("gdb.out"));
    EXPECT_EQ(held.status, 0) << read_all(path("gdb.out"));
    EXPECT_TRUE(read_all(path("f.txt")) == model_cipher(plain, "pw"));
    EXPECT_EQ(left(), std::vector<std::string>{"f.txt"});
}

// A program that opens the file for writing while the pass stands at the swap: the pass
// gives way, and the writer's bytes land in the file under its name, not in the old file
// that the pass would have removed.
TEST_F(HeldAtTheStep, AWriterOpeningThereWritesToTheFile) {
    const std::string plain = pattern(20000, 8);
    write_all(path("f.txt"), plain);
    // The writer in the background; the pass goes on once its open waits on the lease.
    const std::string meanwhile =
        "ino=$(stat -c %i f.txt); (echo LATE >> f.txt; touch wrote) & i=0; "
        "while [ $i -lt 6000 ] && ! grep -q \" BREAKING .*:$ino \" /proc/locks; do sleep 0.01; i=$((i+1)); done";
    const held_t held = run_held_at_rename(dir, "f.txt", meanwhile);
    EXPECT_TRUE(held.stopped) << read_all(path("gdb.out"));
    EXPECT_EQ(held.status, 1) << read_all(path("gdb.out"));
    EXPECT_EQ(read_all(path("errors")).rfind("sealix: f.txt: " + std::string(fcrypt_reason(FC_WRITERS)), 0), 0u)
        << read_all(path("errors"));
    struct stat st {};
    for (const long end = e2e::now_us() + 60000000L; stat(path("wrote").c_str(), &st) != 0 && e2e::now_us() < end;)
        usleep(1000);
    EXPECT_TRUE(read_all(path("f.txt")) == plain + LATE) << "the writer's bytes are not in the file";
    unlink(path("wrote").c_str());
    EXPECT_EQ(left(), std::vector<std::string>{"f.txt"});
}

// Killed outright there, before the step or after it, with the old file not yet gone: the
// killed program's sentry leaves the file as it was and nothing beside it.
TEST_F(HeldAtTheStep, KilledThereLeavesTheFileAndNothingElse) {
    e2e::adopt_orphans();
    const std::string plain = pattern(20000, 7);
    for (const char* at : {"renameat\nbreak renameat2", "unlinkat"}) {
        SCOPED_TRACE(std::string("killed at ") + at);
        write_all(path("f.txt"), plain);
        const held_t held = run_held_at(dir, "f.txt", std::string("break ") + at, "true", true);
        // Stopped there and killed there: no exit of its own.
        EXPECT_TRUE(held.stopped) << read_all(path("gdb.out"));
        EXPECT_EQ(held.status, -1) << read_all(path("gdb.out"));
        e2e::wait_sentries();
        EXPECT_TRUE(read_all(path("f.txt")) == plain);
        EXPECT_EQ(left(), std::vector<std::string>{"f.txt"});
    }
}

}  // namespace
