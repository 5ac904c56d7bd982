// Idle CPU of a program that waits for a key with mouse reporting on: it runs in a
// pseudo-terminal of 80x25 and its user and system time are read from /proc over a few seconds.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// utime + stime of a process, in clock ticks; -1 when it is gone.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// Reads (and forgets) what the program writes, for `seconds`, never spinning itself.
void drain_for(int master, double seconds, std::string* keep) {
    const double end = now_s() + seconds;
    char buf[4096];
    for (double left = seconds; left > 0; left = end - now_s()) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            usleep(10000);   // the program is gone; the /proc read will say so
            continue;
        }
        if (keep) keep->append(buf, size_t(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [SECONDS]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string startup;
    drain_for(master, 1.0, &startup);   // start-up is not idle time
    const bool mouse = startup.find("\x1b[?1003h") != std::string::npos;
    const long before = cpu_ticks(pid);
    const double t0 = now_s();
    drain_for(master, seconds, nullptr);
    const long after = cpu_ticks(pid);
    const double elapsed = now_s() - t0;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "%s ended before the measurement was over\n", argv[1]);
        return 1;
    }
    const double used = double(after - before) / double(sysconf(_SC_CLK_TCK));
    std::printf("%s: mouse reporting %s, %.1f s\n", argv[1], mouse ? "on" : "OFF", elapsed);
    std::printf("idle CPU: %.2f%% of one core (limit 1%%)\n", 100.0 * used / elapsed);
    return 0;
}
