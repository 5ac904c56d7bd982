// Times the file picker entering a very large directory: from the Enter that chooses it to
// the first page on the terminal, against `ls -l DIR > /dev/null` on the same directory.
// Usage: bench_picker PARENT BIG NAME -- PROGRAM [ARGS...]
//   PARENT holds the directory BIG and nothing listed before it; NAME is an entry on BIG's
//   first page. PROGRAM starts in PARENT with its file list (sealix, or pickdemo).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int RUNS = 3;
constexpr int QUIET_MS = 200;       // output has ended when nothing came for this long
constexpr int GIVE_UP_MS = 60000;   // a listing that takes longer has failed

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct child_t {
    int fd = -1;
    pid_t pid = -1;
    std::string out;   // everything read since the last mark
};

// Reads until the output contains `want` (empty: anything) and then stays quiet; returns the
// time of the last byte, or a negative value when it never came.
double read_until_quiet(child_t& c, const std::string& want) {
    const double start = now_ms();
    double last = -1;
    bool seen = false;
    char buf[65536];
    for (;;) {
        pollfd p{c.fd, POLLIN, 0};
        const int timeout = seen ? QUIET_MS : 50;
        const int r = poll(&p, 1, timeout);
        if (r > 0) {
            const ssize_t n = read(c.fd, buf, sizeof buf);
            if (n <= 0) return seen ? last : -1;
            c.out.append(buf, static_cast<size_t>(n));
            last = now_ms();
            if (!seen && c.out.find(want) != std::string::npos) seen = true;
        } else if (seen) {
            return last;
        } else if (now_ms() - start > GIVE_UP_MS) {
            return -1;
        }
    }
}

void send(child_t& c, const std::string& s) {
    if (write(c.fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) perror("write");
}

bool start(child_t& c, const std::string& dir, char** argv) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    c.pid = forkpty(&c.fd, nullptr, nullptr, &ws);
    if (c.pid < 0) return false;
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        execv(argv[0], argv);
        _exit(127);
    }
    return true;
}

// The wall time of one `ls -l dir > /dev/null`, in milliseconds.
double time_ls(const std::string& dir) {
    const std::string cmd = "exec ls -l '" + dir + "' > /dev/null";
    const char* args[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    const double t0 = now_ms();
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(args), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return now_ms() - t0;
}

void stop(child_t& c) {
    send(c, "\x1b");
    const double t0 = now_ms();
    int status = 0;
    while (waitpid(c.pid, &status, WNOHANG) == 0) {
        read_until_quiet(c, "");
        if (now_ms() - t0 > 3000) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
    }
    close(c.fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || std::string(argv[4]) != "--") {
        std::fprintf(stderr, "usage: bench_picker PARENT BIG NAME -- PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string parent = argv[1], big = argv[2], name = argv[3];
    const std::string bigdir = parent + "/" + big;

    time_ls(bigdir);   // both then read the directory from the cache
    child_t c;
    if (!start(c, parent, argv + 5)) {
        perror("forkpty");
        return 1;
    }
    // "../", "./" and then BIG: two steps right put the bar on it.
    if (read_until_quiet(c, big + "/") < 0) {
        std::fprintf(stderr, "the program never showed %s/; it wrote:\n%s\n", big.c_str(),
                     c.out.c_str());
        return 1;
    }
    std::vector<double> picker, ls;
    for (int run = 0; run < RUNS; ++run) {
        send(c, "\x1b[C\x1b[C");
        read_until_quiet(c, "");
        c.out.clear();
        const double t0 = now_ms();
        send(c, "\r");
        const double t1 = read_until_quiet(c, name);
        if (t1 < 0) {
            std::fprintf(stderr, "the listing of %s never appeared\n", bigdir.c_str());
            return 1;
        }
        picker.push_back(t1 - t0);
        send(c, "\x1b[H\r");   // Home and Enter on "../": back to the parent
        read_until_quiet(c, "");
        ls.push_back(time_ls(bigdir));
    }
    stop(c);

    const double p = *std::min_element(picker.begin(), picker.end());
    const double l = *std::min_element(ls.begin(), ls.end());
    std::printf("picker: %.1f ms, ls -l: %.1f ms (best of %d each)\n", p, l, RUNS);
    std::printf("picker / ls -l: %.2f (goal <= 0.5)\n", p / l);
    return 0;
}
