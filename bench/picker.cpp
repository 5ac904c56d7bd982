// For bench/picker.sh. `--open KIND PARENT BIG NAME PROGRAM [ARGS...]`: starts the program in
// PARENT in an 80x25 pseudo-terminal, puts its cursor on the directory BIG, and times the
// Enter that opens BIG until its first page (with the entry NAME on it) is on the terminal
// and the output has stopped; prints the milliseconds and the program's peak resident size
// in KiB. KIND says how the program is driven: "sealix" (the list starts on "../", then "./"
// and BIG) or "nnn" (its cursor starts on BIG, the only entry). `--ls DIR`: the milliseconds
// of one `ls -l DIR > /dev/null`.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace {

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

// Reads until the output contains `want` and then stays quiet; returns the time of the last
// byte, or a negative value when it never came.
double read_until_quiet(child_t& c, const std::string& want) {
    const double start = now_ms();
    double last = -1;
    bool seen = false;
    char buf[65536];
    for (;;) {
        pollfd p{c.fd, POLLIN, 0};
        const int r = poll(&p, 1, seen ? QUIET_MS : 50);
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
        setenv("PWD", dir.c_str(), 1);   // where some programs (nnn) take their start from
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        execvp(argv[0], argv);
        _exit(127);
    }
    return true;
}

// The peak resident size so far, from the kernel's own record of it.
long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void stop(child_t& c) {
    kill(c.pid, SIGTERM);
    const double t0 = now_ms();
    int status = 0;
    while (waitpid(c.pid, &status, WNOHANG) == 0) {
        char buf[4096];
        pollfd p{c.fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(c.fd, buf, sizeof buf) <= 0) usleep(10000);
        if (now_ms() - t0 > 3000) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
    }
    close(c.fd);
}

int open_big(const std::string& kind, const std::string& parent, const std::string& big,
             const std::string& name, char** argv) {
    child_t c;
    if (!start(c, parent, argv)) {
        perror("forkpty");
        return 1;
    }
    const bool sealix = kind == "sealix";
    if (read_until_quiet(c, sealix ? big + "/" : big) < 0) {
        std::fprintf(stderr, "%s never showed %s; it wrote:\n%s\n", argv[0], big.c_str(), c.out.c_str());
        stop(c);
        return 1;
    }
    if (sealix) {
        send(c, "\x1b[C\x1b[C");
        read_until_quiet(c, "");
    }
    c.out.clear();
    const double t0 = now_ms();
    send(c, "\r");
    const double t1 = read_until_quiet(c, name);
    const long rss = peak_kib(c.pid);
    stop(c);
    if (t1 < 0) {
        std::fprintf(stderr, "%s never showed the listing of %s\n", argv[0], big.c_str());
        return 1;
    }
    std::printf("%.1f %ld\n", t1 - t0, rss);
    return 0;
}

int time_ls(const std::string& dir) {
    const std::string cmd = "exec ls -l '" + dir + "' > /dev/null";
    const char* args[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    const double t0 = now_ms();
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(args), environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    std::printf("%.1f\n", now_ms() - t0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--open" && argc >= 7) return open_big(argv[2], argv[3], argv[4], argv[5], argv + 6);
    if (mode == "--ls" && argc == 3) return time_ls(argv[2]);
    std::fprintf(stderr, "usage: bench_picker --open sealix|nnn PARENT BIG NAME PROGRAM [ARGS...] | --ls DIR\n");
    return 2;
}
