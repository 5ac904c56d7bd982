// The read lease the pass holds on the file it ciphers: the kernel refuses it while any
// program has the file open for writing or mapped writable, and a program that opens the
// file for writing later breaks it and waits until the pass lets go. Where no lease can be
// had, the other programs' descriptors and mappings are looked for instead.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"

namespace fcrypt_detail {

namespace {

// Set by the signal the kernel sends when another program breaks the lease. Without a
// handler of its own, the signal (SIGIO by default) would end the process.
volatile sig_atomic_t broken = 0;

void on_break(int) { broken = 1; }

int break_signal() { return SIGRTMIN; }

bool catch_breaks() {
    static const bool caught = [] {
        struct sigaction sa {};
        sa.sa_handler = on_break;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        return sigaction(break_signal(), &sa, nullptr) == 0;
    }();
    return caught;
}

}  // namespace

int take_lease(pass_t& p) {
    broken = 0;
    p.leased = catch_breaks() && fcntl(p.src, F_SETSIG, break_signal()) == 0 && fcntl(p.src, F_SETLEASE, F_RDLCK) == 0;
    if (p.leased) return FC_OK;
    if (errno == EAGAIN) return refused(FC_WRITERS);
    // Not the owner without CAP_LEASE, or a file system without leases.
    return open_for_writing(p.st) ? refused(FC_WRITERS) : FC_OK;
}

// The signal says that some lease broke; the passes of a group hold several at once.
bool lease_broken(const pass_t& p) { return p.leased && broken && fcntl(p.src, F_GETLEASE) != F_RDLCK; }

bool still_alone(const pass_t& p) {
    // A lease the kernel is breaking, or took away once its time ran out, reads as F_UNLCK.
    if (p.leased) return fcntl(p.src, F_GETLEASE) == F_RDLCK;
    return !open_for_writing(p.st);
}

void drop_lease(pass_t& p) {
    if (p.leased) fcntl(p.src, F_SETLEASE, F_UNLCK);
    p.leased = false;
}

}  // namespace fcrypt_detail
