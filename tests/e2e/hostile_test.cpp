// The program under 20,000 random input bytes in a pty, restarted whenever it ends: it never
// crashes or stops answering, every file keeps its length, no temporary file stays, and a
// termination signal at the end leaves the terminal as it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

#ifndef LANDLOCK_ACCESS_FS_TRUNCATE   // Landlock ABI 3, newer than some kernel headers
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the sandbox

// The file list walks up through ".." to the root, and random Enters choose whatever they
// land on; as root the program could cipher any file there. So it runs under Landlock,
// allowed to write only beneath the scratch directory (and to the terminal's devices).
int landlock_abi() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

uint64_t write_rights(int abi) {
    uint64_t r = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                 LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                 LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                 LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) r |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) r |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return r;
}

bool allow_beneath(int ruleset, const char* path, uint64_t rights) {
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    const bool ok = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    close(fd);
    return ok;
}

// Irreversible for this process and everything it starts.
bool confine_writes_to(const char* dir) {
    const int abi = landlock_abi();
    if (abi < 1) return false;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = write_rights(abi);
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) return false;
    const uint64_t device_rights = LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
    const bool ok = allow_beneath(ruleset, dir, attr.handled_access_fs) &&
                    allow_beneath(ruleset, "/dev", device_rights) &&
                    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                    syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return ok;
}

constexpr const char* SANDBOX_DIR = "SEALIX_HOSTILE_SANDBOX";
constexpr const char* SANDBOX_EXEC = "SEALIX_HOSTILE_EXEC";

// The harness starts this test binary again with the two variables set; before any test
// runs, it confines itself and becomes the program.
[[maybe_unused]] const bool launcher = [] {
    const char* dir = std::getenv(SANDBOX_DIR);
    const char* exec = std::getenv(SANDBOX_EXEC);
    if (!dir || !exec) return false;
    const std::string program = exec;
    if (!confine_writes_to(dir)) _exit(120);
    unsetenv(SANDBOX_DIR);
    unsetenv(SANDBOX_EXEC);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(argv[0], argv);
    _exit(121);
}();

std::string this_binary() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// In a child: a file can be made inside the sandbox and none outside it.
bool sandbox_holds(const std::string& inside, const std::string& outside) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!confine_writes_to(inside.c_str())) _exit(2);
        const int in = open((inside + "/probe").c_str(), O_CREAT | O_WRONLY, 0600);
        const int out = open((outside + "/probe").c_str(), O_CREAT | O_WRONLY, 0600);
        _exit(in >= 0 && out < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove(inside + "/probe", ec);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !fs::exists(outside + "/probe");
}

// ---------------------------------------------------------------- the scratch files

struct original_t {
    std::string content;
    fs::perms mode;
};

using tree_t = std::map<std::string, original_t>;   // path below the scratch directory

std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

tree_t make_tree(e2e::tempdir& dir) {
    const std::vector<std::pair<std::string, size_t>> files = {
        {"alpha.txt", 120}, {"beta.bin", 1}, {"empty", 0}, {"gamma.dat", 4096},
        {"large.dat", size_t{3} << 20}, {"sub/inner.txt", 300}, {"sub/deeper/leaf", 77},
        {"caf\xc3\xa9", 33},
    };
    fs::create_directories(dir.path + "/sub/deeper");
    tree_t tree;
    uint32_t seed = 1;
    for (const auto& [name, size] : files) {
        tree[name] = {pattern(size, seed++), fs::perms::owner_read | fs::perms::owner_write};
        dir.file(name, tree[name].content);
        fs::permissions(dir.path + "/" + name, tree[name].mode);
    }
    dir.file("locked.txt", "read only");
    fs::permissions(dir.path + "/locked.txt", fs::perms::owner_read | fs::perms::group_read);
    tree["locked.txt"] = {"read only", fs::perms::owner_read | fs::perms::group_read};
    return tree;
}

bool temp_name(const std::string& s) {
    bool form = s.size() == 12 && s[8] == '.';
    for (size_t i = 0; form && i < 12; ++i) form = i == 8 || (s[i] >= '0' && s[i] <= '9');
    return form;
}

// Every file is there with its length and mode, whole or ciphered (which cannot be told
// without the password), and nothing else is: no temporary file, nothing new.
void expect_tree(e2e::tempdir& dir, const tree_t& tree, int* changed) {
    *changed = 0;
    for (const auto& [name, was] : tree) {
        const std::string path = dir.path + "/" + name;
        ASSERT_TRUE(fs::is_regular_file(path)) << name;
        EXPECT_EQ(fs::file_size(path), was.content.size()) << name;
        EXPECT_EQ(fs::status(path).permissions(), was.mode) << name;
        if (dir.read(name) != was.content) ++*changed;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
        const std::string rel = fs::relative(e.path(), dir.path).string();
        if (e.is_directory()) {
            EXPECT_TRUE(rel == "sub" || rel == "sub/deeper") << "new directory " << rel;
            continue;
        }
        EXPECT_FALSE(temp_name(e.path().filename().string())) << "temporary file left: " << rel;
        EXPECT_TRUE(tree.count(rel)) << "new file " << rel;
    }
}

// ---------------------------------------------------------------- the random input

struct size_t2 {
    int rows, cols;
};

// Mostly the program's own size, so that the random keys have something to act on.
constexpr size_t2 SIZES[] = {{25, 80}, {25, 80}, {25, 80}, {30, 100}, {50, 132},
                             {24, 80}, {25, 79}, {12, 40}, {5, 20}, {2, 10}};

const char* const KEY_SEQUENCES[] = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD",
    "\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[4~", "\x1b[5~", "\x1b[6~",
    "\x1b[2~", "\x1b[3~", "\x1bOP", "\x1bOQ", "\x1b[15~", "\x1b[24~", "\x1b[1;5D", "\x1b[1;2A",
    "\x1b[5;3~", "\x1bOM", "\x1b[Z", "\x1b[200~", "\x1b[201~", "\x1b[?1;2c", "\x1b[[A",
};

struct generator {
    std::mt19937 rng;
    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    std::string mouse_report(const size_t2& size) {
        static constexpr int BUTTONS[] = {0, 0, 0, 0, 1, 2, 2, 32, 35, 34, 64, 65};
        const int b = BUTTONS[below(12)] + (below(8) == 0 ? 4 * below(5) : 0);
        // Near the list most of the time: its rows, its arrows on column 79.
        const int row = below(3) ? 3 + below(19) : below(size.rows + 4);
        const int col = below(4) == 0 ? 79 : below(size.cols + 4);
        return "\x1b[<" + std::to_string(b) + ";" + std::to_string(col + 1) + ";" +
               std::to_string(row + 1) + (below(2) ? 'M' : 'm');
    }

    std::string token(const size_t2& size) {
        const int kind = below(100);
        if (kind < 25) {   // typing: letters for the list's search, anything for a password
            std::string s;
            for (int n = 1 + below(6); n > 0; --n) s += static_cast<char>(0x20 + below(0x5F));
            return s;
        }
        if (kind < 33) return "\r";
        if (kind < 36) return "\x1b";
        if (kind < 42) return std::string(1, static_cast<char>(below(4) ? below(0x20) : 0x7F));
        if (kind < 62) return KEY_SEQUENCES[below(sizeof KEY_SEQUENCES / sizeof *KEY_SEQUENCES)];
        if (kind < 80) return mouse_report(size);
        if (kind < 90) {   // a sequence cut short
            std::string s = below(2) ? mouse_report(size) : KEY_SEQUENCES[below(sizeof KEY_SEQUENCES / sizeof *KEY_SEQUENCES)];
            return s.substr(0, 1 + static_cast<size_t>(below(static_cast<int>(s.size()))));
        }
        if (kind < 95) {   // UTF-8 and stray high bytes
            static const char* const TEXT[] = {"\xc3\xa9", "\xe2\x94\x80", "\xf0\x9f\x98\x80", "\xff", "\xc3", "\x80"};
            return TEXT[below(6)];
        }
        std::string s = "\x1b[M";   // the legacy mouse report, and garbage after it
        for (int n = below(5); n > 0; --n) s += static_cast<char>(below(256));
        return s;
    }

    std::string chunk(const size_t2& size) {
        std::string s;
        for (int n = 1 + below(6); n > 0; --n) s += token(size);
        return s;
    }
};

// ---------------------------------------------------------------- the program

std::unique_ptr<e2e::term> start(const e2e::tempdir& dir, const size_t2& size) {
    e2e::options o;
    o.cwd = dir.path;
    o.rows = size.rows;
    o.cols = size.cols;
    o.env = {std::string(SANDBOX_DIR) + "=" + dir.path, std::string(SANDBOX_EXEC) + "=" + e2e::binary()};
    auto t = std::make_unique<e2e::term>(std::vector<std::string>{this_binary()}, o);
    // Input sent before the program took over the terminal would be lost to the line discipline.
    EXPECT_TRUE(t->wait_for([&] { return t->output().find("\x1b[?1006h") != std::string::npos; }, 10000))
        << "the program did not start";
    return t;
}

// The modes a program's end must leave: no mouse reporting, a visible cursor, the main screen.
void expect_terminal_restored(e2e::term& t) {
    EXPECT_EQ(t.mouse_mode(), 0);
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_FALSE(t.alt_screen());
    const struct termios now = t.termios_now(), was = t.termios_at_start();
    EXPECT_EQ(now.c_lflag, was.c_lflag);
    EXPECT_EQ(now.c_iflag, was.c_iflag);
}

// A resize always makes the program redraw: the way to see that it still answers.
bool answers_resize(e2e::term& t, const size_t2& size) {
    const size_t before = t.output().size();
    t.resize(size.rows, size.cols);
    return t.wait_for([&] { return t.output().size() > before || t.wait_exit(0) >= 0; }, 10000);
}

std::string hex_tail(const std::string& sent) {
    std::string s;
    char buf[4];
    for (size_t i = sent.size() > 120 ? sent.size() - 120 : 0; i < sent.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(sent[i]));
        s += buf;
    }
    return s;
}

constexpr size_t TOTAL_BYTES = 20000;
// Fixed, so that a failure can be run again; SEALIX_HOSTILE_SEED tries others.
uint32_t seed() {
    const char* s = std::getenv("SEALIX_HOSTILE_SEED");
    return s ? static_cast<uint32_t>(std::strtoul(s, nullptr, 0)) : 0x5EA11;
}

TEST(hostile_e2e, random_input_never_crashes_hangs_or_loses_a_byte) {
    e2e::tempdir dir, outside;
    REQUIRE_OR_SKIP(landlock_abi() >= 1, "Landlock, to keep the program inside its scratch directory");
    ASSERT_TRUE(sandbox_holds(dir.path, outside.path)) << "the sandbox does not confine writes";
    const tree_t tree = make_tree(dir);
    SCOPED_TRACE("seed " + std::to_string(seed()));

    generator gen{std::mt19937(seed())};
    size_t2 size{25, 80};
    auto t = start(dir, size);
    std::string sent;   // since the last start, for the report of a failure
    int runs = 1, resizes = 0;
    for (size_t total = 0; total < TOTAL_BYTES;) {
        const int status = t->wait_exit(0);
        if (status >= 0) {   // it ended by itself: with 0 or 1, and the terminal put back
            ASSERT_TRUE(status == 0 || status == 1) << "status " << status << " after " << hex_tail(sent);
            expect_terminal_restored(*t);
            t = start(dir, size);
            sent.clear();
            ++runs;
            continue;
        }
        if (gen.below(25) == 0) {
            const size_t2 next = SIZES[gen.below(sizeof SIZES / sizeof *SIZES)];
            if (next.rows != size.rows || next.cols != size.cols) {
                size = next;
                ++resizes;
                ASSERT_TRUE(answers_resize(*t, size)) << "no answer to a resize after " << hex_tail(sent);
            }
        }
        const std::string bytes = gen.chunk(size);
        t->send(bytes);
        sent += bytes;
        total += bytes.size();
        const int pause = 1 + gen.below(40);   // past the Escape delay now and then
        t->wait_for([] { return false; }, pause);
    }

    // Still answering at the end; a run that ended on the last bytes is started once more.
    t->settle(300);
    if (t->wait_exit(0) >= 0) {
        t = start(dir, size);
        ++runs;
    }
    const size_t2 other = size.cols == 80 && size.rows == 25 ? size_t2{30, 100} : size_t2{25, 80};
    ASSERT_TRUE(answers_resize(*t, other)) << "no answer at the end after " << hex_tail(sent);
    t->settle(100);
    if (t->wait_exit(0) < 0) {
        kill(t->pid(), SIGTERM);
        EXPECT_EQ(t->wait_exit(10000), 128 + SIGTERM) << "after " << hex_tail(sent);
    }
    expect_terminal_restored(*t);
    t.reset();

    int changed = 0;
    expect_tree(dir, tree, &changed);
    std::printf("hostile input: %zu bytes, %d runs, %d resizes, %d of %zu files ciphered\n", TOTAL_BYTES,
                runs, resizes, changed, tree.size());
}

}  // namespace
