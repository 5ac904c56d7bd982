// Passwords from a file or a descriptor, standard input ciphered to standard output, and a
// ciphered copy into another file, run through a shell as scripts run them; and a stream
// of 1 GiB through a pipe, compared byte for byte with the pass's output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

// The tests run the real program in the fixture's scratch directory, through a shell line, on a
// terminal or by fork and exec, and judge it by its exit status, its messages and the bytes of the
// files left behind. The first test plays a table of shell lines, and the later ones build their
// own files, terminals, mounts or pipes. Expected cipher text comes from model_cipher, except for
// the long stream, whose reference is the program's own --output copy of the same bytes. In the
// pipe tests each process closes the pipe ends it does not use, since a leftover write end keeps
// the reader from seeing the end of the data.
struct shell_result {
    int status;
    std::string err;
};

// A line of shell in dir, with $S the sealix under test and no terminal to ask at.
shell_result shell(const std::string& dir, const std::string& line) {
    // The redirections belong to the brace group alone, so stdout and err land in dir after the
    // cd, and a redirection inside the line still wins for its own command. The status is that of
    // the line's last command: in a pipeline ending in cat it is cat's, so there only the bytes of
    // out show whether the filter worked.
    const std::string script = "cd '" + dir + "' && S='" + e2e::binary() + "' && { " + line + " ; } >stdout 2>err";
    // setsid puts the run in a session of its own without a controlling terminal, so nothing can
    // be asked at the one the tests run from; -w waits and hands on the status. The script travels
    // as $0, which spares quoting it a second time.
    const std::string cmd = "setsid -w sh -c \"$0\" </dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), script.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec fails. _exit leaves without running the test process's exit
        // handlers or flushing its copied buffers a second time.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // An end by signal is told as shells tell it, 128 plus the number: SIGTERM, 15, gives 143. The
    // err file is read after the wait, when the shell has finished with it.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), read_all(dir + "/err")};
}

// A pipe may take fewer bytes than offered, so the rest is offered again from where the last write
// stopped. An error, or a write of nothing, gives up with false, with part of the data possibly
// written.
bool e2e_write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

using Streams = scratch;

// The length matters: 21 bytes in the first line and 20 in the second make the 41 that the dry
// run's row expects in its message.
const std::string PLAIN = "The plain text of f,\nwith a second line.\n";

// What a file holds after a case: the plain text, its cipher under "pw", or a given text.
enum holds { PLAIN_TEXT, CIPHERED, OLD_TEXT, PASSWORD, NOTHING, CIPHERED_EMPTY };

// One expectation about one file, named relative to the scratch directory; what serves as an index
// into the want array of the test.
struct file_check {
    const char* name;
    holds what;
};

struct stream_case {
    const char* what;
    const char* line;
    int status;
    std::vector<file_check> after;
    const char* told = nullptr;   // in the message: every refused run names what it tells
};

// f holds PLAIN, pw the password line, old an older file.
const stream_case CASES[] = {
    {"password file", "$S -c --password-file pw f", 0, {{"f", CIPHERED}, {"pw", PASSWORD}}},
    {"password file, short form of the long option", "$S -c --password-fi=pw f", 0, {{"f", CIPHERED}}},
    {"password descriptor", "$S -c --password-fd 3 f 3<pw", 0, {{"f", CIPHERED}}},
    {"password descriptor from a pipe", "cat pw | $S -c --password-fd 0 f", 0, {{"f", CIPHERED}}},
    {"password piped on standard input", "cat pw | $S -c f", 0, {{"f", CIPHERED}}},
    {"filter, password file", "$S -c --password-file pw - <f >out", 0, {{"out", CIPHERED}, {"f", PLAIN_TEXT}}},
    {"filter, password descriptor", "$S -c --password-fd 3 - <f >out 3<pw", 0, {{"out", CIPHERED}}},
    {"filter between pipes", "cat f | $S -c --password-file pw - | cat >out", 0, {{"out", CIPHERED}}},
    {"filter of nothing", "$S -c --password-file pw - </dev/null >out", 0, {{"out", NOTHING}}},
    {"output", "$S -c --password-file pw --output out f", 0, {{"out", CIPHERED}, {"f", PLAIN_TEXT}}},
    {"output, dry run", "$S -cn --output out f >said && grep -qx 'would cipher: f (to out, 41 bytes)' said", 0,
     {{"out", NOTHING}, {"f", PLAIN_TEXT}}},
    {"output in another directory", "mkdir d && $S -c --password-file pw --output=d/out f", 0,
     {{"d/out", CIPHERED}, {"f", PLAIN_TEXT}}},
    {"output through a dangling link's name refused", "ln -s nowhere l && $S -c --password-file pw --output l f", 1,
     {{"f", PLAIN_TEXT}}, "l: The output file exists"},
    {"output in a missing directory", "$S -c --password-file pw --output none/out f", 1, {{"f", PLAIN_TEXT}},
     "sealix: none/out: No such file - nothing was changed"},
    {"output exists", "$S -c --password-file pw --output old f", 1, {{"old", OLD_TEXT}, {"f", PLAIN_TEXT}},
     "old: The output file exists (--force replaces it)"},
    {"output exists, dry run", "$S -cn --output old f", 1, {{"old", OLD_TEXT}, {"f", PLAIN_TEXT}},
     "old: The output file exists (--force replaces it)"},
    {"output exists, --force", "$S -c --password-file pw --force --output old f", 0,
     {{"old", CIPHERED}, {"f", PLAIN_TEXT}}},
    {"output is the file", "$S -c --password-file pw --output ./f f", 1, {{"f", PLAIN_TEXT}},
     "The output file is the file itself"},
    {"output is the file, --force", "$S -c --password-file pw --force --output f f", 1, {{"f", PLAIN_TEXT}},
     "The output file is the file itself"},
    {"output is a link to the file", "ln -s f l && $S -c --password-file pw -f --output l f", 1, {{"f", PLAIN_TEXT}},
     "The output file is the file itself"},
    {"output is the password file", "$S -c --password-file pw --force --output pw f", 2,
     {{"pw", PASSWORD}, {"f", PLAIN_TEXT}}, "pw: the password is read from this file"},
    {"output of two files", "$S -c --password-file pw --output out f old", 2, {{"f", PLAIN_TEXT}, {"old", OLD_TEXT}},
     "--output takes one FILE"},
    {"password read from the file to cipher", "$S -c f <f", 2, {{"f", PLAIN_TEXT}},
     "f: the password is read from this file - no file was touched"},
    {"password file is the file to cipher", "$S -c --password-file f old f", 2,
     {{"f", PLAIN_TEXT}, {"old", OLD_TEXT}}, "f: the password is read from this file"},
    {"password descriptor is the file to cipher", "$S -c --password-fd 3 f 3<f", 2, {{"f", PLAIN_TEXT}},
     "the password is read from this file"},
    {"password file in the tree ciphered", "mkdir t && cp f pw t/ && $S -r --password-file t/pw t", 1,
     {{"t/f", CIPHERED}, {"t/pw", PASSWORD}}, "t/pw: The password is read from this file - nothing was changed"},
    // An empty password file and one of a lone newline are the same empty password.
    {"empty password file, empty allowed", ": >e && $S -ce --password-file e f", 0, {{"f", CIPHERED_EMPTY}}},
    {"password file of a newline, empty allowed", "echo >e && $S -ce --password-file e f", 0, {{"f", CIPHERED_EMPTY}}},
    {"empty password file", ": >e && $S -c --password-file e f", 2, {{"f", PLAIN_TEXT}},
     "sealix: the password is empty (--empty-password accepts it) - no file was touched"},
    {"password file of a newline", "echo >e && $S -c --password-file e f", 2, {{"f", PLAIN_TEXT}},
     "sealix: the password is empty (--empty-password accepts it) - no file was touched"},
    {"empty password descriptor, empty allowed", "$S -ce --password-fd 3 f 3</dev/null", 0, {{"f", CIPHERED_EMPTY}}},
    {"filter, empty password file, empty allowed", ": >e && $S -ce --password-file e - <f >out", 0,
     {{"out", CIPHERED_EMPTY}, {"f", PLAIN_TEXT}}},
    {"password file missing", "$S -c --password-file none f", 2, {{"f", PLAIN_TEXT}},
     "none: the password cannot be read (No such file or directory)"},
    {"two password sources", "$S -c --password-file pw --password-fd 3 f 3<pw", 2, {{"f", PLAIN_TEXT}},
     "give one"},
    {"password descriptor not open", "$S -c --password-fd 3 f 3<&-", 2, {{"f", PLAIN_TEXT}},
     "descriptor 3: the password cannot be read (Bad file descriptor)"},
    {"output with --no-follow, the file in a directory", "mkdir d && mv f d/ && $S -cP --password-file pw --output o d/f",
     0, {{"o", CIPHERED}, {"d/f", PLAIN_TEXT}}},
    {"password descriptor not a number", "$S -c --password-fd x f", 2, {{"f", PLAIN_TEXT}}, "descriptor's number"},
    {"filter, password on its own data", "$S -c --password-fd 0 - <f >out", 2, {{"out", NOTHING}},
     "standard input and output hold the data"},
    {"filter, no terminal to ask at", "$S -c - <f >out", 2, {{"out", NOTHING}}, "no terminal to ask the password at"},
    {"filter with other files", "$S -c --password-file pw - f", 2, {{"f", PLAIN_TEXT}}, "ciphered alone"},
    // Standard output onto the file standard input reads: the filter would read its own output
    // (the file size limit only bounds the run a fault would make endless).
    {"filter appending to its own input", "ulimit -f 1024 && $S -c --password-file pw - <f >>f", 2,
     {{"f", PLAIN_TEXT}}, "sealix: -: input file is output file - nothing was written"},
    {"filter writing over its own input", "$S -c --password-file pw - <f 1<>f", 2, {{"f", PLAIN_TEXT}},
     "-: input file is output file"},
    {"filter onto another name of its input", "ln f g && ulimit -f 1024 && $S -c --password-file pw - <f >>g", 2,
     {{"f", PLAIN_TEXT}}, "-: input file is output file"},
    {"filter onto its input that the shell emptied", "$S -c --password-file pw - <f >f", 2, {{"f", NOTHING}},
     "-: input file is output file"},
    {"output onto standard input's file", "$S -c --password-file pw --force --output old f <old", 2,
     {{"old", OLD_TEXT}, {"f", PLAIN_TEXT}}, "sealix: old: input file is output file - nothing was written"},
    {"output through a link to a pipe, as /dev/stdout is",
     "ln -s /proc/self/fd/1 l && { $S -c --password-file pw -f --output l f; echo $? >st; } | cat && test -L l && "
     "exit $(cat st)",
     1, {{"f", PLAIN_TEXT}}, "sealix: l: The output is a device, FIFO or socket, never replaced"},
    {"output onto another name of the file", "ln f g && $S -c --password-file pw --force --output g f", 1,
     {{"f", PLAIN_TEXT}, {"g", PLAIN_TEXT}}, "f: The output file is the file itself"},
};

TEST_F(Streams, EachPasswordSourceAndEachOutput) {
    const std::string ciphered = model_cipher(PLAIN, "pw");
    for (const stream_case& c : CASES) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        write_all(path("f"), PLAIN, 0640);
        write_all(path("pw"), "pw\n", 0600);
        write_all(path("old"), "old\n");
        const shell_result r = shell(dir, c.line);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        } else if (!c.told) {
            ADD_FAILURE() << "a refused run's case names no message";
        } else {
            EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        }
        for (const file_check& f : c.after) {
            SCOPED_TRACE(f.name);
            const std::string want[] = {PLAIN, ciphered, "old\n", "pw\n", "", model_cipher(PLAIN, "")};
            EXPECT_EQ(read_all(path(f.name)), want[f.what]);
        }
        EXPECT_EQ(temps_in(dir).size(), 0u);
    }
}

// --output onto a node that is not a regular file, as root may name /dev/null: the node stays
// what it was, with or without --force, in a dry run too, and a FIFO's reader gets nothing.
// The nodes are made in the scratch directory, never the machine's own.
TEST_F(Streams, OutputOntoADeviceFifoOrSocketIsRefused) {
    REQUIRE_OR_SKIP(geteuid() == 0, "root, to make device nodes");
    write_all(path("f"), PLAIN);
    write_all(path("pw"), "pw\n", 0600);
    const auto make_socket = [](const std::string& at) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", at.c_str());
        const int r = fd >= 0 ? bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) : -1;
        if (fd >= 0) close(fd);
        return r;
    };
    const struct {
        const char* what;
        mode_t type;
        std::function<int(const std::string&)> make;
    } nodes[] = {
        {"a character device like null (1,3)", S_IFCHR,
         [](const std::string& at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)); }},
        {"a block device like loop0 (7,0)", S_IFBLK,
         [](const std::string& at) { return mknod(at.c_str(), S_IFBLK | 0600, makedev(7, 0)); }},
        {"a FIFO with a reader", S_IFIFO, [](const std::string& at) { return mkfifo(at.c_str(), 0600); }},
        {"a socket", S_IFSOCK, make_socket},
    };
    const char* lines[] = {
        "$S -c --password-file pw --force --output node f",
        "$S -c --password-file pw --output node f",
        "$S -cn --force --output node f",
    };
    for (const auto& n : nodes) {
        for (const char* line : lines) {
            SCOPED_TRACE(std::string(n.what) + ": " + line);
            std::filesystem::remove(path("node"));
            ASSERT_EQ(n.make(path("node")), 0) << std::strerror(errno);
            // A reader already there, so that nothing waits for one: what reaches it is read below.
            const int reader = n.type == S_IFIFO ? open(path("node").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            const shell_result r = shell(dir, line);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "sealix: node: The output is a device, FIFO or socket, never replaced - nothing was "
                             "changed (code 26)\n");
            struct stat st {};
            ASSERT_EQ(lstat(path("node").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, n.type);
            if (reader >= 0) {
                char c;
                EXPECT_LE(read(reader, &c, 1), 0) << "bytes reached the FIFO's reader";
                close(reader);
            }
            EXPECT_EQ(read_all(path("f")), PLAIN);
            EXPECT_EQ(temps_in(dir).size(), 0u);
        }
    }
}

// The copy is complete under its name, with the file's permissions, and the file is as it was.
TEST_F(Streams, OutputTakesTheFilesPermissions) {
    // 0604 is a mode that the umask 077 below would cut to 0600, so the copy can show 0604 only if
    // its permissions are set explicitly rather than left to file creation.
    write_all(path("f"), PLAIN, 0604);
    write_all(path("pw"), "pw\n", 0600);
    ASSERT_EQ(shell(dir, "umask 077 && $S -c --password-file pw --output out f").status, 0);
    struct stat st {};
    ASSERT_EQ(stat(path("out").c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits together with
    // set-user-ID, set-group-ID and sticky, so an extra one of those fails too.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(read_all(path("f")), PLAIN);
}

// Ciphered bytes are not written onto a terminal by a slip; --force writes them.
TEST_F(Streams, FilterRefusesATerminalUnlessForced) {
    write_all(path("pw"), "pw\n", 0600);
    write_all(path("f"), "abc");
    {
        // The arguments after the script become $0, $1 and $2, which keeps the paths out of the
        // quoting. Only standard input is redirected, so standard output stays the terminal, and
        // exec makes the status waited for the program's own.
        e2e::term t({"/bin/sh", "-c", "exec \"$0\" -c --password-file \"$1\" - <\"$2\"", e2e::binary(), path("pw"),
                     path("f")});
        EXPECT_EQ(t.wait_exit(), 2);
        t.settle(50);
        EXPECT_NE(t.output().find("standard output is a terminal - not written without --force"), std::string::npos)
            << t.output();
    }
    e2e::term t({"/bin/sh", "-c", "exec \"$0\" -cf --password-file \"$1\" - <\"$2\"", e2e::binary(), path("pw"),
                 path("f")});
    EXPECT_EQ(t.wait_exit(), 0);
}

// With standard input holding the data, the password is asked at the terminal.
TEST_F(Streams, FilterAsksThePasswordAtTheTerminal) {
    write_all(path("f"), PLAIN);
    // Standard input and output are both files here, so the prompts can reach the screen only if
    // the program turns to the terminal itself.
    e2e::term t({"/bin/sh", "-c", "exec \"$0\" -c - <\"$1\" >\"$2\"", e2e::binary(), path("f"), path("out")});
    const char* prompts[] = {"Password:", "Password again:"};
    // The index is both the prompt's number and its screen row: "Password:" on row 0, "Password
    // again:" on row 1. Each prompt is awaited before typing, so the answer is not sent ahead of
    // the question.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(t.wait_text(i, prompts[i])) << t.row_text(i);
        t.send("pw");
        t.key_enter();
    }
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(read_all(path("out")), model_cipher(PLAIN, "pw"));
}

// A ciphered copy onto a FAT volume, as onto a USB stick: whole, its name refused once taken,
// and nothing at all when the volume has no room for it.
TEST_F(Streams, OutputOntoAFatVolumeThroughFuse) {
    REQUIRE_OR_SKIP(access("/dev/fuse", R_OK | W_OK) == 0, "/dev/fuse, to mount a FAT volume through FUSE");
    REQUIRE_OR_SKIP(std::system("{ command -v fusefat && command -v mkfs.fat && command -v fusermount; } >/dev/null 2>&1") == 0,
                    "fusefat, mkfs.fat and fusermount, to make and mount a FAT volume");
    const std::string mnt = path("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    ASSERT_EQ(shell(dir, "truncate -s 8M fat.img && mkfs.fat fat.img >/dev/null").status, 0);
    REQUIRE_OR_SKIP(shell(dir, "fusefat -o rw+ fat.img mnt >/dev/null 2>&1").status == 0, "fusefat mounting a FAT volume");
    // The destructor unmounts even when an ASSERT leaves the test early, and it runs before the
    // fixture's TearDown, so the scratch directory is not cleared with the volume still mounted in
    // it.
    struct unmount {
        std::string at;
        ~unmount() { [[maybe_unused]] int r = std::system(("fusermount -u '" + at + "'").c_str()); }
    } um{mnt};
    // The sizes are chosen against the 8 MiB image (8388608 bytes): 300000 and 5242880 make
    // 5542880 and fit, while a second big copy would bring the total to 10785760 and cannot.
    const std::string plain = pattern(300000, 4), most = pattern(5 << 20, 5);
    write_all(path("f"), plain);
    write_all(path("big"), most);
    write_all(path("pw"), "pw\n", 0600);
    EXPECT_EQ(shell(dir, "$S -c --password-file pw --output mnt/F.X f").status, 0);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print hundreds of thousands of raw
    // bytes.
    EXPECT_TRUE(read_all(mnt + "/F.X") == model_cipher(plain, "pw"));
    const shell_result again = shell(dir, "$S -c --password-file pw --output mnt/F.X f");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("mnt/F.X: The output file exists"), std::string::npos) << again.err;
    EXPECT_EQ(shell(dir, "$S -c --password-file pw --output mnt/BIG.X big").status, 0);
    // A second large copy finds no room: the volume keeps only what it had.
    const shell_result full = shell(dir, "$S -c --password-file pw --output mnt/BIG2.X big");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("mnt/BIG2.X: Disk full"), std::string::npos) << full.err;
    // The whole listing is compared, so neither a partial BIG2.X nor a leftover under another name
    // goes unnoticed.
    EXPECT_EQ(e2e::names_in(mnt), (std::vector<std::string>{"BIG.X", "F.X"}));
    EXPECT_TRUE(read_all(path("big")) == most);
}

// A filter waiting on an idle pipe ends at once on a signal, by that signal.
TEST_F(Streams, SignalEndsAFilterWaitingOnAnIdlePipe) {
    write_all(path("pw"), "pw\n", 0600);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const std::string pw = path("pw"), out = path("out");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        // The duplicates on 0 and 1 are what the program uses. The originals go, the write end
        // above all, so that the child does not hold its own input open.
        for (int extra : {in[0], in[1], fd}) close(extra);
        execl(e2e::binary().c_str(), "sealix", "-c", "--password-file", pw.c_str(), "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    ASSERT_EQ(write(in[1], "abc", 3), 3);   // some bytes, then nothing more for now
    // Time for the child to start, take the three bytes and block in its next read. The parent
    // keeps in[1] open, so that read meets neither data nor an end.
    usleep(300 * 1000);
    kill(pid, SIGTERM);
    int st = 0;
    // The child is polled every 10 ms for at most 3 seconds, so a filter that ignores the signal
    // fails the test instead of hanging it.
    const long end = e2e::now_ms() + 3000;
    pid_t got = 0;
    while ((got = waitpid(pid, &st, WNOHANG)) == 0 && e2e::now_ms() < end) usleep(10 * 1000);
    const bool ended = got == pid;
    if (!ended) {
        // A child still running is killed and reaped before the ASSERT below, which would return
        // and leave it behind.
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    close(in[1]);
    ASSERT_TRUE(ended) << "the filter went on waiting";
    // Dying by the signal is required: a handler that cleaned up and then called exit, even with
    // 143, would not satisfy WIFSIGNALED.
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
}

// Cheap bytes that never repeat within a block: the same function writes the file and the pipe.
void fill(uint8_t* p, size_t n, uint64_t block) {
    // The state must not be zero, which the shifts below would keep at zero forever; adding 1
    // gives block 0 the seed 1.
    uint64_t x = block * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < n; ++i) {
        // One xorshift step for each byte, of which the low eight bits are kept. From the seed 1
        // the state becomes 0x2001, 0x2041, then 0x40822041, so block 0 starts with 0x41.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        p[i] = uint8_t(x);
    }
}

TEST_F(Streams, OneGibibyteThroughAPipeIsThePassesOutput) {
    constexpr size_t BLOCK = size_t{1} << 20, BLOCKS = 1024;
    std::vector<uint8_t> buf(BLOCK), ref(BLOCK);
    {
        const int fd = open(path("f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (size_t b = 0; b < BLOCKS; ++b) {
            fill(buf.data(), BLOCK, b);
            ASSERT_EQ(write(fd, buf.data(), BLOCK), ssize_t(BLOCK)) << "no room for 2 GiB in " << dir;
        }
        close(fd);
    }
    write_all(path("pw"), "a longer password\n", 0600);
    ASSERT_EQ(shell(dir, "$S -c --password-file pw --output ref f").status, 0);
    std::filesystem::remove(path("f"));

    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const std::string pw = path("pw");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        execl(e2e::binary().c_str(), "sealix", "-c", "--password-file", pw.c_str(), "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::thread writer([&] {
        std::vector<uint8_t> data(BLOCK);
        for (size_t b = 0; b < BLOCKS; ++b) {
            fill(data.data(), BLOCK, b);
            if (!e2e_write_all(in[1], data.data(), BLOCK)) break;
        }
        close(in[1]);
    });
    const int reff = open(path("ref").c_str(), O_RDONLY);
    // No assertion in here: one would leave the writer joinable, and end the run with
    // std::terminate rather than a failure. What goes wrong is kept and told after the join.
    size_t total = 0, first_wrong = SIZE_MAX, short_ref = SIZE_MAX;
    for (ssize_t n; (n = read(out[0], buf.data(), BLOCK)) > 0;) {
        if (short_ref == SIZE_MAX && pread(reff, ref.data(), size_t(n), off_t(total)) != n) short_ref = total;
        if (first_wrong == SIZE_MAX && std::memcmp(buf.data(), ref.data(), size_t(n)) != 0) first_wrong = total;
        total += size_t(n);
    }
    close(out[0]);
    close(reff);
    writer.join();
    int st = 0;
    rusage use {};
    wait4(pid, &st, 0, &use);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(total, BLOCK * BLOCKS);
    EXPECT_EQ(short_ref, SIZE_MAX) << "the pass's output ends before the stream's, at byte " << short_ref;
    EXPECT_EQ(first_wrong, SIZE_MAX) << "first differing block at byte " << first_wrong;
    // Constant memory: the keystream's few buffers, nothing that grows with the stream.
    EXPECT_LT(use.ru_maxrss, 64L << 10) << "peak resident KiB";
}

}  // namespace
