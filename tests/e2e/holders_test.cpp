// Other programs that hold the file: one with it open for writing or mapped writable before
// the pass, one that opens it for writing during the pass and writes only after it, and one
// that saves a new version while the pass is held at the step that replaces the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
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

// ---------------------------------------------------------------- other users' programs, unseen

// On a file system without leases (ramfs), a user who is not root cannot look into another
// user's programs: where the file's permissions let one of them write it, the pass cannot be
// sure that none holds it open, and refuses unless --force.
constexpr uid_t NOBODY = 65534;
constexpr gid_t OTHER_GROUP = 54322;

// Another user's program holding the file as `flags` say (in NOBODY's group too when asked),
// until it is told to write its late line and end.
struct other_user_holder {
    pid_t pid = -1;
    int go = -1;
    bool opened = false;
    other_user_holder(const std::string& f, int flags, bool in_nobodys_group) {
        int ready[2], wait[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(wait, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(wait[1]);   // so that the read below ends when the test closes its end
            const gid_t groups[] = {OTHER_GROUP, NOBODY};
            if (setgroups(in_nobodys_group ? 2 : 1, groups) != 0 || setresgid(OTHER_GROUP, OTHER_GROUP, OTHER_GROUP) != 0 ||
                setresuid(OTHER, OTHER, OTHER) != 0)
                _exit(120);
            const int fd = open(f.c_str(), flags);
            const char said = fd >= 0 ? 'y' : 'n';
            [[maybe_unused]] ssize_t w = write(ready[1], &said, 1);
            char c;
            [[maybe_unused]] ssize_t r = read(wait[0], &c, 1);
            if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY) w = write(fd, LATE.data(), LATE.size());
            _exit(0);
        }
        close(ready[1]);
        close(wait[0]);
        go = wait[1];
        char said = 'n';
        opened = read(ready[0], &said, 1) == 1 && said == 'y';
        close(ready[0]);
    }
    // Writes its late line, if it may, and ends.
    void finish() {
        if (go >= 0) close(go);
        go = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~other_user_holder() { finish(); }
};

// `sealix -c` (and the options given) run as NOBODY; its status, its errors in *errors. With
// hide_others, in a mount namespace of its own whose /proc hides other users' processes.
int crypt_as_nobody(const std::string& f, const std::string& pw, const std::vector<std::string>& options,
                    bool hide_others, std::string* errors) {
    const std::string err = pw + ".errors";
    const pid_t pid = fork();
    if (pid == 0) {
        if (hide_others && (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                            mount("proc", "/proc", "proc", 0, "hidepid=invisible") != 0))
            _exit(121);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (e < 0 || dup2(e, 2) < 0 || setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
            setresuid(NOBODY, NOBODY, NOBODY) != 0)
            _exit(120);
        std::vector<std::string> all = {e2e::binary(), "-c", "--password-file", pw};
        all.insert(all.end(), options.begin(), options.end());
        all.push_back(f);
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    *errors = slurp(err);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct unseen_case {
    const char* what;
    mode_t mode;
    int holder_flags;        // -1: no other program holds it
    bool holder_in_group;    // the holder is in the file's group (NOBODY's)
    bool force;
    bool refused;            // otherwise ciphered
    bool hidepid = false;    // /proc hides other users' processes from the pass altogether
};

const unseen_case UNSEEN[] = {
    {"writable by others, held for appending by another user", 0666, O_WRONLY | O_APPEND, false, false, true},
    {"writable by the group, held for writing by a member", 0660, O_RDWR, true, false, true},
    {"writable by others, held by no one", 0666, -1, false, false, true},
    {"writable by others, held, and --force", 0666, O_WRONLY | O_APPEND, false, true, false},
    {"writable by its owner only, held for reading by another user", 0644, O_RDONLY, false, false, false},
    {"writable by the group, whose member holds it for reading", 0640, O_RDONLY, true, false, false},
    {"writable by others, held, other users' processes hidden", 0666, O_WRONLY | O_APPEND, false, false, true, true},
    {"writable by its owner only, other users' processes hidden", 0644, O_RDONLY, false, false, false, true},
};

struct UnseenWriters : scratch {
    std::string mnt;
    bool mounted = false;
    void SetUp() override {
        scratch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0, "root, to mount a ramfs and to run programs as other users");
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        mnt = path("mnt");
        ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
        mounted = std::system(("mount -t ramfs ramfs '" + mnt + "' 2>/dev/null").c_str()) == 0;
        REQUIRE_OR_SKIP(mounted, "a ramfs, a file system without leases");
        ASSERT_EQ(chown(mnt.c_str(), NOBODY, NOBODY), 0);
        write_all(path("pw"), "pw\n", 0644);
    }
    void TearDown() override {
        if (mounted) [[maybe_unused]] int r = std::system(("umount '" + mnt + "'").c_str());
        scratch::TearDown();
    }
};

TEST_F(UnseenWriters, AFileOtherUsersMayWriteIsRefusedWithoutALeaseUnlessForced) {
    const std::string plain = pattern(6000, 12), f = mnt + "/log";
    const std::string words = "sealix: " + f + ": Cannot see every program that may write the file - nothing was changed (code 20)\n";
    for (const unseen_case& c : UNSEEN) {
        SCOPED_TRACE(c.what);
        write_all(f, plain, c.mode);
        ASSERT_EQ(chown(f.c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
        std::unique_ptr<other_user_holder> holder;
        if (c.holder_flags >= 0) {
            holder = std::make_unique<other_user_holder>(f, c.holder_flags, c.holder_in_group);
            ASSERT_TRUE(holder->opened);
        }
        std::string errors;
        const std::vector<std::string> options = c.force ? std::vector<std::string>{"--force"} : std::vector<std::string>{};
        const int status = crypt_as_nobody(f, path("pw"), options, c.hidepid, &errors);
        if (holder) holder->finish();
        const bool wrote = c.holder_flags >= 0 && (c.holder_flags & O_ACCMODE) != O_RDONLY;
        const std::string held = !wrote ? plain : c.holder_flags & O_APPEND ? plain + LATE : LATE + plain.substr(LATE.size());
        if (c.refused) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(errors, words);
            EXPECT_TRUE(read_all(f) == held);
        } else {
            EXPECT_EQ(status, 0) << errors;
            EXPECT_TRUE(read_all(f) == model_cipher(plain, "pw"));   // what --force gives up: the late line
        }
        EXPECT_TRUE(temps_in(mnt).empty());
    }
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
