// `sealix --crypt` and `sealix --recursive` run as plain child processes or on a terminal:
// the password's encodings and refusals, the twice-asked prompt, each option, the walk of a
// tree with its refusals and summary, the lines on standard error, and signals in mid-pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/meter.h"
#include "cipher/fcrypt.h"
#include "tests/e2e/harness.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

using e2e::now_ms;

void drain_into(int fd, std::string* to) {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) to->append(buf, size_t(n));
}

// A running sealix, its standard input a pipe that has been written and closed, its
// standard output and error read through pipes; standard output may be a file instead
// (stdout_to), or closed ("-").
struct child {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string stdout_text, stderr_text;
    int status = -1;

    child(const std::vector<std::string>& args, const std::string& input, const std::vector<std::string>& env = {},
          const char* stdout_to = nullptr) {
        int in[2], ou[2], er[2];
        if (pipe(in) != 0 || pipe(ou) != 0 || pipe(er) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(ou[1], 1);
            if (stdout_to && std::string(stdout_to) == "-") close(1);
            else if (stdout_to) dup2(open(stdout_to, O_WRONLY), 1);
            dup2(er[1], 2);
            close(in[1]);
            close(ou[0]);
            close(er[0]);
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            std::vector<std::string> all = {e2e::binary()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(ou[1]);
        close(er[1]);
        signal(SIGPIPE, SIG_IGN);
        for (size_t done = 0; done < input.size();) {
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0) break;   // the child stopped reading: it refused the password
            done += size_t(n);
        }
        close(in[1]);
        out = ou[0];
        err = er[0];
        fcntl(out, F_SETFL, O_NONBLOCK);
        fcntl(err, F_SETFL, O_NONBLOCK);
    }
    ~child() {
        if (status < 0 && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
        if (err >= 0) close(err);
    }

    bool exited() {
        if (status >= 0) return true;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) != pid) return false;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
    }

    // The exit status, or 128 + the signal; -1 when it did not end within the time.
    int wait(int timeout_ms = 20000) {
        const long end = now_ms() + timeout_ms;
        while (!exited() && now_ms() < end) {
            drain_into(out, &stdout_text);
            drain_into(err, &stderr_text);
            pollfd p[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
            poll(p, 2, 10);
        }
        drain_into(out, &stdout_text);
        drain_into(err, &stderr_text);
        return status;
    }
};

struct run_result {
    int status;
    std::string out, err;
};

run_result sealix(const std::vector<std::string>& args, const std::string& input = "",
                  const std::vector<std::string>& env = {}) {
    child c(args, input, env);
    const int status = c.wait();
    return {status, c.stdout_text, c.stderr_text};
}

run_result crypt(const std::vector<std::string>& files, const std::string& input) {
    std::vector<std::string> args = {"--crypt"};
    args.insert(args.end(), files.begin(), files.end());
    return sealix(args, input);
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
    EXPECT_EQ(r.out, "");   // success is silent
    EXPECT_EQ(read_all(a), ZEROS_UNDER_123);
    EXPECT_EQ(read_all(b), ZEROS_UNDER_123);
    EXPECT_EQ(crypt({a, b}, "\x01\x02\x03\n").status, 0);
    EXPECT_EQ(read_all(a), std::string(6, '\0'));
    EXPECT_EQ(read_all(b), std::string(6, '\0'));
}

// "sealix: NAME: Reason (system error; code N)" with N the code whose reason it is.
void expect_failure_line(const std::string& line, const std::string& name, const char* syserr) {
    SCOPED_TRACE(line);
    const std::regex form("sealix: (.*): ([A-Z][^(]*) \\((?:(.*); )?code ([0-9]+)\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form));
    EXPECT_EQ(m[1].str(), name);
    EXPECT_EQ(m[2].str(), fcrypt_reason(std::stoi(m[4].str())));
    if (syserr) {
        EXPECT_EQ(m[3].str(), syserr);
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

TEST_F(Batch, EachFailureIsOneLineWithItsReasonAndCodeAndTheRestGoOn) {
    const std::string good = path("good"), ro = path("ro"), sub = path("sub"), missing = path("missing");
    write_all(good, "plain text");
    write_all(ro, "kept", 0444);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const run_result r = crypt({missing, good, sub, ro}, "pw\n");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    expect_failure_line(lines[0], missing, std::strerror(ENOENT));
    expect_failure_line(lines[1], sub, nullptr);
    expect_failure_line(lines[2], ro, nullptr);
    EXPECT_EQ(read_all(good), model_cipher("plain text", "pw"));
    EXPECT_EQ(read_all(ro), "kept");
    EXPECT_TRUE(temps_in(dir).empty());
}

// Controls, C1 controls (alone and in UTF-8) and a right-to-left override in a name reach
// the terminal only escaped.
TEST_F(Batch, NamesInMessagesAreEscaped) {
    const std::string name = "bad\x1b[2J\xC2\x9B" "1m\x9B" "2m\xE2\x80\xAE" "txt.exe";
    const run_result r = crypt({path(name)}, "pw\n");
    EXPECT_EQ(r.status, 1);
    for (const char* raw : {"\x1b", "\x9B", "\xE2\x80\xAE"}) EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bad\\x1B[2J\\xC2\\x9B1m\\x9B2m\\u202Etxt.exe"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- the password's encodings

struct pw_case {
    const char* what;
    std::vector<std::string> options;
    std::string input;
    std::string key;       // the key the file must be ciphered under
    const char* refusal;   // or the words of the refusal: status 2, nothing touched
};

const pw_case PIPED[] = {
    {"ascii", {}, "first\nsecond\n", "first", nullptr},
    {"no final newline", {}, "no newline", "no newline", nullptr},
    {"UTF-8 as code page 437", {}, "caf\xC3\xA9 \xCE\xB1\xC3\x9F\n", "caf\x82 \xE0\xE1", nullptr},
    {"a CR before the newline is dropped", {}, "ab\r\n", "ab", nullptr},
    {"controls a key gives", {}, "\x01\t\x1F\n", "\x01\t\x1F", nullptr},
    {"76 characters", {}, std::string(76, 'x') + "\n", std::string(76, 'x'), nullptr},
    {"76 two-byte characters", {}, [] { std::string s; for (int i = 0; i < 76; ++i) s += "\xC3\xA9"; return s + "\n"; }(),
     std::string(76, '\x82'), nullptr},
    {"empty allowed", {"--empty-password"}, "\n", "", nullptr},
    {"bytes as they are", {"--password-bytes"}, "\xE4\xFF\x80\x1B\r\n", "\xE4\xFF\x80\x1B\r", nullptr},
    {"77 characters", {}, std::string(77, 'x') + "\n", "", "longer than 76 characters"},
    {"endless line", {}, std::string(300, 'y'), "", "longer than 76 characters"},
    {"77 bytes", {"-b"}, std::string(77, 'x') + "\n", "", "longer than 76 characters"},
    {"zero byte", {}, std::string("a\0b\n", 4), "", "zero byte"},
    {"zero byte as bytes", {"-b"}, std::string("a\0b\n", 4), "", "zero byte"},
    {"no input at all: the empty password", {}, "", "", "the password is empty"},
    {"no input at all, empty allowed", {"--empty-password"}, "", "", nullptr},
    {"empty", {}, "\n", "", "the password is empty"},
    {"only a CR", {}, "\r\n", "", "the password is empty"},
    {"empty as bytes", {"--password-bytes"}, "\n", "", "the password is empty"},
    {"latin-1, not UTF-8", {}, "caf\xE9\n", "", "cannot be typed in Sealix"},
    {"cut UTF-8", {}, "ab\xC3\n", "", "cannot be typed in Sealix"},
    {"no euro sign in the code page", {}, "euro\xE2\x82\xAC\n", "", "cannot be typed in Sealix"},
    {"Escape", {}, "a\x1B" "b\n", "", "cannot be typed in Sealix"},
    {"Backspace", {}, "a\bb\n", "", "cannot be typed in Sealix"},
    {"Delete", {}, "a\x7F\n", "", "cannot be typed in Sealix"},
    {"a CR inside", {}, "a\rb\n", "", "cannot be typed in Sealix"},
};

TEST_F(Batch, PipedPasswordIsReadAsTypedText) {
    const std::string f = path("f");
    const std::string plain = pattern(1000, 4);
    for (const pw_case& c : PIPED) {
        SCOPED_TRACE(c.what);
        write_all(f, plain);
        std::vector<std::string> args = {"-c"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(f);
        const run_result r = sealix(args, c.input);
        if (c.refusal) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("no file was touched"), std::string::npos) << r.err;
            EXPECT_EQ(read_all(f), plain);
            EXPECT_TRUE(temps_in(dir).empty());
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_all(f), model_cipher(plain, c.key));
        }
    }
}

// On a terminal: asked with echo off, twice unless --once, typed UTF-8 as code page 437.
struct prompt_case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> typed;   // one line per prompt the program shows
    int status;
    std::string key;                  // for status 0
};

const prompt_case PROMPTS[] = {
    {"twice, the same", {}, {"p\xC3\xA4ss", "p\xC3\xA4ss"}, 0, "p\x84ss"},
    {"greek and sharp s", {}, {"\xCE\xB1\xC3\x9F", "\xCE\xB1\xC3\x9F"}, 0, "\xE0\xE1"},
    {"once", {"--once"}, {"abc"}, 0, "abc"},
    {"once, short", {"-o"}, {"abc"}, 0, "abc"},
    {"empty allowed", {"-e"}, {"", ""}, 0, ""},
    {"they differ", {}, {"abc", "abd"}, 2, ""},
    {"a character the code page lacks: refused at once", {}, {"a\xE2\x82\xAC" "b"}, 2, ""},
    {"empty: refused at once", {}, {""}, 2, ""},
};

// The password comes in the locale's character set where that has a byte per character:
// é in Latin-1 is the key of é in UTF-8. Under C it is still taken as UTF-8.
TEST_F(Batch, PipedPasswordInTheLocalesCharacterSet) {
    e2e::tempdir locales;
    REQUIRE_OR_SKIP(e2e::make_latin1_locale(locales), "localedef and the locale sources, to make a Latin-1 locale");
    const std::string f = path("f"), plain = "plain text";
    const std::string cafe_cp437 = "caf\x82";
    const struct {
        const char* lang;
        std::string line;
        int status;
    } cases[] = {
        {e2e::LATIN1_LOCALE, "caf\xE9\n", 0},
        {"C.UTF-8", "caf\xC3\xA9\n", 0},
        {"C", "caf\xC3\xA9\n", 0},
        {"C", "caf\xE9\n", 2},   // not UTF-8: refused, nothing touched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.line);
        write_all(f, plain);
        const run_result r = sealix({"-c", f}, c.line, {"LOCPATH=" + locales.path, std::string("LANG=") + c.lang, "LC_ALL="});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(read_all(f), c.status ? plain : model_cipher(plain, cafe_cp437));
    }
}

TEST_F(Batch, TypedPasswordIsAskedTwiceWithEchoOff) {
    const std::string f = path("f");
    const std::string plain = pattern(500, 7);
    for (const prompt_case& c : PROMPTS) {
        SCOPED_TRACE(c.what);
        write_all(f, plain);
        std::vector<std::string> argv = {e2e::binary(), "--crypt"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(f);
        e2e::term t(argv);
        const char* prompts[] = {"Password:", "Password again:"};
        for (size_t i = 0; i < c.typed.size(); ++i) {
            ASSERT_TRUE(t.wait_text(int(i), prompts[i])) << t.row_text(int(i));
            ASSERT_TRUE(t.wait_for([&] { return (t.termios_now().c_lflag & ECHO) == 0; }));
            t.send(c.typed[i]);
            t.key_enter();
        }
        EXPECT_EQ(t.wait_exit(), c.status);
        t.settle(50);
        EXPECT_EQ(t.output().find("Password again:") != std::string::npos, c.typed.size() > 1) << t.output();
        if (!c.typed[0].empty()) {
            EXPECT_EQ(t.output().find(c.typed[0]), std::string::npos) << "echoed";
        }
        EXPECT_NE(t.termios_now().c_lflag & ECHO, 0u);
        EXPECT_EQ(read_all(f), c.status == 0 ? model_cipher(plain, c.key) : plain);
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

// Ctrl-D ends the input before Enter, and the line discipline echoes no newline for it: the
// refusal is a line of its own below each prompt, not the end of the prompt's line.
TEST_F(Batch, EndOfInputAtThePromptEndsThePromptsLine) {
    const std::string f = path("f");
    write_all(f, "untouched");
    for (const std::string typed : {"", "abc"}) {
        SCOPED_TRACE("typed: " + typed);
        e2e::term t({e2e::binary(), "--crypt", f});
        ASSERT_TRUE(t.wait_text(0, "Password:"));
        ASSERT_TRUE(t.wait_for([&] { return (t.termios_now().c_lflag & ECHO) == 0; }));
        t.send(typed + (typed.empty() ? "\x04" : "\x04\x04"));
        EXPECT_EQ(t.wait_exit(), 2);
        t.settle(50);
        EXPECT_EQ(t.row_text(0).substr(0, 11), "Password:  ");
        EXPECT_EQ(t.row_text(1).substr(0, 51), "sealix: no password was given - no file was touched");
        EXPECT_EQ(read_all(f), "untouched");
    }
}

// ---------------------------------------------------------------- the command line

TEST_F(Batch, CommandLineTheGnuWay) {
    const std::string f = path("f"), dash = path("-f");
    struct case_t {
        std::vector<std::string> args;
        int status;
        std::string out, err;   // exact; "*" takes any, a leading "~" only needs the rest in it
    };
    const std::string try_help = "Try 'sealix --help' for more information.\n";
    const std::string version =
        "sealix 1.3\n"
        "Copyright (C) 2026 the Sealix developers\n"
        "License MIT: <https://opensource.org/licenses/MIT>\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n";
    const case_t cases[] = {
        {{"--version"}, 0, version, ""},
        {{"-V"}, 0, version, ""},
        {{"--help"}, 0, "~Usage: sealix [DIR | FILE]", ""},
        {{"-h"}, 0, "~--password-bytes", ""},
        {{"--x"}, 2, "", "sealix: unrecognized option '--x'\n" + try_help},
        {{"-x"}, 2, "", "sealix: invalid option -- 'x'\n" + try_help},
        {{"--crypt=a", f}, 2, "", "sealix: option '--crypt' doesn't allow an argument\n" + try_help},
        {{"--crypt"}, 2, "", "sealix: no file to cipher\n" + try_help},
        {{"-r"}, 2, "", "sealix: no directory to cipher\n" + try_help},
        {{"-v", f}, 2, "", "sealix: --verbose goes with --crypt or --recursive\n" + try_help},
        {{"-c", "-a", f}, 2, "", "sealix: --all goes with --recursive\n" + try_help},
        {{f, f}, 2, "", "sealix: the full-screen program lists one directory\n" + try_help},
        {{"-cv", f}, 0, "ciphered: " + f + " (5 bytes)\n", ""},
        {{"--crypt", f, "--verbose"}, 0, "ciphered: " + f + " (5 bytes)\n", ""},
        {{"-c", "--", dash}, 0, "", ""},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        write_all(f, "plain");
        write_all(dash, "plain");
        const run_result r = sealix(c.args, "pw\n");
        EXPECT_EQ(r.status, c.status);
        for (const auto& [got, want] : {std::pair{r.out, c.out}, std::pair{r.err, c.err}}) {
            if (!want.empty() && want[0] == '~') {
                EXPECT_NE(got.find(want.substr(1)), std::string::npos) << got;
            } else {
                EXPECT_EQ(got, want);
            }
        }
    }
    EXPECT_EQ(read_all(dash), model_cipher("plain", "pw"));
}

// --help and --version print their text wherever they stand on the command line, and nothing
// else is done: no file is ciphered, no password read, no other option checked.
TEST_F(Batch, HelpAndVersionAnywhereDoNothingElse) {
    const std::string f = path("f"), d = path("d"), pw = path("pw");
    std::filesystem::create_directory(d);
    write_all(pw, "pw\n", 0600);
    const std::vector<std::string> cases[] = {
        {"-V", "--password-file", pw, "-c", f},
        {"--help", "--password-file", pw, "-c", f},
        {"-c", f, "--version"},
        {"-cv", "--password-file=" + pw, f, "-h"},
        {"-r", d, "--help"},
        {"-c", "--output", path("out"), f, "-V"},
        {"--recover", "--restore", "--known", "plain", f, "--help"},
        {"-c", f, "f2", "--output", path("out"), "-V"},   // a wrong combination is not told either
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1] + " ... " + args.back());
        write_all(f, "plain");
        write_all(d + "/g", "plain");
        const run_result r = sealix(args, "pw\n");
        EXPECT_EQ(r.status, 0);
        const bool help = args.back() == "--help" || args.back() == "-h" || args[0] == "--help";
        EXPECT_EQ(r.out.rfind(help ? "Usage: sealix [DIR | FILE]\n" : "sealix 1.3\n", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_all(f), "plain");
        EXPECT_EQ(read_all(d + "/g"), "plain");
        EXPECT_FALSE(std::filesystem::exists(path("out")));
        EXPECT_EQ(temps_in(dir).size(), 0u);
    }
}

// The one thing a pass may drop: a trusted.* attribute, which only root can see. A user's
// own pass of his file cannot know it is there and goes on without it; root's pass keeps it.
TEST_F(Batch, TrustedAttributesAreKeptByRootAloneAsTheManualSays) {
    REQUIRE_OR_SKIP(geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0, "root and setpriv, to run as nobody");
    const std::string sub = path("nobody"), f = sub + "/f", pw = sub + "/pw";
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    write_all(f, "plain");
    write_all(pw, "pw\n", 0600);
    for (const std::string& p : {sub, f, pw}) ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    const auto attr = [&](const char* name) {
        char v[16] = {};
        return getxattr(f.c_str(), name, v, sizeof v) > 0 ? std::string(v) : std::string("(none)");
    };
    const auto run = [&](bool as_root) {
        for (const char* name : {"trusted.k", "user.k"}) setxattr(f.c_str(), name, "v", 1, 0);
        const std::string as = as_root ? "" : "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
        return std::system((as + "'" + e2e::binary() + "' -c --password-file '" + pw + "' '" + f + "'").c_str());
    };
    REQUIRE_OR_SKIP(setxattr(f.c_str(), "trusted.k", "v", 1, 0) == 0 && setxattr(f.c_str(), "user.k", "v", 1, 0) == 0,
                    "a file system with trusted and user attributes");
    ASSERT_EQ(run(false), 0);
    EXPECT_EQ(read_all(f), model_cipher("plain", "pw"));
    EXPECT_EQ(attr("user.k"), "v");
    EXPECT_EQ(attr("trusted.k"), "(none)") << "dropped: its user could not see it";
    ASSERT_EQ(run(true), 0);
    EXPECT_EQ(read_all(f), "plain");
    EXPECT_EQ(attr("user.k"), "v");
    EXPECT_EQ(attr("trusted.k"), "v");
}

// Standard output that takes no more (a full disk, a closed descriptor) is told and fails the
// run, as GNU programs do; what was ciphered stays ciphered, and a run that writes nothing
// there has nothing to tell.
TEST_F(Batch, FailedWritesToStandardOutputAreTold) {
    const std::string f = path("f"), d = path("d");
    std::filesystem::create_directory(d);
    struct case_t {
        std::vector<std::string> args;
        const char* to;
        int status;
        std::string err;
        bool ciphered;
    };
    const std::string full = "sealix: write error: No space left on device\n";
    const std::string closed = "sealix: write error: Bad file descriptor\n";
    const case_t cases[] = {
        {{"--help"}, "/dev/full", 1, full, false},
        {{"--version"}, "/dev/full", 1, full, false},
        {{"-cv", f}, "/dev/full", 1, full, true},
        {{"-cn", f}, "/dev/full", 1, full, false},
        {{"-r", "-v", d}, "/dev/full", 1, full, true},   // the summary line
        {{"-r", d}, "/dev/full", 0, "", true},          // no summary: nothing to write
        {{"-c", f}, "/dev/full", 0, "", true},
        {{"--help"}, "-", 1, closed, false},
        {{"-cv", f}, "-", 1, closed, true},
        {{"-c", f}, "-", 0, "", true},
        {{"-cv", f, path("missing")}, "/dev/full", 1, "*", true},   // a failure's status stays
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") + " >" + c.to);
        const std::string file = c.args[0] == "-r" ? d + "/f" : f;
        write_all(file, "plain");
        child run(c.args, "pw\n", {}, c.to);
        EXPECT_EQ(run.wait(), c.status);
        if (c.err == "*") EXPECT_NE(run.stderr_text.find(full), std::string::npos) << run.stderr_text;
        else EXPECT_EQ(run.stderr_text, c.err);
        EXPECT_EQ(read_all(file), c.ciphered ? model_cipher("plain", "pw") : "plain");
        std::filesystem::remove(file);
    }
}

// A dry run makes the checks and tells the outcome, reads no password and writes nothing.
TEST_F(Batch, DryRunTouchesNothing) {
    const std::string good = path("good"), ro = path("ro"), linked = path("linked"), other = path("other");
    write_all(good, "plain text");
    write_all(ro, "kept", 0444);
    write_all(linked, "two names");
    ASSERT_EQ(link(linked.c_str(), other.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(dir.c_str(), &before), 0);
    for (const char* option : {"-n", "--dry-run"}) {
        SCOPED_TRACE(option);
        const run_result r = sealix({"-c", option, good, ro, linked}, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "would cipher: " + good + " (10 bytes)\n");
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        expect_failure_line(lines[0], ro, nullptr);
        expect_failure_line(lines[1], linked, nullptr);
        EXPECT_NE(lines[1].find("(code " + std::to_string(FC_LINKED) + ")"), std::string::npos);
        EXPECT_EQ(sealix({"-n", "-c", good}, "").status, 0);
    }
    struct stat after {};
    ASSERT_EQ(stat(dir.c_str(), &after), 0);
    EXPECT_EQ(read_all(good), "plain text");
    EXPECT_EQ(read_all(ro), "kept");
    EXPECT_EQ(read_all(linked), "two names");
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);   // no entry made or removed
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// A link named on the command line is followed, its target ciphered; --no-follow refuses it.
TEST_F(Batch, SymbolicLinksOnTheCommandLine) {
    const std::string target = path("target"), ln = path("link");
    ASSERT_EQ(symlink("target", ln.c_str()), 0);
    for (const char* option : {"", "--no-follow", "-P"}) {
        SCOPED_TRACE(option);
        write_all(target, "plain");
        std::vector<std::string> args = {"-c", ln};
        if (*option) args.insert(args.begin() + 1, option);
        const run_result r = sealix(args, "pw\n");
        struct stat st {};
        ASSERT_EQ(lstat(ln.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        if (!*option) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_all(target), model_cipher("plain", "pw"));
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("sealix: " + ln + ": A symbolic link, not followed"), std::string::npos) << r.err;
        EXPECT_EQ(read_all(target), "plain");
    }
    // Only the operand itself is not followed: a link on the way to its directory is.
    ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", path("dirlink").c_str()), 0);
    write_all(path("real/f"), "plain");
    const run_result r = sealix({"-P", "-c", path("dirlink/f")}, "pw\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(path("real/f")), model_cipher("plain", "pw"));
}

// A meter on standard error when it is a terminal and the file is larger than 64 MiB,
// erased when the file is done; nothing of it in a pipe or for a smaller file.
TEST_F(Batch, ProgressMeterOnATerminalForALargeFile) {
    const std::string big = path("big"), small = path("small");
    write_all(big, std::string((size_t(64) << 20) + 1, 'x'));
    write_all(small, std::string(size_t(64) << 20, 'x'));
    e2e::term t({e2e::binary(), "-c", "-o", small, big});
    ASSERT_TRUE(t.wait_text(0, "Password:"));
    t.send("pw");
    t.key_enter();
    EXPECT_EQ(t.wait_exit(20000), 0);
    t.settle(50);
    const std::string out = t.output();
    const size_t meter = out.find("% ");
    ASSERT_NE(meter, std::string::npos) << out;
    EXPECT_NE(out.find("of 64.0 MiB"), std::string::npos) << out;
    EXPECT_NE(out.find(" left"), std::string::npos) << out;
    EXPECT_EQ(out.find("100%"), out.rfind("100%"));   // one meter: the small file had none
    EXPECT_EQ(out.substr(out.size() - 4), "\r\x1b[K");
    EXPECT_EQ(t.row_text(1).find_first_not_of(' '), std::string::npos) << t.row_text(1);
    const run_result piped = crypt({big}, "pw\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// ---------------------------------------------------------------- the walk of --recursive

// A tree with a file, a hidden file, a hidden directory, a subdirectory, a link, a FIFO and
// a read-only file.
struct tree_t {
    std::string top;
    explicit tree_t(const std::string& dir) : top(dir + "/top") {
        mkdir(top.c_str(), 0755);
        mkdir((top + "/sub").c_str(), 0755);
        mkdir((top + "/.hid").c_str(), 0755);
        for (const char* f : {"a", "sub/b", ".dot", ".hid/c"}) write_all(top + "/" + f, "plain");
        write_all(top + "/sub/ro", "plain", 0444);
        EXPECT_EQ(symlink("a", (top + "/ln").c_str()), 0);
        mkfifo((top + "/fifo").c_str(), 0644);
    }
    std::set<std::string> ciphered() const {
        std::set<std::string> names;
        for (const char* f : {"a", "sub/b", ".dot", ".hid/c", "sub/ro"})
            if (read_all(top + "/" + f) != "plain") names.insert(f);
        return names;
    }
};

TEST_F(Batch, RecursionCiphersRegularFilesAndSumsUp) {
    struct case_t {
        std::vector<std::string> options;
        std::set<std::string> ciphered;
        std::string summary;
    };
    const case_t cases[] = {
        {{"-r"}, {"a", "sub/b"}, "2 ciphered, 1 refused\n"},
        {{"--recursive", "--all"}, {"a", "sub/b", ".dot", ".hid/c"}, "4 ciphered, 1 refused\n"},
        {{"-c", "-r", "-a"}, {"a", "sub/b", ".dot", ".hid/c"}, "4 ciphered, 1 refused\n"},
        {{"-r", "-n"}, {}, "2 would be ciphered, 1 refused\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        std::filesystem::remove_all(path("top"));
        const tree_t t(dir);
        std::vector<std::string> args = c.options;
        args.push_back(t.top);
        const run_result r = sealix(args, "pw\n");
        EXPECT_EQ(r.status, 1);   // the read-only file
        EXPECT_EQ(t.ciphered(), c.ciphered);
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), c.summary) << r.out;
        ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
        expect_failure_line(lines_of(r.err)[0], t.top + "/sub/ro", nullptr);
        struct stat st {};
        EXPECT_EQ(lstat((t.top + "/ln").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(temps_in(t.top).empty());
    }
}

TEST_F(Batch, RecursionToldFileByFile) {
    const tree_t t(dir);
    const run_result r = sealix({"-rv", t.top}, "pw\n");
    EXPECT_EQ(r.out, "skipped: " + t.top + "/.dot (hidden)\n"         //
                     "skipped: " + t.top + "/.hid (hidden)\n"         //
                     "ciphered: " + t.top + "/a (5 bytes)\n"          //
                     "skipped: " + t.top + "/fifo (not a regular file)\n"   //
                     "skipped: " + t.top + "/ln (symbolic link)\n"    //
                     "ciphered: " + t.top + "/sub/b (5 bytes)\n"      //
                     "2 ciphered, 1 refused\n");
}

// Success is silent without -v, as GNU programs are: -r's summary comes with -v, -n or a
// refused file, and -q leaves failures alone. Names come from a list too, one a line or, under
// -0, each ending in a zero byte as find -print0 writes them (a newline inside a name, then).
TEST_F(Batch, QuietRunsAndNamesFromAList) {
    const std::string top = path("top"), pw = path("pw");
    const std::string odd = top + "/two\nlines", spaced = top + "/with space";
    struct case_t {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        size_t err_lines;
        std::set<std::string> ciphered;   // of a, with space, two\nlines, ro
    };
    const std::string all_four = "4 ciphered, 0 refused\n";
    const case_t cases[] = {
        {"-r, every file ciphered", {"-r", top}, "pw\n", 0, "", 0, {"a", "with space", "two\nlines"}},
        {"-rv", {"-rv", "--password-file", pw, top}, "", 0, "~3 ciphered, 0 refused\n", 0, {"a", "with space", "two\nlines"}},
        {"-rq with a refusal", {"-rq", "--password-file", pw, top, path("missing")}, "", 1, "", 1,
         {"a", "with space", "two\nlines"}},
        {"-cnq", {"-cnq", "--password-file", pw, top + "/a"}, "", 0, "", 0, {}},
        {"--files-from, one a line", {"-cv", "--password-file", pw, "--files-from", path("list")}, "", 0,
         "ciphered: " + top + "/a (5 bytes)\nciphered: " + spaced + " (5 bytes)\n", 0, {"a", "with space"}},
        {"-0 --files-from -", {"-c", "-0", "--files-from", "-", "--password-file", pw},
         top + "/a" + std::string(1, '\0') + odd + std::string(1, '\0') + spaced, 0, "", 0,
         {"a", "with space", "two\nlines"}},
        {"-r with a list of directories", {"-r", "--null", "--files-from=-", "--password-file", pw},
         top + std::string(1, '\0'), 0, "", 0, {"a", "with space", "two\nlines"}},
        {"a list that cannot be read", {"-c", "--files-from", path("none"), "--password-file", pw}, "", 2, "", 1, {}},
        {"-0 without a list", {"-c", "-0", top + "/a"}, "pw\n", 2, "", 2, {}},
        {"-q and -v", {"-cqv", top + "/a"}, "pw\n", 2, "", 2, {}},
        {"the list and the password both on standard input",
         {"-c", "--files-from", "-", "--password-fd", "0"}, "", 2, "", 2, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(top);
        ASSERT_TRUE(std::filesystem::create_directory(top));
        for (const std::string& f : {top + "/a", spaced, odd}) write_all(f, "plain");
        write_all(pw, "pw\n");
        write_all(path("list"), top + "/a\n\n" + spaced + "\n");
        const run_result r = sealix(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.out.empty() && c.out[0] == '~') {
            EXPECT_EQ(r.out.substr(r.out.size() < c.out.size() - 1 ? 0 : r.out.size() - (c.out.size() - 1)), c.out.substr(1));
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(lines_of(r.err).size(), c.err_lines) << r.err;
        std::set<std::string> ciphered;
        for (const char* f : {"a", "with space", "two\nlines"})
            if (read_all(top + "/" + f) != "plain") ciphered.insert(f);
        EXPECT_EQ(ciphered, c.ciphered);
    }
}

// A run of many files shows at a terminal how far it has come, files and bytes, on one line
// of standard error that is erased at the end; -q shows nothing of it.
TEST_F(Batch, ProgressOfALongRunOnATerminal) {
    const std::string top = path("top");
    ASSERT_TRUE(std::filesystem::create_directory(top));
    const int n = int(RUN_METER_MIN_FILES) + 1;
    for (int i = 0; i < n; ++i) write_all(top + "/f" + std::to_string(i), "plain");
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "shown");
        e2e::term t({e2e::binary(), quiet ? "-roq" : "-ro", top});
        ASSERT_TRUE(t.wait_text(0, "Password:"));
        t.send("pw");
        t.key_enter();
        EXPECT_EQ(t.wait_exit(20000), 0);
        t.settle(50);
        const std::string out = t.output();
        const std::string all = std::to_string(n) + " of " + std::to_string(n) + " files  100%";
        if (quiet) {
            EXPECT_EQ(out.find(" files "), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find("0 of " + std::to_string(n) + " files"), std::string::npos) << out;
            EXPECT_NE(out.find(all), std::string::npos) << out;
            EXPECT_EQ(out.substr(out.size() - 4), "\r\x1b[K");
        }
        EXPECT_EQ(t.row_text(1).find_first_not_of(' '), std::string::npos) << t.row_text(1);
        EXPECT_EQ(read_all(top + "/f0"), quiet ? "plain" : model_cipher("plain", "pw"));
    }
}

// The root and the home directory are refused before the password is read, unless --force.
TEST_F(Batch, RecursionRefusesTheRootAndTheHomeDirectory) {
    const tree_t t(dir);
    const std::string home = "HOME=" + t.top;
    struct case_t {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const case_t cases[] = {
        {{"-r", "/"}, 2, "sealix: /: the root directory - not ciphered without --force; nothing was touched\n"},
        {{"-r", t.top + "/sub", t.top}, 2,
         "sealix: " + t.top + ": the home directory - not ciphered without --force; nothing was touched\n"},
        {{"-r", t.top + "/."}, 2,
         "sealix: " + t.top + "/.: the home directory - not ciphered without --force; nothing was touched\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const run_result r = sealix(c.args, "pw\n", {home});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(t.ciphered(), std::set<std::string>{});
    }
    const run_result forced = sealix({"-r", "--force", t.top}, "pw\n", {home});
    EXPECT_EQ(forced.status, 1);
    EXPECT_EQ(t.ciphered(), (std::set<std::string>{"a", "sub/b"}));
}

TEST_F(Batch, RecursionDoesNotEnterAnotherFileSystem) {
    const tree_t t(dir);
    const std::string mnt = t.top + "/sub/mnt";
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    REQUIRE_OR_SKIP(mount("sealix-test", mnt.c_str(), "tmpfs", 0, "size=1m") == 0,
                    std::string("root, to mount a tmpfs: ") + std::strerror(errno));
    write_all(mnt + "/inside", "plain");
    const run_result r = sealix({"-rv", t.top}, "pw\n");
    const std::string inside = read_all(mnt + "/inside");
    umount(mnt.c_str());
    EXPECT_EQ(inside, "plain");
    EXPECT_NE(r.out.find("skipped: " + mnt + " (another file system)\n"), std::string::npos) << r.out;
}

// A volume with room for one copy only: the second file's copy needs the blocks that the
// first file's old version frees, which happens while the second is already being ciphered.
TEST_F(Batch, NextFileGetsTheRoomTheLastOneFreed) {
    const std::string mnt = path("small");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    REQUIRE_OR_SKIP(mount("sealix-test", mnt.c_str(), "tmpfs", 0, "size=25m") == 0,
                    std::string("root, to mount a tmpfs: ") + std::strerror(errno));
    const std::string a = mnt + "/a", b = mnt + "/b";
    const std::string plain_a = pattern(8 << 20, 1), plain_b = pattern(8 << 20, 2);
    write_all(a, plain_a);
    write_all(b, plain_b);
    const run_result r = crypt({a, b}, "pw\n");
    const std::string ciphered_a = read_all(a), ciphered_b = read_all(b);
    umount(mnt.c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ciphered_a == model_cipher(plain_a, "pw")) << "a is not ciphered";
    EXPECT_TRUE(ciphered_b == model_cipher(plain_b, "pw")) << "b is not ciphered";
}

// ---------------------------------------------------------------- the password in memory

// How often needle occurs in the writable memory of a stopped process.
int copies_in_memory(pid_t pid, const std::string& needle) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (mem < 0) return -1;
    int found = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3 || perms[0] != 'r' || perms[1] != 'w') continue;
        std::string bytes(hi - lo, '\0');
        if (pread(mem, bytes.data(), bytes.size(), off_t(lo)) != ssize_t(bytes.size())) continue;
        for (size_t at = 0; (at = bytes.find(needle, at)) != std::string::npos; ++at) ++found;
    }
    close(mem);
    return found;
}

std::string proc_file(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Between two files nothing of the password is left in plain: the typed lines, the copy
// asked for again and the key of the finished file are wiped, and the password kept for the
// next file is masked. The program is caught there by a full standard error: the failure
// line of the file in between cannot be written. And no core dump can be written.
TEST_F(Batch, NoPlainCopyOfThePasswordBetweenFiles) {
    const std::string a = path("a"), missing = path("missing"), b = path("b");
    write_all(a, "first");
    write_all(b, "second");
    const std::string pw = "correct horse battery staple 42";
    int err[2];
    ASSERT_EQ(pipe2(err, O_NONBLOCK), 0);
    for (char fill[4096] = {}; write(err[1], fill, sizeof fill) > 0;) {
    }
    fcntl(err[1], F_SETFL, 0);   // full, and writes to it wait
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        dup2(err[1], 2);
        std::string bin = e2e::binary(), c = "--crypt";
        char* argv[] = {bin.data(), c.data(), const_cast<char*>(a.c_str()), const_cast<char*>(missing.c_str()),
                        const_cast<char*>(b.c_str()), nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    close(err[1]);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string shown;
    size_t answered = 0;
    const long end = now_ms() + 60000;
    bool blocked = false;
    while (!blocked && now_ms() < end) {
        char buf[256];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, size_t(n));
        size_t prompts = 0;
        for (size_t at = 0; (at = shown.find("Password", at)) != std::string::npos; ++at) ++prompts;
        if (prompts > answered) {
            // Echo off before the line comes: the terminal's own state, not a time.
            struct termios tio {};
            for (const long off_by = now_ms() + 10000; now_ms() < off_by; usleep(200))
                if (tcgetattr(master, &tio) == 0 && !(tio.c_lflag & ECHO)) break;
            const std::string line = pw + "\r";
            [[maybe_unused]] ssize_t w = write(master, line.data(), line.size());
            ++answered;
        }
        blocked = read_all(a) != "first" && proc_file(pid, "wchan").find("pipe_write") != std::string::npos;
        usleep(1000);
    }
    int copies = -2;
    std::string limits;
    if (blocked) {
        kill(pid, SIGSTOP);
        copies = copies_in_memory(pid, pw);
        limits = proc_file(pid, "limits");
        kill(pid, SIGCONT);
    }
    for (char buf[4096]; read(err[0], buf, sizeof buf) > 0 || !kill(pid, 0);) {   // let it finish
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) break;
        usleep(1000);
    }
    close(err[0]);
    close(master);
    ASSERT_TRUE(blocked) << "never seen waiting on its standard error";
    REQUIRE_OR_SKIP(copies >= 0, "root, to read the memory of a program that guards it");
    EXPECT_EQ(copies, 0);
    EXPECT_TRUE(std::regex_search(limits, std::regex("Max core file size +0 +0 "))) << limits;
    EXPECT_EQ(read_all(b), model_cipher("second", pw));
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
    const std::string data = pattern(size_t(96) << 20, 99);
    write_all(f, data);
    return {fnv(data), fnv(model_cipher(data, key))};   // the tests' model, not the program's keystream
}

struct signalled {
    int status;
    bool sent_mid_pass;   // sent with part of the copy written, the path still naming the file read
};

// Starts a pass over f and sends signo once a part of the copy has been written.
signalled signal_in_mid_pass(const std::string& f, int signo) {
    struct stat read_from {};
    stat(f.c_str(), &read_from);
    child c({"--crypt", f}, "pw\n");
    const long end = now_ms() + 20000;
    bool sent = false;
    while (!c.exited() && now_ms() < end) {
        if (e2e::bytes_written(c.pid) > (8 << 20)) {
            struct stat now {};
            sent = stat(f.c_str(), &now) == 0 && now.st_ino == read_from.st_ino;
            kill(c.pid, signo);
            break;
        }
        usleep(200);
    }
    return {c.wait(), sent};
}

constexpr int TRIES = 3;   // a busy machine may let a pass end before the signal lands

// A pass under way is seen by its write count in /proc/PID/io, which only root may read of a
// program that keeps itself from being traced.
struct BatchSignals : Batch {
    void SetUp() override {
        Batch::SetUp();
        REQUIRE_OR_SKIP(geteuid() == 0 && e2e::bytes_written(getpid()) >= 0,
                        "root and /proc/PID/io, to send a signal while a pass is under way");
    }
};

// Each signal must be seen to abandon a pass: sent mid-pass, the run ends with its status and
// the file plain. A try in which the pass ended first, or the signal landed only after the
// rename (the file ciphered, which is allowed), is tried again.
TEST_F(BatchSignals, InterruptInMidPassLeavesTheFileWhole) {
    const std::string f = path("big");
    const big_file b = make_big(f, "pw");
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        bool abandoned = false;
        for (int k = 0; k < TRIES && !abandoned; ++k) {
            const signalled s = signal_in_mid_pass(f, signo);
            const uint64_t now = fnv(read_all(f));
            EXPECT_TRUE(temps_in(dir).empty());
            ASSERT_TRUE(now == b.plain_hash || now == b.ciphered_hash) << "the file is neither plain nor ciphered";
            abandoned = s.sent_mid_pass && s.status == 128 + signo && now == b.plain_hash;
            if (now == b.ciphered_hash) {
                ASSERT_EQ(crypt({f}, "pw\n").status, 0);   // back to plain for the next try
            }
        }
        EXPECT_TRUE(abandoned) << "in " << TRIES << " tries the signal never abandoned a pass under way";
    }
}

TEST_F(BatchSignals, KillInMidPassLeavesTheFileWholeAndAtMostATemporary) {
    const std::string f = path("big");
    const big_file b = make_big(f, "pw");
    bool abandoned = false;
    for (int k = 0; k < TRIES && !abandoned; ++k) {
        const signalled s = signal_in_mid_pass(f, SIGKILL);
        const uint64_t now = fnv(read_all(f));
        const std::vector<std::string> temps = temps_in(dir);
        EXPECT_LE(temps.size(), 1u);
        for (const std::string& t : temps) unlink(path(t).c_str());
        ASSERT_TRUE(now == b.plain_hash || now == b.ciphered_hash) << "the file is neither plain nor ciphered";
        abandoned = s.sent_mid_pass && s.status == 128 + SIGKILL && now == b.plain_hash;
        if (now == b.ciphered_hash) {
            ASSERT_EQ(crypt({f}, "pw\n").status, 0);
        }
    }
    EXPECT_TRUE(abandoned) << "in " << TRIES << " tries the kill never came while a pass was under way";
}

}  // namespace
