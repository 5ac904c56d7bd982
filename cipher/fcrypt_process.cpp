// The process's own id, asked of the kernel once and again only after a fork: the passes ask
// for it several times a file, to tell a forked child from the process that started a sentry
// or an inotify instance.
#include <pthread.h>
#include <unistd.h>

#include "cipher/fcrypt_internal.h"

namespace fcrypt_detail {

namespace {

pid_t known = 0;   // 0: to be asked

void forgotten() { known = 0; }

}  // namespace

pid_t this_process() {
    static const bool registered = pthread_atfork(nullptr, nullptr, forgotten) == 0;
    if (!registered) return getpid();
    if (known == 0) known = getpid();
    return known;
}

}  // namespace fcrypt_detail
