// The process guards of guard.h over Linux: prctl, resource limits, mlock.
#include "platform/guard.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

namespace kit {

void guard_process() {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // Under `ulimit -f` a write past the limit fails with EFBIG, which the cipher reports,
    // instead of ending the program with the terminal left raw.
    std::signal(SIGXFSZ, SIG_IGN);
}

void lock_secret(const void* p, size_t n) {
    mlock(p, n);   // beyond RLIMIT_MEMLOCK it fails, and the buffer works all the same
}

}  // namespace kit
