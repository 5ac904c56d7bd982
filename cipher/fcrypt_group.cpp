// Small files ciphered as a group: their unnamed copies written one after the other, flushed
// together, then named and swapped in one by one, each directory flushed once at the end. Two
// flushes a file were nearly all of a small file's time; the group pays two in all.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "cipher/keystream.h"

namespace fcrypt_detail {

namespace {

// The group's bounds: what a kill may lose, and the descriptors it holds (three a file).
constexpr uint64_t MEMBER_MAX = uint64_t{1} << 20;   // a larger file's own flush is worth it
constexpr uint64_t GROUP_BYTES = uint64_t{16} << 20;

struct member_t {
    pass_t p;
    fcrypt_stop stop;
    int code = FC_OK;
    int err = 0;
    const char* words = nullptr;   // the words of its code, where told_as gave some
    bool swapped = false;          // its copy holds the name
    int replaced = -1;             // then, the old file's descriptor
};

std::vector<std::unique_ptr<member_t>> group;
uint64_t group_bytes = 0;
size_t group_room = 0;   // files_allowed() as the group's first file found it

// Room for the group's descriptors under the process's limit, beside those the run holds.
size_t files_allowed() {
    struct rlimit lim {};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return GROUP_FILES;
    const rlim_t spare = lim.rlim_cur > 128 ? (lim.rlim_cur - 128) / 4 : 0;
    return spare < GROUP_FILES ? size_t(spare) : GROUP_FILES;
}

fcrypt_stop stopped_for(member_t& m) {
    return [&m] { return fio::interrupted() || (m.stop && m.stop()) || lease_broken(m.p); };
}

void note(member_t& m, int code) {
    m.code = code;
    m.err = code == FC_OK ? 0 : last_syserr;
}

// The rest of a pass whose copy could not wait unnamed (a file system without unnamed files,
// or a directory that cannot be opened to be flushed): all of it now, as fcrypt_at does it.
int finish_alone(member_t& m) {
    const fcrypt_stop stopped = stopped_for(m);
    if (int code = flush_copy(m.p)) return code;
    int replaced = -1;
    const int code = name_and_swap(m.p, stopped, &replaced);
    if (code != FC_OK && code != FC_OLDLEFT) return code;
    if (flush_directory(m.p, replaced) != 0) return failed(FC_UNSURE);
    return code;
}

// A member's copy given up where its code says so, and the sentry told it is dealt with.
void give_up(member_t& m) {
    const int code = m.code;
    m.code = discard_copy(m.p, code);
    if (m.code != code) m.err = last_syserr;
    end_watch(m.p);
}

void settle(member_t& m, int code) {
    note(m, code);
    give_up(m);
}

// The most threads that work on a group's files at once, and the time one file's work takes
// before the others are shared with more threads: a flush that waits for a disk is worth
// them, a step of a file system in memory is not (on a busy machine a new thread may wait
// milliseconds for a processor, longer than the whole group's naming).
constexpr size_t WORKERS = 8;
constexpr long SLOW_NS = 200000;

// What the threads of one on_threads share: kept by each, as a thread that starts late may
// outlive the call. A thread counts itself busy before it takes a member, so that the caller,
// once every member is taken, waits only for those being worked on.
struct work_t {
    std::atomic<size_t> next{0};
    std::atomic<int> busy{0};
    size_t count = 0;
    std::function<void(size_t)> work;   // called only for a member taken, while the caller waits
    std::mutex lock;
    std::condition_variable idle;
};

void help(const std::shared_ptr<work_t>& w) {
    for (;;) {
        w->busy.fetch_add(1);
        const size_t i = w->next.fetch_add(1);
        const bool took = i < w->count;
        if (took) w->work(i);
        if (w->busy.fetch_sub(1) == 1) {
            const std::lock_guard<std::mutex> held(w->lock);
            w->idle.notify_all();
        }
        if (!took) return;
    }
}

long now_ns() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return long(t.tv_sec) * 1000000000L + t.tv_nsec;
}

// The threads that help: signals stay with the thread that waits for them, and the new threads
// do not start with this one's vector registers, which the key's state may have passed through.
void start_helpers(const std::shared_ptr<work_t>& w) {
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    ks_clear_vectors();
    try {
        for (size_t t = 1; t < WORKERS && t < w->count; ++t) std::thread(help, w).detach();
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// work(m) for every member, each by one thread: by this one, and once one member's work proves
// slow, by a few more at once.
void on_threads(const std::function<void(member_t&)>& work) {
    auto w = std::make_shared<work_t>();
    w->count = group.size();
    w->work = [&work](size_t i) { work(*group[i]); };
    bool helped = false;
    for (size_t i; (i = w->next.fetch_add(1)) < w->count;) {
        const long start = now_ns();
        w->work(i);
        if (!helped && now_ns() - start > SLOW_NS) {
            helped = true;
            start_helpers(w);
        }
    }
    std::unique_lock<std::mutex> held(w->lock);
    w->idle.wait(held, [&] { return w->busy.load() == 0; });
}

// The copies flushed from a few threads at once: ext4 and xfs let flushes that wait together
// share one journal commit, where one after the other each waits for a commit of its own.
void flush_copies() {
    on_threads([](member_t& m) {
        // flush_copy's code, without its errno kept where the other threads keep theirs.
        if (fio::fsync(m.p.tmp) == 0) return;
        m.err = errno;
        m.code = m.err == ENOSPC || m.err == EDQUOT ? FC_NOSPACE : FC_SYNCERR;
    });
}

// One member named and swapped in with every check of a pass alone, or given up: its flush
// failed, or a stop came (from then on, every member not begun yet is given up too). The
// members are independent: each has its own file, copy and name, so that they are named
// from a few threads at once; on a file system in memory the calls are all of the time.
void name_member(member_t& m, const fcrypt_stop& stop, std::atomic<bool>& stopping) {
    if (m.code != FC_OK) {   // its flush failed, and told why
        give_up(m);
        return;
    }
    if (stopping || fio::interrupted() || (stop && stop())) {
        stopping = true;
        settle(m, refused(FC_INTERRUPTED));
        return;
    }
    int replaced = KEEP_REPLACED;
    const int code = name_and_swap(m.p, stopped_for(m), &replaced);
    m.swapped = code == FC_OK || code == FC_OLDLEFT;
    if (m.swapped) m.replaced = replaced;
    settle(m, code);
    m.words = told_words_for(m.code);
}

// The group's old files, closed on a thread of its own while the run goes on: each close frees
// a file, and on a busy journal each such freeing waits milliseconds for a transaction to open.
// A kill or the end of the process closes what is left; nothing is lost by either.
void* close_all(void* fds) {
    auto* list = static_cast<std::vector<int>*>(fds);
    for (int fd : *list) ::close(fd);
    delete list;
    return nullptr;
}

void free_replaced(std::vector<int>& fds) {
    if (fds.empty()) return;
    auto* list = new std::vector<int>(std::move(fds));
    fds.clear();
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    ks_clear_vectors();   // a new thread starts with this one's vector registers
    pthread_t closer;
    const bool started = pthread_create(&closer, nullptr, close_all, list) == 0;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (started) pthread_detach(closer);
    else close_all(list);
}

// The copies about to be named, told to the sentry in one note; true when a signal came while
// it did not take the note.
bool note_copies() {
    std::vector<pass_t*> named;
    for (auto& m : group) {
        if (m->code != FC_OK) continue;
        if (know_copy(m->p) != FC_OK) note(*m, FC_WRITEERR);
        else named.push_back(&m->p);
    }
    return watch_group(named) == FC_INTERRUPTED;
}

bool same_dir(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Every directory that took a new name flushed once; a member whose directory failed is unsure.
void flush_directories(std::vector<member_t*>& swapped) {
    std::vector<std::pair<struct stat, int>> dirs;   // each directory and its flush's errno
    for (member_t* m : swapped) {
        struct stat st {};
        int err = -1;
        if (fio::fstat(m->p.dirfd, &st) != 0) err = errno;
        for (const auto& [seen, seen_err] : dirs)
            if (err < 0 && same_dir(seen, st)) err = seen_err;
        if (err < 0) {
            err = fio::fsync(m->p.dirfd) == 0 ? 0 : errno;
            dirs.emplace_back(st, err);
        }
        if (err > 0) {
            m->code = FC_UNSURE;
            m->err = err;
        }
    }
}

}  // namespace

}  // namespace fcrypt_detail

using namespace fcrypt_detail;

bool fcrypt_group_takes(uint64_t size) {
    if (group.empty()) group_room = files_allowed();   // asked once a group, not once a file
    return size <= MEMBER_MAX && group.size() < group_room && group_bytes + size <= GROUP_BYTES;
}

bool fcrypt_group_full() { return !fcrypt_group_takes(0) || group_bytes >= GROUP_BYTES; }

bool fcrypt_group_holds(dev_t dev, ino_t ino) {
    for (const auto& m : group)
        if (m->p.st.st_dev == dev && m->p.st.st_ino == ino) return true;
    return false;
}

int fcrypt_group_add(int dirfd, const char* name, char* key, const fcrypt_stop& stop, bool* alone) {
    refused(FC_OK);
    *alone = false;
    auto m = std::make_unique<member_t>();
    m->stop = stop;
    m->p.grouped = true;
    int code = write_copy(m->p, dirfd, name, key, {}, stopped_for(*m));
    if (code == FC_OK && (!m->p.unnamed || !m->p.dir_readable)) {
        *alone = true;
        code = finish_alone(*m);
    }
    if (code != FC_OK || *alone) {
        settle(*m, code);
        code = m->code;
        last_syserr = m->err;
        m.reset();
        scrub_stack();
        return code;
    }
    group_bytes += uint64_t(m->p.st.st_size);
    group.push_back(std::move(m));
    scrub_stack();
    return FC_OK;
}

void fcrypt_group_end(const fcrypt_group_done& done, const fcrypt_stop& stop) {
    // The copies' data on its way to the disk all at once, then each one's flush, most of which
    // find their work done by the first.
    for (auto& m : group)
        if (m->p.st.st_size > 0) fio::writeback(m->p.tmp, 0, 0);
    flush_copies();
    std::atomic<bool> stopping{note_copies()};
    on_threads([&](member_t& m) { name_member(m, stop, stopping); });
    std::vector<member_t*> swapped;
    std::vector<int> replaced_fds;
    for (auto& m : group) {
        if (!m->swapped) continue;
        swapped.push_back(m.get());
        replaced_fds.push_back(m->replaced);
    }
    end_group_watch();
    flush_directories(swapped);
    free_replaced(replaced_fds);
    for (auto& m : group) {
        told_as(m->code, m->words);   // fcrypt_last_reason tells this member's words
        struct stat now {};
        // The copy that took the name, known by the descriptor the sentry was given: the run's
        // record then holds the file ciphered, not whatever another program put there since.
        const bool ciphered = m->code == FC_OK || fcrypt_ciphered(m->code);
        if (ciphered && m->p.reader >= 0) {
            now.st_dev = m->p.copy_dev;
            now.st_ino = m->p.copy_ino;
            done(m->code, m->err, now, m->p.reader);
            continue;
        }
        if (fio::fstatat(m->p.dirfd, m->p.base.c_str(), &now) != 0) now = {};
        done(m->code, m->err, now, -1);
    }
    group.clear();
    group_bytes = 0;
}
