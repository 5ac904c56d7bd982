// What a pass killed outright (kill -9) would leave beside the file, cleared up after it: a
// small process of its own, started by the first pass that gives its copy a name, is told of
// each named copy and, when this process dies before it could say the copy is dealt with,
// removes the copy, or undoes the swap that the pass had made but not finished. A sentry that
// does not take a note in time is ended, and the run goes on without it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "platform/life.h"

namespace fcrypt_detail {

namespace {

// One copy the sentry watches: the copy and the file by their numbers, their names, and the
// places of its directory's and its own descriptors among those the note came with (-1: none).
struct entry_t {
    dev_t copy_dev, src_dev;
    ino_t copy_ino, src_ino;
    int dir_at, copy_at;
    char tmp[NAME_MAX + 1];     // the copy's name
    char base[NAME_MAX + 1];    // the file's
};

// A note names every copy the sentry watches from now on, those of one pass or of a group's
// passes, and lets go of those before; one that names none says they are all dealt with. A
// group tells of its copies in one note: each note wakes the sentry, and on a busy machine the
// pass that woke it waits for its processor back.
struct note_t {
    uint32_t count;
    entry_t copies[GROUP_FILES];
};
constexpr size_t note_size(size_t count) { return offsetof(note_t, copies) + count * sizeof(entry_t); }

// A note goes with each copy's directory and, where it could be opened, the copy read-only.
constexpr int NOTE_FDS = 2 * GROUP_FILES;
// How long a note may wait for the sentry to take it. The sentry does nothing but take
// notes: one that lets this much time pass is stopped (SIGSTOP, a debugger) or stuck.
constexpr int NOTE_WAIT_MS = 5000;

int sock = -1;        // this process's end; -1 before the first named copy, or with no sentry
pid_t sentry = -1;    // the sentry, this process's child
pid_t owner = 0;      // the process the sentry watches for: a forked child needs its own
bool untold = false;  // the sentry stopped answering and was ended, and the caller was not told

// The copy as the sentry knows it: by its own descriptor of it, which keeps the file system
// from giving the file another number (FUSE numbers a file anew once no one holds it), and
// tells its size and times; where it has none, by the numbers the pass saw.
struct copy_t {
    int fd;
    struct stat st;
    bool whole;   // st is the copy's own, not only its device and number
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_nlink == b.st_nlink &&
           a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

bool is_copy(int dir, const char* name, const copy_t& c, struct stat* st) {
    if (fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return st->st_dev == c.st.st_dev && st->st_ino == c.st.st_ino && (!c.whole || same_state(*st, c.st));
}

bool is_source(int dir, const entry_t& n) {
    struct stat st {};
    return fstatat(dir, n.tmp, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == n.src_dev && st.st_ino == n.src_ino;
}

// The copy, under its own name, removed: known while the sentry holds it, then let go of (so
// that FUSE does not hide it under a name of its own rather than remove it) and looked at once
// more by what a new number would not change, its size and times.
void remove_copy(int dir, const char* name, copy_t& c) {
    struct stat was {}, now {};
    if (!is_copy(dir, name, c, &was) || !S_ISREG(was.st_mode) || was.st_nlink != 1) return;
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    if (fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_state(now, was)) return;
    unlinkat(dir, name, 0);
}

// Whatever the pass left half done, undone: the copy under its own name goes, and a swap
// made but not finished is put back first, so that the file holds what it held. Nothing that
// is not the copy is ever removed.
void clear_up(int dir, int fd, const entry_t& n) {
    copy_t c{fd, {}, fd >= 0 && fstat(fd, &c.st) == 0};
    if (!c.whole) {
        c.st.st_dev = n.copy_dev;
        c.st.st_ino = n.copy_ino;
    }
    struct stat st {};
    if (is_copy(dir, n.base, c, &st) && is_source(dir, n) && renameat2(dir, n.tmp, dir, n.base, RENAME_EXCHANGE) == 0 &&
        c.whole)
        fstat(c.fd, &c.st);   // the swap back changed the copy's change time
    remove_copy(dir, n.tmp, c);
}

// The descriptors a note came with, in the order its copies give them; the count.
int take_fds(const msghdr& msg, int* fds) {
    const cmsghdr* c = CMSG_FIRSTHDR(&msg);
    if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) return 0;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::memcpy(fds, CMSG_DATA(c), count * sizeof(int));
    return int(count);
}

int fd_at(const int* fds, int count, int at) { return at >= 0 && at < count ? fds[at] : -1; }

// The last note and its descriptors; static, as the notes are large for a stack and the
// sentry allocates nothing.
note_t kept, got;
int kept_fds[NOTE_FDS];

// The sentry's life: notes until this process is gone. Only system calls: it is a child of a
// process that may have threads.
[[noreturn]] void keep_watch(int s) {
    int kept_count = 0;
    kept.count = 0;
    for (;;) {
        char control[CMSG_SPACE(NOTE_FDS * sizeof(int))] = {};
        iovec io{&got, sizeof got};
        msghdr msg {};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(s, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;   // the process is gone
        for (int i = 0; i < kept_count; ++i) close(kept_fds[i]);
        kept_count = take_fds(msg, kept_fds);
        const bool whole = size_t(n) >= note_size(0) && got.count <= GROUP_FILES && size_t(n) >= note_size(got.count);
        kept.count = whole ? got.count : 0;
        std::memcpy(kept.copies, got.copies, kept.count * sizeof(entry_t));
    }
    for (uint32_t i = 0; i < kept.count; ++i) {
        const entry_t& e = kept.copies[i];
        const int dir = fd_at(kept_fds, kept_count, e.dir_at);
        if (dir >= 0) clear_up(dir, fd_at(kept_fds, kept_count, e.copy_at), e);
    }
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
    if (pid < 0) {
        close(pair[0]);
        return;
    }
    sock = pair[0];
    sentry = pid;
}

long now_ms() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool stopping() { return kit::interrupted() || fio::interrupted(); }

// Waits, up to the deadline, for fd to be ready for `events`; false when the time is up or a
// signal came that ends the run.
bool wait_until(int fd, short events, long deadline) {
    for (;;) {
        if (stopping()) return false;
        const long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// The sentry let go of: killed, since what it knows may no longer be what it would act on,
// and reaped where it is gone already. The caller is told unless the run is ending anyway.
void give_up(bool tell) {
    if (sock >= 0) close(sock);
    sock = -1;
    if (sentry > 0) {
        kill(sentry, SIGKILL);
        waitpid(sentry, nullptr, WNOHANG);
    }
    sentry = -1;
    untold = tell;
}

enum class sent { OK, INTERRUPTED, NOT_TAKEN };

// The note of its first `count` copies taken by the sentry in time, with their descriptors,
// or the sentry given up. A signal that ends the run is not held back by a sentry that does
// not read.
sent send_note(const note_t& n, const int* fds, int nfds) {
    char control[CMSG_SPACE(NOTE_FDS * sizeof(int))] = {};
    iovec io{const_cast<note_t*>(&n), note_size(n.count)};
    msghdr msg {};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    if (nfds > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(nfds * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(nfds * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds, nfds * sizeof(int));
    }
    const long deadline = now_ms() + NOTE_WAIT_MS;
    for (;;) {
        if (sendmsg(sock, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return sent::OK;
        const int err = errno;
        if (err != EINTR && err != EAGAIN && err != EWOULDBLOCK) break;   // the sentry is gone
        if (err != EINTR && !wait_until(sock, POLLOUT, deadline)) break;
    }
    const bool interrupted = stopping();
    give_up(!interrupted);
    return interrupted ? sent::INTERRUPTED : sent::NOT_TAKEN;
}

// The copy opened anew for reading, for the sentry to hold: never the pass's own descriptor,
// which writes, so that no search for writers of the file finds the sentry.
int copy_reader(const pass_t& p) {
    const std::string self = "/proc/self/fd/" + std::to_string(p.tmp);
    const int fd = open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != p.copy_dev || st.st_ino != p.copy_ino)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void prepare_sentry(char* key) {
    if (owner == this_process()) return;
    // A sentry of the process this one was forked from watches for that one, not this.
    if (sock >= 0) close(sock);
    sock = -1;
    sentry = -1;
    owner = this_process();
    start(key);
}

namespace {

// The copies of a group the sentry knows of, with the names they are to take (pass_t::planned);
// empty outside a group's naming.
std::vector<pass_t*> noted;
std::mutex noting;   // a group names its copies from several threads, and may note them again

// The copies of `passes`, named `names`, told to the sentry in one note; those whose file's
// name is too long for a note are left out (as unnamed copies, they leave nothing unless the
// pass is killed in its last step).
sent note_copies(const std::vector<std::pair<pass_t*, const char*>>& passes) {
    static note_t n;
    int fds[NOTE_FDS];
    int nfds = 0;
    n.count = 0;
    for (const auto& [p, name] : passes) {
        if (p->base.size() > NAME_MAX || n.count == GROUP_FILES) continue;
        entry_t& e = n.copies[n.count++];
        e = entry_t{};
        e.copy_dev = p->copy_dev;
        e.copy_ino = p->copy_ino;
        e.src_dev = p->st.st_dev;
        e.src_ino = p->st.st_ino;
        std::strncpy(e.tmp, name, NAME_MAX);
        std::strncpy(e.base, p->base.c_str(), NAME_MAX);
        e.dir_at = nfds;
        fds[nfds++] = p->dirfd;
        // Kept by the pass for as long as it lasts: the group tells the run's record of the new
        // file through it, and a note of the group again needs it.
        if (p->reader < 0) p->reader = copy_reader(*p);
        e.copy_at = p->reader >= 0 ? nfds : -1;
        if (p->reader >= 0) fds[nfds++] = p->reader;
    }
    return n.count == 0 ? sent::OK : send_note(n, fds, nfds);
}

// The group's copies noted again, one of them under a new name.
sent note_group() {
    std::vector<std::pair<pass_t*, const char*>> passes;
    for (pass_t* p : noted) passes.emplace_back(p, p->planned.c_str());
    return note_copies(passes);
}

bool is_noted(const pass_t& p) { return std::find(noted.begin(), noted.end(), &p) != noted.end(); }

}  // namespace

// A copy that has no name until its last step leaves nothing beside the file unless the
// pass is killed in that one step: without a sentry the pass goes on. One that is named
// while it is written could leave most of a copy there: without a sentry it is refused.
int watch_copy(pass_t& p, const char* name) {
    if (p.base.size() > NAME_MAX) return FC_OK;
    const std::lock_guard<std::mutex> held(noting);
    if (sock >= 0 && is_noted(p)) {   // a group's: the note of all of them, this one's name new
        p.planned = name;
        return note_group() == sent::INTERRUPTED ? refused(FC_INTERRUPTED) : FC_OK;
    }
    if (sock >= 0) {
        const sent s = note_copies({{&p, name}});
        if (s == sent::INTERRUPTED) return refused(FC_INTERRUPTED);
        p.watched = s == sent::OK;
    }
    return p.watched || p.unnamed ? FC_OK : refused(FC_UNWATCHED);
}

int watch_group(const std::vector<pass_t*>& passes) {
    const std::lock_guard<std::mutex> held(noting);
    noted.clear();
    if (sock < 0 || passes.empty()) return FC_OK;
    for (pass_t* p : passes) p->planned = randfile();
    noted = passes;
    const sent s = note_group();
    if (s != sent::OK) noted.clear();
    return s == sent::INTERRUPTED ? refused(FC_INTERRUPTED) : FC_OK;
}

void end_group_watch() {
    const std::lock_guard<std::mutex> held(noting);
    const bool told = !noted.empty();
    noted.clear();
    if (!told || sock < 0) return;
    static note_t none;
    send_note(none, nullptr, 0);
}

void end_watch(pass_t& p) {
    if (!p.watched || sock < 0) return;
    const std::lock_guard<std::mutex> held(noting);
    static note_t none;
    send_note(none, nullptr, 0);
    p.watched = false;
}

// At the end of a run the sentry ends too, and holds no directory of the run once the run
// is over: waited for, within the same bound as a note.
void end_sentry() {
    if (sock < 0 || owner != this_process()) return;
    close(sock);
    sock = -1;
    const int pidfd = int(syscall(SYS_pidfd_open, sentry, 0));
    const bool ended = pidfd >= 0 && wait_until(pidfd, POLLIN, now_ms() + NOTE_WAIT_MS);
    if (!ended) kill(sentry, SIGKILL);
    if (pidfd >= 0) {
        if (!ended) wait_until(pidfd, POLLIN, now_ms() + NOTE_WAIT_MS);
        close(pidfd);
    }
    waitpid(sentry, nullptr, WNOHANG);
    sentry = -1;
    owner = 0;   // a pass after the end of the run starts one anew
}

}  // namespace fcrypt_detail

void fcrypt_prepare() {
    fcrypt_detail::prepare_sentry(nullptr);
    fcrypt_detail::open_watches();
}

bool fcrypt_sentry_lost() {
    const bool tell = fcrypt_detail::untold;
    fcrypt_detail::untold = false;
    return tell;
}
