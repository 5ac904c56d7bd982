// What a pass killed outright (kill -9) would leave beside the file, cleared up after it: a
// small process of its own, started by the first pass that gives its copy a name, is told of
// each named copy and, when this process dies before it could say the copy is dealt with,
// removes the copy, or undoes the swap that the pass had made but not finished.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"

namespace fcrypt_detail {

namespace {

struct note_t {
    bool watch;                 // a copy to watch, or the end of the watch
    dev_t copy_dev, src_dev;
    ino_t copy_ino, src_ino;
    char tmp[NAME_MAX + 1];     // the copy's name
    char base[NAME_MAX + 1];    // the file's
};

int sock = -1;   // this process's end; -1 before the first named copy, or with no sentry

bool holds(int dir, const char* name, dev_t dev, ino_t ino) {
    struct stat st {};
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Whatever the pass left half done, undone: the copy under its own name goes, and a swap
// made but not finished is put back first, so that the file holds what it held.
void clear_up(int dir, const note_t& n) {
    if (holds(dir, n.base, n.copy_dev, n.copy_ino) && holds(dir, n.tmp, n.src_dev, n.src_ino))
        renameat2(dir, n.tmp, dir, n.base, RENAME_EXCHANGE);
    if (holds(dir, n.tmp, n.copy_dev, n.copy_ino)) unlinkat(dir, n.tmp, 0);
}

// The sentry's life: notes until this process is gone. Only system calls: it is a child of a
// process that may have threads.
[[noreturn]] void keep_watch(int s) {
    note_t kept {};
    int dir = -1;
    for (;;) {
        note_t n {};
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{&n, sizeof n};
        msghdr msg {};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(s, &msg, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;   // the process is gone
        const cmsghdr* c = CMSG_FIRSTHDR(&msg);
        if (dir >= 0) close(dir);
        dir = -1;
        if (n.watch && c && c->cmsg_type == SCM_RIGHTS) std::memcpy(&dir, CMSG_DATA(c), sizeof dir);
        kept = n;
    }
    if (dir >= 0) clear_up(dir, kept);
    _exit(0);
}

// The child keeps nothing of its parent's: no descriptor but its end of the pair, no copy of
// the key, no signals that end a run (the parent answers those and ends the watch itself).
void start(char* key) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        if (key) explicit_bzero(key, std::strlen(key));
        if (pair[1] != 3 && dup3(pair[1], 3, 0) != 3) _exit(0);
        close_range(4, ~0U, 0);
        for (int fd = 0; fd < 3; ++fd) close(fd);
        const int s = 3;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        prctl(PR_SET_NAME, "sealix-sentry", 0, 0, 0);
        keep_watch(s);
    }
    close(pair[1]);
    if (pid < 0) close(pair[0]);
    else sock = pair[0];
}

void send_note(const note_t& n, int dir) {
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec io{const_cast<note_t*>(&n), sizeof n};
    msghdr msg {};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    if (dir >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof dir);
        std::memcpy(CMSG_DATA(c), &dir, sizeof dir);
    }
    while (sendmsg(sock, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace

void prepare_sentry(char* key) {
    static pid_t owner = 0;
    if (owner == getpid()) return;
    // A sentry of the process this one was forked from watches for that one, not this.
    if (sock >= 0) close(sock);
    sock = -1;
    owner = getpid();
    start(key);
}

void watch_copy(pass_t& p, const char* name) {
    if (sock < 0 || p.base.size() > NAME_MAX) return;
    note_t n {};
    n.watch = true;
    n.copy_dev = p.copy_dev;
    n.copy_ino = p.copy_ino;
    n.src_dev = p.st.st_dev;
    n.src_ino = p.st.st_ino;
    std::strncpy(n.tmp, name, NAME_MAX);
    std::strncpy(n.base, p.base.c_str(), NAME_MAX);
    send_note(n, p.dirfd);
    p.watched = true;
}

void end_watch(pass_t& p) {
    if (!p.watched || sock < 0) return;
    note_t n {};
    send_note(n, -1);
    p.watched = false;
}

}  // namespace fcrypt_detail

void fcrypt_prepare() { fcrypt_detail::prepare_sentry(nullptr); }
