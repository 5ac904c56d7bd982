// The batch-mode child of the end-to-end tests and its watch by /proc/PID/io.
#include "tests/e2e/batch_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {

long now_us() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000L + ts.tv_nsec / 1000L;
}

bool lease_breaking(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    // A lease's line: "1: LEASE  BREAKING  READ 1234 fd:01:5678 0 EOF" (major:minor:inode).
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find(" LEASE ") != std::string::npos && line.find(" BREAKING ") != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    return false;
}

void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

// A sentry is known by its program, the one under test (it is a fork of it and runs no other),
// not by its name: it may not have named itself yet when the program that made it is killed.
void wait_sentries() {
    char bin[PATH_MAX] = {};
    if (!realpath(binary().c_str(), bin)) return;
    for (bool found = true; found;) {
        found = false;
        DIR* procs = opendir("/proc");
        while (dirent* e = procs ? readdir(procs) : nullptr) {
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string pid, comm, state;
            long ppid = 0;
            if (!(stat >> pid >> comm >> state >> ppid) || ppid != getpid()) continue;
            char exe[PATH_MAX] = {};
            const ssize_t n = readlink((std::string("/proc/") + e->d_name + "/exe").c_str(), exe, sizeof exe - 1);
            if (n <= 0 || std::string(exe, size_t(n)) != bin) continue;
            waitpid(std::stoi(pid), nullptr, 0);
            found = true;
        }
        if (procs) closedir(procs);
    }
}

pid_t sentry_of(pid_t parent) {
    pid_t found = -1;
    DIR* procs = opendir("/proc");
    while (dirent* e = procs ? readdir(procs) : nullptr) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string pid, comm, state;
        long ppid = 0;
        if (stat >> pid >> comm >> state >> ppid && ppid == parent && comm == "(sealix-sentry)") found = std::stoi(pid);
    }
    if (procs) closedir(procs);
    return found;
}

char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(") ");
    return end == std::string::npos ? 0 : line[end + 2];
}

batch_run::batch_run(const std::vector<std::string>& args, const std::string& err, const char* mode,
                     const std::string& out)
    : err_path(err), out_path(out) {
    int in[2];
    if (pipe(in) != 0) return;
    pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        close(in[1]);
        std::vector<std::string> all = {binary(), mode};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    [[maybe_unused]] ssize_t w = write(in[1], "pw\n", 3);
    close(in[1]);
}

batch_run::~batch_run() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

namespace {

// Once the child has ended (at once when `block`): its write count, read while it is still
// a zombie, then its status. False while it runs.
bool reap(pid_t pid, bool block, long long* written, int* status) {
    siginfo_t info {};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 || info.si_pid != pid)
        return false;
    *written = bytes_written(pid);
    return waitpid(pid, status, 0) == pid;
}

}  // namespace

bool batch_run::wrote(long long bytes) {
    const long end = now_us() + 60000000L;
    while (now_us() < end) {
        if (bytes_written(pid) >= bytes) return true;
        int st;
        if (reap(pid, false, &written, &st)) {
            pid = -st - 1;   // gone: its status kept for wait()
            return false;
        }
        usleep(100);
    }
    return false;
}

void wait_stopped(pid_t pid) {
    for (const long end = now_us() + 10000000L; now_us() < end; usleep(20)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return;
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos || paren + 2 >= line.size()) return;
        const char state = line[paren + 2];
        if (state == 'T' || state == 't' || state == 'Z' || state == 'X') return;
    }
}

namespace {

// The calling thread at real-time priority while it lives, where the system allows: on a busy
// machine a sleep of ours could otherwise end many milliseconds late, in which the program
// writes its whole file.
struct prompt_wakeups {
    int policy = sched_getscheduler(0);
    sched_param was {};
    bool raised = false;
    prompt_wakeups() {
        sched_getparam(0, &was);
        const sched_param fifo{1};
        raised = policy >= 0 && sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    }
    ~prompt_wakeups() {
        if (raised) sched_setscheduler(0, policy, &was);
    }
};

}  // namespace

bool batch_run::stop_at(long long bytes) {
    // At the least priority, and ourselves at the most: on a busy machine a step of ours
    // could otherwise last a whole time slice of the others.
    setpriority(PRIO_PROCESS, id_t(pid), 19);
    const prompt_wakeups prompt;
    const long end = now_us() + 60000000L;
    long step_us = 1000;   // the program's start takes longer than a step
    long ran_us = 0;
    long long before = 0;
    while (now_us() < end) {
        kill(pid, SIGSTOP);
        wait_stopped(pid);
        const long long now = bytes_written(pid);
        int st;
        if (now < 0 || reap(pid, false, &written, &st)) {
            if (now < 0) waitpid(pid, &st, 0);
            pid = -st - 1;
            return false;
        }
        if (now >= bytes) return true;
        // The next step: half of what the last one's pace needs to reach the count, so that
        // the steps shorten as it comes near and a long way takes few of them; a step that
        // wrote nothing (the program waits on a disk or on FUSE) is followed by a longer one.
        if (now > before && ran_us > 0)
            step_us = std::clamp(long(double(bytes - now) * double(ran_us) / double(now - before) / 2), 50L, 20000L);
        else if (now > 0)
            step_us = std::min(step_us * 2, 20000L);
        before = now;
        const long started = now_us();
        kill(pid, SIGCONT);
        usleep(useconds_t(step_us));
        ran_us = now_us() - started;
    }
    return false;
}

int batch_run::wait() {
    int st = 0;
    if (pid < 0) st = -pid - 1;
    else reap(pid, true, &written, &st);
    pid = -st - 1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

int batch_run::wait_within(int ms) {
    if (pid < 0) return wait();
    const long end = now_us() + long(ms) * 1000;
    while (now_us() < end) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            pid = -st - 1;
            return wait();
        }
        usleep(1000);
    }
    return -1;
}

std::string batch_run::errors() const { return slurp(err_path); }
std::string batch_run::output() const { return slurp(out_path); }

std::string slurp(const std::string& path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return out;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (ssize_t n; got < out.size() && (n = read(fd, out.data() + got, out.size() - got)) > 0;) got += size_t(n);
    out.resize(got);
    close(fd);
    return out;
}

pid_t crypt_unleased(const std::string& f, const std::string& dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_CAPBSET_DROP, CAP_LEASE, 0, 0, 0) != 0) _exit(120);
        const int in = open((dir + "/pw").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (write(in, "pw\n", 3) != 3 || lseek(in, 0, SEEK_SET) != 0) _exit(121);
        dup2(in, 0);
        const int err = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execl(e2e::binary().c_str(), "sealix", "-c", f.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace e2e
