// The replaced file's blocks are freed when its last descriptor closes, which takes a good part
// of a second per gigabyte: the pass keeps that descriptor, and the caller frees it on a thread
// of its own while it does something else.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"

namespace {

int held = -1;            // the replaced file, given to no thread yet
pthread_t closer;
bool closing = false;     // closer runs, or ran and was not joined

void* close_held(void* fd) {
    ::close(static_cast<int>(reinterpret_cast<intptr_t>(fd)));
    return nullptr;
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

bool fcrypt_release_wait() {
    if (!closing) return false;
    pthread_join(closer, nullptr);
    closing = false;
    return true;
}
