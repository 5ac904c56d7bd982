// The read lease the pass holds on the file it ciphers: the kernel refuses it while any
// program has the file open for writing or mapped writable, and a program that opens the
// file for writing later breaks it and waits until the pass lets go. Where no lease can be
// had, the other programs' descriptors and mappings are looked for instead, and the programs
// that cannot be looked at are counted as possible writers where the file lets them write.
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

bool unseen_allowed = false;   // --force
const char* const UNSEEN_WORDS = "Cannot see every program that may write the file - nothing was changed";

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
    told_as(FC_OK, nullptr);
    broken = 0;
    p.leased = catch_breaks() && fcntl(p.src, F_SETSIG, break_signal()) == 0 && fcntl(p.src, F_SETLEASE, F_RDLCK) == 0;
    if (p.leased) return FC_OK;
    if (errno == EAGAIN) return refused(FC_WRITERS);
    // Not the owner without CAP_LEASE, or a file system without leases: what /proc shows.
    const writers found = find_writers(p.st, p.src);
    p.unseen = found == writers::UNSEEN;
    return found == writers::SEEN ? refused(FC_WRITERS) : FC_OK;
}

int refuse_unseen(const pass_t& p) {
    return p.unseen && !unseen_allowed ? told_as(refused(FC_WRITERS), UNSEEN_WORDS) : FC_OK;
}

// The signal says that some lease broke; the passes of a group hold several at once.
bool lease_broken(const pass_t& p) { return p.leased && broken && fcntl(p.src, F_GETLEASE) != F_RDLCK; }

bool still_alone(const pass_t& p) {
    // A lease the kernel is breaking, or took away once its time ran out, reads as F_UNLCK.
    if (p.leased) return fcntl(p.src, F_GETLEASE) == F_RDLCK;
    return find_writers(p.st, p.src) != writers::SEEN;
}

void drop_lease(pass_t& p) {
    if (p.leased) fcntl(p.src, F_SETLEASE, F_UNLCK);
    p.leased = false;
}

}  // namespace fcrypt_detail

void fcrypt_allow_unseen_writers(bool allow) { fcrypt_detail::unseen_allowed = allow; }
