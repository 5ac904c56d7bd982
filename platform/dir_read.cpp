// A directory's entries straight from getdents64; a large directory is read on a thread of
// its own a few buffers ahead, so that the kernel's part and the caller's overlap.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/files.h"

namespace kit {

namespace {

constexpr size_t BUF = 64 << 10;

struct closer {
    int fd;
    ~closer() {
        if (fd >= 0) ::close(fd);
    }
};

// getdents64 with EINTR taken care of: bytes, 0 at the end, -1 with errno.
ssize_t read_some(int fd, char* buf) {
    ssize_t got;
    while ((got = ::getdents64(fd, buf, BUF)) < 0 && errno == EINTR) {
    }
    return got;
}

void each_in(const char* buf, ssize_t got, int fd, const std::function<void(const dir_entry&)>& each) {
    for (ssize_t at = 0; at < got;) {
        const auto* de = reinterpret_cast<const dirent64*>(buf + at);
        at += de->d_reclen;
        each(dir_entry{de->d_name, std::char_traits<char>::length(de->d_name), fd, de->d_type});
    }
}

bool read_inline(int fd, const std::function<void(const dir_entry&)>& each) {
    const std::unique_ptr<char[]> buf(new char[BUF]);
    for (;;) {
        const ssize_t got = read_some(fd, buf.get());
        if (got <= 0) return got == 0;
        each_in(buf.get(), got, fd, each);
    }
}

// Buffers that the reader fills and the caller empties in turn. A buffer holds what one
// call gave: its length, or 0 at the end, or -1 with its errno.
struct ahead_t {
    static constexpr size_t SLOTS = 4;
    std::unique_ptr<char[]> buf{new char[SLOTS * BUF]};
    ssize_t got[SLOTS] = {};
    int err[SLOTS] = {};
    size_t filled = 0, emptied = 0;
    bool stop = false;   // the caller is gone: read no further
    std::mutex m;
    std::condition_variable changed;

    char* slot(size_t n) { return buf.get() + n % SLOTS * BUF; }
};

void read_ahead(ahead_t& a, int fd) {
    for (;;) {
        std::unique_lock<std::mutex> lock(a.m);
        a.changed.wait(lock, [&] { return a.stop || a.filled - a.emptied < ahead_t::SLOTS; });
        if (a.stop) return;
        const size_t n = a.filled;
        lock.unlock();
        const ssize_t got = read_some(fd, a.slot(n));
        const int err = errno;
        lock.lock();
        a.got[n % ahead_t::SLOTS] = got;
        a.err[n % ahead_t::SLOTS] = err;
        ++a.filled;
        a.changed.notify_all();
        if (got <= 0) return;
    }
}

// The reader is stopped and joined on every way out, also when the callback throws.
struct reader_t {
    ahead_t& a;
    std::thread t;
    ~reader_t() {
        {
            const std::lock_guard<std::mutex> lock(a.m);
            a.stop = true;
        }
        a.changed.notify_all();
        t.join();
    }
};

// Signals stay with the thread that waits for them.
std::thread start_reader(ahead_t& a, int fd) {
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    std::thread t;
    try {
        t = std::thread(read_ahead, std::ref(a), fd);
    } catch (const std::system_error&) {
        // No thread: the caller reads inline.
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return t;
}

bool read_behind(ahead_t& a, int fd, const std::function<void(const dir_entry&)>& each) {
    for (size_t n = 0;; ++n) {
        std::unique_lock<std::mutex> lock(a.m);
        a.changed.wait(lock, [&] { return a.filled > n; });
        const ssize_t got = a.got[n % ahead_t::SLOTS];
        errno = a.err[n % ahead_t::SLOTS];
        lock.unlock();
        if (got <= 0) return got == 0;
        each_in(a.slot(n), got, fd, each);
        lock.lock();
        a.emptied = n + 1;
        a.changed.notify_all();
    }
}

}  // namespace

bool read_cwd(const std::function<void(const dir_entry&)>& each) {
    const closer dir{::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return false;
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0 || st.st_size < off_t(READ_AHEAD_MIN)) return read_inline(dir.fd, each);
    ahead_t a;
    std::thread t = start_reader(a, dir.fd);
    if (!t.joinable()) return read_inline(dir.fd, each);
    const reader_t reader{a, std::move(t)};
    return read_behind(a, dir.fd, each);
}

}  // namespace kit
