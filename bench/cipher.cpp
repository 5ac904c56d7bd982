// For bench/cipher.sh. `--crypt SEALIX FILE PASSWORD`: times `sealix --crypt FILE` with the
// password on its standard input; `--tree SEALIX DIR PASSWORD` the same for `sealix -r DIR`;
// `--screen SEALIX DIR PASSWORD`: times the full-screen program in a pseudo-terminal from the
// Enter after the password to "* FINISHED! *", with the only file of DIR chosen; `--loop DIR`
// times the durable replacement a careful program makes of every file under DIR, one by one
// (read it, write and fsync a copy, rename it over, fsync the directory). Each prints the
// seconds, the seconds until a `sync` after it ended, and the peak resident size in KiB.
// `--key N` prints the benchmark's password of N bytes; `--keystream` times the keystream
// alone for each length; `--direct FILE MIB` writes MIB MiB to FILE past the page cache and
// flushes it, the floor where fio is missing, and prints its seconds.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cipher/keystream.h"

namespace {

double now() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Passwords as a user might type them: printable characters from a fixed sequence. The
// eight-byte one is the latest to repeat of those tried (after 268 MB), so that the
// benchmark does not flatter the period's copy.
std::string bench_key(int n) {
    if (n == 8) return "uTAX\\_z6";
    std::string key(size_t(n), ' ');
    uint32_t seed = uint32_t(n) * 2654435761u;
    for (char& c : key) {
        seed = seed * 1664525u + 1013904223u;
        c = char(33 + (seed >> 24) % 94);
    }
    return key;
}

int report(pid_t pid, double start, const char* what) {
    int status = 0;
    rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return 1;
    const double took = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", what, status);
        return 1;
    }
    // What the user waits for before the data is safe: the writing a run left to the kernel.
    sync();
    std::printf("%.3f %.3f %ld\n", took, now() - start, ru.ru_maxrss);
    return 0;
}

// `sealix MODE OPERAND` with the password on its standard input.
int time_crypt(const char* sealix, const char* mode, const char* file, const std::string& password) {
    int in[2];
    if (pipe(in) != 0) return 1;
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);   // the run's count of files
        if (null >= 0) dup2(null, 1);
        execl(sealix, sealix, mode, file, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    const std::string line = password + "\n";
    if (write(in[1], line.data(), line.size()) != ssize_t(line.size())) return 1;
    close(in[1]);
    return report(pid, start, "sealix --crypt");
}

// ---------------------------------------------------------------- the full-screen program

struct screen_t {
    int fd = -1;
    pid_t pid = -1;
    std::string out;   // everything the program wrote
};

// Reads until `want` is in the output after `from`; false when the program ends or 60 s pass.
bool wait_for(screen_t& s, const std::string& want, size_t from) {
    const double give_up = now() + 60;
    char buf[65536];
    while (s.out.find(want, from) == std::string::npos) {
        pollfd p {s.fd, POLLIN, 0};
        if (now() > give_up) return false;
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(s.fd, buf, sizeof buf);
        if (n <= 0) return false;
        s.out.append(buf, size_t(n));
    }
    return true;
}

// Reads until the program has gone quiet for `ms`.
void settle(screen_t& s, int ms) {
    char buf[65536];
    for (pollfd p {s.fd, POLLIN, 0}; poll(&p, 1, ms) > 0;) {
        const ssize_t n = read(s.fd, buf, sizeof buf);
        if (n <= 0) return;
        s.out.append(buf, size_t(n));
    }
}

void send(const screen_t& s, const std::string& keys) {
    if (write(s.fd, keys.data(), keys.size()) != ssize_t(keys.size())) std::perror("write");
}

// The list shows "../", "./" and the file: two steps right put the bar on it. The clock
// starts as the Enter that ends the password is sent; "FINISHED" is written only in the box.
int time_screen(const char* program, const char* dir, const std::string& password) {
    char sealix[PATH_MAX];
    if (!realpath(program, sealix)) return 1;
    winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    screen_t s;
    s.pid = forkpty(&s.fd, nullptr, nullptr, &ws);
    if (s.pid < 0) return 1;
    if (s.pid == 0) {
        if (chdir(dir) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        execl(sealix, sealix, static_cast<char*>(nullptr));
        _exit(127);
    }
    bool ok = wait_for(s, "../", 0);
    settle(s, 200);
    send(s, "\x1b[C\x1b[C\r");
    ok = ok && wait_for(s, "password", 0);
    settle(s, 200);
    send(s, password);
    settle(s, 200);
    const size_t from = s.out.size();
    const double start = now();
    send(s, "\r");
    ok = ok && wait_for(s, "FINISHED", from);
    const double took = now() - start;
    settle(s, 100);
    int status = 0;
    rusage ru {};
    pid_t done = 0;
    for (double end = now() + 10; ok && done == 0 && now() < end;) {
        settle(s, 50);
        done = wait4(s.pid, &status, WNOHANG, &ru);
    }
    if (done != s.pid) {
        kill(s.pid, SIGKILL);
        wait4(s.pid, &status, 0, &ru);
        ok = false;
    }
    close(s.fd);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the full-screen program did not finish (status %d)\n", status);
        return 1;
    }
    // What the sync adds to the time until FINISHED; not the program's way out after it.
    const double synced = now();
    sync();
    std::printf("%.3f %.3f %ld\n", took, took + (now() - synced), ru.ru_maxrss);
    return 0;
}

// ---------------------------------------------------------------- the durable loop

bool replace_durably(int dir, const char* name, std::vector<char>& buf) {
    const int in = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (fstat(in, &st) != 0) return false;
    buf.resize(size_t(st.st_size));
    const bool got = read(in, buf.data(), buf.size()) == ssize_t(buf.size());
    close(in);
    const std::string tmp = std::string(name) + ".tmp";
    const int out = openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (!got || out < 0) return false;
    const bool ok = write(out, buf.data(), buf.size()) == ssize_t(buf.size()) && fsync(out) == 0;
    return close(out) == 0 && ok && renameat(dir, tmp.c_str(), dir, name) == 0;
}

// Every regular file under path, the directory flushed after each of its files.
bool loop_tree(const std::string& path, std::vector<char>& buf) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    std::vector<std::string> files, dirs;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
        (e->d_type == DT_DIR ? dirs : files).emplace_back(e->d_name);
    }
    bool ok = true;
    for (const std::string& f : files) ok = ok && replace_durably(dirfd(d), f.c_str(), buf) && fsync(dirfd(d)) == 0;
    closedir(d);
    for (const std::string& sub : dirs) ok = ok && loop_tree(path + "/" + sub, buf);
    return ok;
}

int time_loop(const char* dir) {
    const double start = now();
    std::vector<char> buf;
    if (!loop_tree(dir, buf)) {
        std::perror(dir);
        return 1;
    }
    const double took = now() - start;
    sync();
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%.3f %.3f %ld\n", took, now() - start, ru.ru_maxrss);
    return 0;
}

// ---------------------------------------------------------------- the keystream alone

// A GiB per key length, in the pieces a pass asks for; where the key state repeated.
void keystream_speeds() {
    constexpr size_t PIECE = size_t(64) << 10, TOTAL = size_t(1) << 30;
    std::vector<uint8_t> out(PIECE + KS_SPILL);
    for (int n : {0, 1, 2, 3, 5, 8, 16, 40, 76}) {
        const std::string key = bench_key(n);
        keystream_t ks;
        ks_start(ks, key.c_str());
        const double start = now();
        for (size_t done = 0; done < TOTAL; done += PIECE) ks_fill(ks, out.data(), PIECE);
        const double took = now() - start;
        std::printf("keystream, %2d-byte key: %6.3f s per GiB, %5.2f GB/s", n, took, double(TOTAL) / took / 1e9);
        if (ks.period)
            std::printf(", copied from a period of %zu bytes after %.1f MB\n", ks.period,
                        double(ks.cycles * ks.cycle) / 1e6);
        else
            std::printf(", no period held\n");
    }
}

// ---------------------------------------------------------------- the floor

// 1 MiB blocks, eight in flight (one per thread, each its own stripe of the file), into room
// taken first: as fast as the disk takes writes of the file's size.
int time_direct(const char* file, long mib) {
    constexpr size_t BLOCK = size_t{1} << 20;
    constexpr int DEPTH = 8;
    const double start = now();
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(file);
        return 1;
    }
    if (fallocate(fd, 0, 0, off_t(mib) * off_t(BLOCK)) != 0) std::perror("fallocate");
    std::atomic<bool> failed{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < DEPTH; ++t)
        writers.emplace_back([&, t] {
            void* block = nullptr;
            if (posix_memalign(&block, 4096, BLOCK) != 0) return failed.store(true);
            std::memset(block, 0x5a + t, BLOCK);
            for (long b = t; b < mib; b += DEPTH)
                if (pwrite(fd, block, BLOCK, off_t(b) * off_t(BLOCK)) != ssize_t(BLOCK)) failed.store(true);
            std::free(block);
        });
    for (std::thread& w : writers) w.join();
    if (fsync(fd) != 0 || close(fd) != 0 || failed) {
        std::perror("direct writes");
        return 1;
    }
    std::printf("%.3f\n", now() - start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && mode == "--keystream") {
        keystream_speeds();
        return 0;
    }
    if (argc == 3 && mode == "--key") {
        std::printf("%s\n", bench_key(std::atoi(argv[2])).c_str());
        return 0;
    }
    if (argc == 5 && mode == "--crypt") return time_crypt(argv[2], "--crypt", argv[3], argv[4]);
    if (argc == 5 && mode == "--tree") return time_crypt(argv[2], "--recursive", argv[3], argv[4]);
    if (argc == 3 && mode == "--loop") return time_loop(argv[2]);
    if (argc == 5 && mode == "--screen") return time_screen(argv[2], argv[3], argv[4]);
    if (argc == 4 && mode == "--direct") return time_direct(argv[2], std::atol(argv[3]));
    std::fprintf(stderr,
                 "usage: bench_cipher --crypt SEALIX FILE PASSWORD | --tree SEALIX DIR PASSWORD |\n"
                 "                    --screen SEALIX DIR PASSWORD | --loop DIR | --direct FILE MIB |\n"
                 "                    --key N | --keystream\n");
    return 2;
}
