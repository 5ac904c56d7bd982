// `sealix --crypt FILE...` run as a plain child process: the password from a pipe or typed at
// a prompt, the exit status and the lines on standard error, and signals in mid-pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/keystream.h"
#include "tests/e2e/harness.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

long now_ms() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// A running `sealix --crypt`, its standard input a pipe that has been written and closed.
struct child {
    pid_t pid = -1;
    int err = -1;   // its standard error
    std::string stderr_text;
    int status = -1;

    child(const std::vector<std::string>& files, const std::string& input) {
        int in[2], er[2];
        if (pipe(in) != 0 || pipe(er) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(er[1], 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(in[1]);
            close(er[0]);
            std::vector<std::string> args = {e2e::binary(), "--crypt"};
            args.insert(args.end(), files.begin(), files.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(er[1]);
        signal(SIGPIPE, SIG_IGN);
        for (size_t done = 0; done < input.size();) {
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0) break;   // the child stopped reading: it refused the password
            done += size_t(n);
        }
        close(in[1]);
        err = er[0];
        fcntl(err, F_SETFL, O_NONBLOCK);
    }
    ~child() {
        if (status < 0 && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (err >= 0) close(err);
    }

    bool exited() {
        if (status >= 0) return true;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) != pid) return false;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
    }

    void take_stderr() {
        char buf[4096];
        for (ssize_t n; (n = read(err, buf, sizeof buf)) > 0;) stderr_text.append(buf, size_t(n));
    }

    // The exit status, or 128 + the signal; -1 when it did not end within the time.
    int wait(int timeout_ms = 20000) {
        const long end = now_ms() + timeout_ms;
        while (!exited() && now_ms() < end) {
            take_stderr();
            pollfd p {err, POLLIN, 0};
            poll(&p, 1, 10);
        }
        take_stderr();
        return status;
    }
};

struct run_result {
    int status;
    std::string err;
};

run_result crypt(const std::vector<std::string>& files, const std::string& input) {
    child c(files, input);
    const int status = c.wait();
    return {status, c.stderr_text};
}

using Batch = scratch;

// Zeros under 01 02 03 become that key's stream, worked out by hand from the schedule.
const std::string ZEROS_UNDER_123 = "\x01\x01\x05\x03\x0D\x16";

TEST_F(Batch, CiphersEveryFileWithAFreshCopyOfThePassword) {
    const std::string a = path("a"), b = path("b");
    write_all(a, std::string(6, '\0'));
    write_all(b, std::string(6, '\0'));
    const run_result r = crypt({a, b}, "\x01\x02\x03\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_all(a), ZEROS_UNDER_123);
    EXPECT_EQ(read_all(b), ZEROS_UNDER_123);
    EXPECT_EQ(crypt({a, b}, "\x01\x02\x03\n").status, 0);
    EXPECT_EQ(read_all(a), std::string(6, '\0'));
    EXPECT_EQ(read_all(b), std::string(6, '\0'));
}

TEST_F(Batch, EachFailureIsOneLineAndTheRestGoOn) {
    const std::string good = path("good"), ro = path("ro"), sub = path("sub"), missing = path("missing");
    write_all(good, "plain text");
    write_all(ro, "kept", 0444);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const run_result r = crypt({missing, good, sub, ro}, "pw\n");
    EXPECT_EQ(r.status, 1);
    const std::string expect = "sealix: " + missing + ": " + fcrypt_reason(FC_MISSING) + "\n" +    //
                               "sealix: " + sub + ": " + fcrypt_reason(FC_NOSOURCE) + "\n" +       //
                               "sealix: " + ro + ": " + fcrypt_reason(FC_READONLY) + "\n";
    EXPECT_EQ(r.err, expect);
    EXPECT_EQ(read_all(good), model_cipher("plain text", "pw"));
    EXPECT_EQ(read_all(ro), "kept");
    EXPECT_TRUE(temps_in(dir).empty());
}

TEST_F(Batch, ControlBytesInAFailingNameAreNotSentToTheTerminal) {
    const run_result r = crypt({path("bad\x1b[2Jname")}, "pw\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_NE(r.err.find("bad?[2Jname"), std::string::npos) << r.err;
}

// The password is the bytes before the first newline, exactly: a carriage return, bytes
// 80h-FFh and a missing final newline included.
TEST_F(Batch, PipedPasswordIsTakenAsItsBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"ab\r\n", "ab\r"},        {"first\nsecond\n", "first"},  {"no newline", "no newline"},
        {"\xE4\xFF\x80\n", "\xE4\xFF\x80"}, {"\n", ""},
        {std::string(76, 'x') + "\n", std::string(76, 'x')},
    };
    const std::string f = path("f");
    const std::string plain = pattern(1000, 4);
    for (const auto& [input, key] : cases) {
        SCOPED_TRACE(key);
        write_all(f, plain);
        const run_result r = crypt({f}, input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_all(f), model_cipher(plain, key));
    }
}

TEST_F(Batch, UnusablePasswordsTouchNoFile) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string(77, 'x') + "\n", "longer than 76 bytes"},
        {std::string(300, 'y'), "longer than 76 bytes"},
        {std::string("a\0b\n", 4), "zero byte"},
        {"", "no password was given"},   // an empty input, not even a newline
    };
    const std::string f = path("f");
    write_all(f, "untouched");
    for (const auto& [input, why] : cases) {
        const run_result r = crypt({f}, input);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_EQ(read_all(f), "untouched");
        EXPECT_TRUE(temps_in(dir).empty());
    }
}

TEST_F(Batch, NoFileIsAUsageError) {
    const run_result r = crypt({}, "pw\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
}

// On a terminal: a prompt with echo off, and typed UTF-8 turned into code page 437.
TEST_F(Batch, TypedPasswordIsReadWithEchoOffAsCodePage437) {
    const std::pair<std::string, std::string> cases[] = {
        {"p\xC3\xA4ss", "p\x84ss"},       // ä is 84h
        {"a\xE2\x82\xAC" "b", "ab"},      // the code page has no euro sign
        {"\xCE\xB1\xC3\x9F", "\xE0\xE1"},  // α and ß
    };
    const std::string f = path("f");
    const std::string plain = pattern(500, 7);
    for (const auto& [typed, key] : cases) {
        SCOPED_TRACE(typed);
        write_all(f, plain);
        e2e::term t({e2e::binary(), "--crypt", f});
        ASSERT_TRUE(t.wait_text(0, "Password:"));
        ASSERT_TRUE(t.wait_for([&] { return (t.termios_now().c_lflag & ECHO) == 0; }));
        t.send(typed);
        t.key_enter();
        EXPECT_EQ(t.wait_exit(), 0);
        EXPECT_EQ(t.row_text(0).find(typed.substr(0, 1), 10), std::string::npos) << t.row_text(0);
        EXPECT_EQ(read_all(f), model_cipher(plain, key));
    }
}

TEST_F(Batch, SignalAtThePromptRestoresTheEcho) {
    const std::string f = path("f");
    write_all(f, "untouched");
    e2e::term t({e2e::binary(), "--crypt", f});
    ASSERT_TRUE(t.wait_text(0, "Password:"));
    ASSERT_TRUE(t.wait_for([&] { return (t.termios_now().c_lflag & ECHO) == 0; }));
    kill(t.pid(), SIGTERM);
    EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
    EXPECT_NE(t.termios_now().c_lflag & ECHO, 0u);
    EXPECT_EQ(read_all(f), "untouched");
}

// ---------------------------------------------------------------- signals in mid-pass

uint64_t fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return h;
}

struct big_file {
    uint64_t plain_hash, ciphered_hash;
};

big_file make_big(const std::string& f, const std::string& key) {
    std::string data = pattern(size_t(96) << 20, 99);
    write_all(f, data);
    const uint64_t plain = fnv(data);
    ks_stream_t s;
    ks_begin(s, key.c_str(), data.size());
    ks_apply(s, reinterpret_cast<uint8_t*>(data.data()), data.size());
    return {plain, fnv(data)};
}

// Starts a pass over f and sends signo once a part of the copy has been written.
int signal_in_mid_pass(const std::string& f, int signo, bool* caught_mid_pass) {
    child c({f}, "pw\n");
    const long end = now_ms() + 20000;
    *caught_mid_pass = false;
    while (!c.exited() && now_ms() < end) {
        if (e2e::bytes_written(c.pid) > (8 << 20)) {
            *caught_mid_pass = true;
            kill(c.pid, signo);
            break;
        }
        usleep(200);
    }
    return c.wait();
}

TEST_F(Batch, InterruptInMidPassLeavesTheFileWhole) {
    const std::string f = path("big");
    const big_file b = make_big(f, "pw");
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        bool mid = false;
        const int status = signal_in_mid_pass(f, signo, &mid);
        const uint64_t now = fnv(read_all(f));
        EXPECT_TRUE(temps_in(dir).empty());
        if (status == 0) {   // the pass ended before the signal came
            EXPECT_EQ(now, b.ciphered_hash);
            ASSERT_EQ(crypt({f}, "pw\n").status, 0);   // back to plain for the next signal
            continue;
        }
        EXPECT_TRUE(mid);
        EXPECT_EQ(status, 128 + signo);
        EXPECT_TRUE(now == b.plain_hash || now == b.ciphered_hash);
        if (now == b.ciphered_hash) {
            ASSERT_EQ(crypt({f}, "pw\n").status, 0);   // back to plain
        }
    }
}

TEST_F(Batch, KillInMidPassLeavesTheFileWholeAndAtMostATemporary) {
    const std::string f = path("big");
    const big_file b = make_big(f, "pw");
    bool mid = false;
    const int status = signal_in_mid_pass(f, SIGKILL, &mid);
    const uint64_t now = fnv(read_all(f));
    if (mid) {
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_LE(temps_in(dir).size(), 1u);
    }
    EXPECT_TRUE(now == b.plain_hash || now == b.ciphered_hash);
}

}  // namespace
