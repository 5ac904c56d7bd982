// The command line's parts that need no process: the option parser, the escaping of names
// in messages, and the progress meter's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/escape.h"
#include "app/meter.h"
#include "app/options.h"

namespace {

struct parsed {
    int result;
    options_t o;
    std::string err;   // what went to standard error
};

parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/some/where/sealix");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    parsed p;
    p.result = parse_options(int(argv.size()) - 1, argv.data(), &p.o);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) p.err.push_back(char(c));
    std::fclose(capture);
    return p;
}

TEST(Options, ShortAndLongFormsSetTheSameSwitches) {
    struct case_t {
        std::vector<std::string> args;
        bool options_t::*flag;
    };
    const case_t cases[] = {
        {{"-c", "-v", "f"}, &options_t::verbose},       {{"-c", "--verbose", "f"}, &options_t::verbose},
        {{"-cn", "f"}, &options_t::dry_run},            {{"-c", "--dry-run", "f"}, &options_t::dry_run},
        {{"-ra", "d"}, &options_t::all},                {{"-r", "--all", "d"}, &options_t::all},
        {{"-rf", "d"}, &options_t::force},              {{"-r", "--force", "d"}, &options_t::force},
        {{"-co", "f"}, &options_t::once},               {{"-c", "--once", "f"}, &options_t::once},
        {{"-ce", "f"}, &options_t::empty_password},     {{"-c", "--empty-password", "f"}, &options_t::empty_password},
        {{"-cb", "f"}, &options_t::password_bytes},     {{"-c", "--password-bytes", "f"}, &options_t::password_bytes},
        {{"-cP", "f"}, &options_t::no_follow},          {{"-c", "--no-follow", "f"}, &options_t::no_follow},
        {{"-r", "d"}, &options_t::recursive},           {{"--recursive", "d"}, &options_t::recursive},
        {{"--verb", "-c", "f"}, &options_t::verbose},   // an unambiguous prefix, as GNU allows
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const parsed p = parse(c.args);
        EXPECT_EQ(p.result, -1) << p.err;
        EXPECT_EQ(p.o.mode, run_mode::CRYPT);
        EXPECT_TRUE(p.o.*c.flag);
        EXPECT_EQ(p.o.operands, std::vector<std::string>{c.args.back()});
    }
}

TEST(Options, ModesAndOperands) {
    struct case_t {
        std::vector<std::string> args;
        run_mode mode;
        std::vector<std::string> operands;
    };
    const case_t cases[] = {
        {{}, run_mode::SCREEN, {}},
        {{"docs"}, run_mode::SCREEN, {"docs"}},
        {{"--", "-odd"}, run_mode::SCREEN, {"-odd"}},
        {{"-h"}, run_mode::HELP, {}},
        {{"--help", "extra"}, run_mode::HELP, {}},
        {{"-V"}, run_mode::VERSION, {}},
        {{"a", "--crypt", "b"}, run_mode::CRYPT, {"a", "b"}},   // options after operands
        {{"-c", "--", "-v", "--x"}, run_mode::CRYPT, {"-v", "--x"}},
    };
    for (const case_t& c : cases) {
        const parsed p = parse(c.args);
        EXPECT_EQ(p.result, -1) << p.err;
        EXPECT_EQ(p.o.mode, c.mode);
        EXPECT_EQ(p.o.operands, c.operands);
        EXPECT_FALSE(p.o.verbose);
    }
}

// GNU programs print their help or version wherever the option stands, and nothing else is
// done, checked or refused; only what came before it can still be wrong.
TEST(Options, HelpAndVersionWinWhereverTheyStand) {
    const std::pair<std::vector<std::string>, run_mode> cases[] = {
        {{"-V", "--password-file", "pw", "-c", "notes.txt"}, run_mode::VERSION},
        {{"--help", "--password-file", "pw", "-c", "notes.txt"}, run_mode::HELP},
        {{"-c", "notes.txt", "--version"}, run_mode::VERSION},
        {{"-r", "-v", "d", "-h"}, run_mode::HELP},
        {{"-cvh", "f"}, run_mode::HELP},
        {{"--recover", "--known", "x", "f", "--help"}, run_mode::HELP},
        {{"--identify", "-V", "f"}, run_mode::VERSION},
        {{"-V", "-h"}, run_mode::VERSION},   // the first of the two
        {{"--help", "--version"}, run_mode::HELP},
        {{"-h", "--bogus"}, run_mode::HELP},   // never read, as GNU does not
        {{"-c", "a", "b", "--output", "o", "--help"}, run_mode::HELP},   // a wrong combination too
        {{"-c", "--password-file=pw", "--password-fd=3", "-V", "f"}, run_mode::VERSION},
        {{"-v", "f", "--help"}, run_mode::HELP},
    };
    for (const auto& [args, mode] : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const parsed p = parse(args);
        EXPECT_EQ(p.result, -1) << p.err;
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.o.mode, mode);
        EXPECT_TRUE(p.o.operands.empty());
        EXPECT_TRUE(p.o.password_file.empty());
        EXPECT_FALSE(p.o.verbose);
    }
    // What stands before it is still read first, and can be wrong.
    const parsed p = parse({"--bogus", "--help"});
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.err, "sealix: unrecognized option '--bogus'\nTry 'sealix --help' for more information.\n");
}

TEST(Options, PasswordSourcesOutputAndTheFilter) {
    struct case_t {
        std::vector<std::string> args;
        std::string password_file, output;
        int password_fd;
        bool force;
    };
    const case_t cases[] = {
        {{"-c", "--password-file", "pw", "f"}, "pw", "", -1, false},
        {{"-c", "--password-file=dir/pw", "f"}, "dir/pw", "", -1, false},
        {{"-c", "--password-fd", "3", "f"}, "", "", 3, false},
        {{"-c", "--password-fd=0", "f"}, "", "", 0, false},
        {{"-c", "--output", "o", "f"}, "", "o", -1, false},
        {{"-cf", "--output=o", "f"}, "", "o", -1, true},   // --force replaces the output
        {{"-cf", "--password-fd=4", "-"}, "", "", 4, true},   // and writes the filter to a terminal
        {{"-cf", "--password-fd=3", "f"}, "", "", 3, true},   // and ciphers where unseen programs may write
        {{"-r", "--password-file", "pw", "d"}, "pw", "", -1, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const parsed p = parse(c.args);
        EXPECT_EQ(p.result, -1) << p.err;
        EXPECT_EQ(p.o.password_file, c.password_file);
        EXPECT_EQ(p.o.output, c.output);
        EXPECT_EQ(p.o.password_fd, c.password_fd);
        EXPECT_EQ(p.o.force, c.force);
        EXPECT_EQ(p.o.operands, std::vector<std::string>{c.args.back()});
    }
}

TEST(Options, WrongCommandLinesAreTheGnuMessagesAndStatusTwo) {
    const std::string try_help = "Try 'sealix --help' for more information.\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--x"}, "sealix: unrecognized option '--x'\n"},
        {{"-c", "--bogus=1", "f"}, "sealix: unrecognized option '--bogus=1'\n"},
        {{"-z"}, "sealix: invalid option -- 'z'\n"},
        {{"--version=2"}, "sealix: option '--version' doesn't allow an argument\n"},
        {{"--ver"}, "sealix: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n"},
        {{"-c"}, "sealix: no file to cipher\n"},
        {{"-rn"}, "sealix: no directory to cipher\n"},
        {{"-n", "f"}, "sealix: --dry-run goes with --crypt or --recursive\n"},
        {{"-o", "a.txt"}, "sealix: --once goes with --crypt or --recursive\n"},
        {{"--empty", "a.txt"}, "sealix: --empty-password goes with --crypt or --recursive\n"},
        {{"a.txt", "-P", "-v"}, "sealix: --no-follow goes with --crypt or --recursive\n"},   // the first one given
        {{"-b"}, "sealix: --password-bytes goes with --crypt or --recursive\n"},
        {{"-a"}, "sealix: --all goes with --recursive\n"},
        {{"-c", "--force", "-a", "f"}, "sealix: --all goes with --recursive\n"},
        {{"a", "b"}, "sealix: the full-screen program lists one directory\n"},
        {{"--password-file", "pw", "f"}, "sealix: --password-file goes with --crypt or --recursive\n"},
        {{"f", "--output=o"}, "sealix: --output goes with --crypt or --recursive\n"},
        {{"-c", "--password-file=pw", "--password-fd=3", "f"}, "sealix: --password-file and --password-fd: give one\n"},
        {{"-c", "--password-fd", "3x", "f"}, "sealix: --password-fd takes a descriptor's number\n"},
        {{"-c", "--password-fd=-1", "f"}, "sealix: --password-fd takes a descriptor's number\n"},
        {{"-c", "--output=", "f"}, "sealix: an empty file name\n"},
        {{"-c", "--output", "o", "a", "b"}, "sealix: --output takes one FILE to cipher\n"},
        {{"-r", "--output", "o", "d"}, "sealix: --output takes one FILE to cipher\n"},
        {{"-c", "--output", "o", "-"}, "sealix: --output takes one FILE to cipher\n"},
        {{"-c", "-", "f"}, "sealix: - (standard input) is ciphered alone, without --recursive\n"},
        {{"-r", "-"}, "sealix: - (standard input) is ciphered alone, without --recursive\n"},
        {{"-cn", "-"}, "sealix: --dry-run has nothing to check in -\n"},
        {{"-c", "--password-fd=1", "-"}, "sealix: with -, standard input and output hold the data, not the password\n"},
    };
    for (const auto& [args, message] : cases) {
        const parsed p = parse(args);
        EXPECT_EQ(p.result, 2) << args[0];
        EXPECT_EQ(p.err, message + try_help);
    }
}

TEST(EscapedNames, OnlyPrintableTextReachesTheTerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9 \xE4\xB8\xAD.doc", "caf\xC3\xA9 \xE4\xB8\xAD.doc"},   // printable UTF-8 kept
        {"tab\tnl\ncr\r", "tab\\x09nl\\x0Acr\\x0D"},
        {"esc\x1B[2J", "esc\\x1B[2J"},
        {"del\x7F", "del\\x7F"},
        {"c1 \xC2\x9B" "31m", "c1 \\xC2\\x9B31m"},
        {"raw \x9B", "raw \\x9B"},
        {"latin-1 \xE9t\xE9", "latin-1 \\xE9t\\xE9"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"rlo \xE2\x80\xAE" "fdp.exe", "rlo \\u202Efdp.exe"},
        {"isolate \xE2\x81\xA6" "x\xE2\x81\xA9", "isolate \\u2066x\\u2069"},
        {"marks \xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "marks \\u200E\\u200F\\u061C"},
        {"line \xE2\x80\xA8" "sep", "line \\u2028sep"},
        {"back\\slash", "back\\\\slash"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(shown_name(name), shown) << name;
}

TEST(Meter, PercentBytesRateAndTimeLeft) {
    struct case_t {
        meter_figures f;
        std::string text;
    };
    const uint64_t MiB = uint64_t{1} << 20;
    const case_t cases[] = {
        {{50 * MiB, 200 * MiB, 0.5}, " 25%  50.0 MiB of 200.0 MiB  100.0 MiB/s  0:02 left"},
        {{3 * (uint64_t{1} << 30), 4 * (uint64_t{1} << 30), 150}, " 75%  3.0 GiB of 4.0 GiB  20.5 MiB/s  0:50 left"},
        {{0, 100 * MiB, 0}, "  0%  0 B of 100.0 MiB  0 B/s  --:-- left"},
        {{100 * MiB, 100 * MiB, 1}, "100%  100.0 MiB of 100.0 MiB  100.0 MiB/s  0:00 left"},
    };
    for (const case_t& c : cases) {
        char out[96];
        meter_format(c.f, out, sizeof out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(Meter, RunOfManyFilesTellsFilesThenBytes) {
    const uint64_t MiB = uint64_t{1} << 20;
    char out[160];
    run_meter_format(3, 120, {50 * MiB, 200 * MiB, 0.5}, out, sizeof out);
    EXPECT_STREQ(out, "3 of 120 files   25%  50.0 MiB of 200.0 MiB  100.0 MiB/s  0:02 left");
    run_meter_format(0, 7, {0, 0, 0}, out, sizeof out);
    EXPECT_STREQ(out, "0 of 7 files  100%  0 B of 0 B  0 B/s  --:-- left");
}

// --help and --version on an 80-column terminal: no line wraps.
TEST(CommandLine, HelpAndVersionFitEightyColumns) {
    for (const char* text : {usage_text(), version_text()}) {
        std::string rest = text;
        for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1))
            EXPECT_LE(nl, 80u) << rest.substr(0, nl);
    }
}

}  // namespace
