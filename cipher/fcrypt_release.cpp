// The replaced file's blocks are freed when its last descriptor closes, which takes a good part
// of a second per gigabyte: the pass keeps that descriptor, and the caller frees it on a thread
// of its own while it does something else, or at the end of a run in a process of its own that
// outlives this one, so that the run ends at once; but not on a volume that may be unmounted
// right after, which that process would keep busy.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"

namespace {

int held = -1;            // the replaced file, given to no thread yet
pthread_t closer;
bool closing = false;     // closer runs, or ran and was not joined
pid_t freer = -1;         // the process that closes it at the end of a run, not yet waited for

void* close_held(void* fd) {
    ::close(static_cast<int>(reinterpret_cast<intptr_t>(fd)));
    return nullptr;
}

// Descriptors from to `to` (both included, none above `most`) closed, in a child after a fork:
// nothing but system calls.
void close_between(unsigned from, unsigned to, unsigned most) {
    if (from > to || close_range(from, to, 0) == 0) return;
    for (unsigned fd = from; fd <= to && fd < most; ++fd) ::close(int(fd));
}

// Every other descriptor first, so that no pipe or terminal of the run stays open behind the
// child, then the replaced file.
[[noreturn]] void free_and_exit(int fd, unsigned most) {
    prctl(PR_SET_NAME, FREER_NAME);   // what ps shows of it
    if (fd > 0) close_between(0, unsigned(fd) - 1, most);
    close_between(unsigned(fd) + 1, ~0u, most);
    ::close(fd);
    _exit(0);
}

}  // namespace

namespace fcrypt_detail {

void hold_replaced(int fd) {
    if (held >= 0) ::close(held);   // one not given away: freed here, as it always was
    held = fd;
}

}  // namespace fcrypt_detail

void fcrypt_release() {
    if (held < 0) return;
    fcrypt_release_wait();
    const int fd = held;
    held = -1;
    // Signals stay with the threads that wait for them.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    closing = pthread_create(&closer, nullptr, close_held, reinterpret_cast<void*>(intptr_t{fd})) == 0;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (!closing) ::close(fd);
}

void fcrypt_release_last() {
    fcrypt_detail::end_sentry();
    if (held < 0) return;
    fcrypt_release_wait();
    const int fd = held;
    held = -1;
    // A stick pulled out, or an image detached, right after the run would find the volume
    // busy; and FUSE shows a file removed while it is open under a name of its own
    // (.fuse_hidden...) until it is closed: there the run does not end before it is freed.
    if (fcrypt_detail::on_passing_volume(fd)) {
        ::close(fd);
        return;
    }
    struct rlimit lim {};
    const unsigned most = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? unsigned(lim.rlim_cur) : 65536;
    // With every signal blocked the child runs none of this program's handlers: a hang-up or
    // an interrupt meanwhile does not end its one close, and a kill leaves the freeing to the
    // kernel, as it would in this process.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    freer = fork();
    if (freer == 0) free_and_exit(fd, most);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    ::close(fd);   // the child's is the last: this close frees nothing and takes no time
}

bool fcrypt_release_wait() {
    if (freer > 0) {
        while (waitpid(freer, nullptr, 0) < 0 && errno == EINTR) {
        }
        freer = -1;
        return true;
    }
    freer = -1;
    if (!closing) return false;
    pthread_join(closer, nullptr);
    closing = false;
    return true;
}
