// `sealix` in batch mode as a plain child process, the password piped in and its output in
// files, watched by its write count so that a test can act while a pass is under way.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

struct batch_run {
    pid_t pid = -1;
    std::string err_path, out_path;
    long long written = -1;   // the bytes it wrote in all (/proc/PID/io), read as it ended

    // Runs `sealix MODE ARGS...` with "pw" on its standard input; standard error goes to
    // err_path, standard output to out_path.
    batch_run(const std::vector<std::string>& args, const std::string& err_path, const char* mode = "--crypt",
              const std::string& out_path = "/dev/null");
    ~batch_run();   // kills the child if it was not waited for
    batch_run(const batch_run&) = delete;
    batch_run& operator=(const batch_run&) = delete;

    // Waits until the child has written that many bytes; false when it ended first.
    bool wrote(long long bytes);
    // The child stopped (SIGSTOP) once it has written that many bytes: let run in short
    // steps, so that it is held close past that count however fast it writes and however
    // busy the machine is. False when it ended first.
    bool stop_at(long long bytes);
    // The exit status, or 128 + the signal that ended it.
    int wait();
    // The same, or -1 when the child has not ended within ms milliseconds.
    int wait_within(int ms);
    std::string errors() const;
    std::string output() const;
};

// The whole of a file at once; empty when it cannot be read.
std::string slurp(const std::string& path);

// `sealix -c f` started without CAP_LEASE, as root holds it on another user's file, so that
// the pass has no lease: the password from dir/pw, its errors in dir/errors.
pid_t crypt_unleased(const std::string& f, const std::string& dir);

// The lease on the file, as /proc/locks tells it, is being broken: another program's open
// for writing waits for the pass to let go.
bool lease_breaking(const std::string& path);

// Until the process stands stopped by its signal (or is gone), ten seconds at most.
void wait_stopped(pid_t pid);

// A monotonic clock in microseconds.
long now_us();

// A program killed outright leaves its sentry (the process that clears up after it) to this
// one, so that a test can wait for what the sentry does before it looks.
void adopt_orphans();
// Waits for every sentry this process has adopted: whatever they clear up is cleared then.
void wait_sentries();
// The sentry of a running program (its child named sealix-sentry), or -1.
pid_t sentry_of(pid_t parent);
// A process's state letter in /proc/PID/stat ('S', 'T', 'Z'...), or 0 when it is gone.
char state_of(pid_t pid);

}  // namespace e2e
