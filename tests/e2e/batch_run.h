// The batch mode run in the background, for tests that act on its file while it ciphers:
// its password piped in, its errors kept in a file, its progress read from its write count.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/unit/cipher_support.h"

namespace e2e {

using cipher_test::read_all;

inline long now_us() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000L + ts.tv_nsec / 1000L;
}

// A whole file at once; the stream reader of the unit tests is slow for 64 MiB.
inline std::string slurp(const std::string& path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return out;
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (ssize_t n; got < out.size() && (n = read(fd, out.data() + got, out.size() - got)) > 0;) got += size_t(n);
    out.resize(got);
    close(fd);
    return out;
}

// A program killed outright leaves its sentry (the process that clears up after it) to this
// one, so that a test can wait for what the sentry does before it looks.
inline void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

// Waits for every sentry this process has adopted: whatever they clear up is cleared then.
inline void wait_sentries() {
    for (bool found = true; found;) {
        found = false;
        DIR* procs = opendir("/proc");
        while (dirent* e = procs ? readdir(procs) : nullptr) {
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string pid, comm, state;
            long ppid = 0;
            if (!(stat >> pid >> comm >> state >> ppid) || ppid != getpid() || comm != "(sealix-sentry)") continue;
            waitpid(std::stoi(pid), nullptr, 0);
            found = true;
        }
        if (procs) closedir(procs);
    }
}

// `sealix --crypt files...` with the password piped in and its errors in a file.
struct batch_run {
    pid_t pid = -1;
    std::string err_path;

    batch_run(const std::vector<std::string>& files, const std::string& err, const char* mode = "--crypt")
        : err_path(err) {
        int in[2];
        if (pipe(in) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(in[1]);
            std::vector<std::string> args = {e2e::binary(), mode};
            args.insert(args.end(), files.begin(), files.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        [[maybe_unused]] ssize_t w = write(in[1], "pw\n", 3);
        close(in[1]);
    }
    // Waits until the copy has that many bytes written; false when the pass ended first.
    bool wrote(long long bytes) {
        const long end = now_us() + 20000000L;
        while (now_us() < end) {
            if (e2e::bytes_written(pid) >= bytes) return true;
            int st;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -st - 1;   // gone: keep its status for wait()
                return false;
            }
            usleep(100);
        }
        return false;
    }
    int wait() {
        int st = 0;
        if (pid < 0) st = -pid - 1;
        else waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::string errors() const { return read_all(err_path); }
};

}  // namespace e2e
