// For bench/cipher.sh: ways of reading a large source cold, compared in a copy written as the
// cipher writes a large one (whole 1 MiB blocks past the page cache from four threads, flushed).
// `bench_reads METHOD FILE COPY` prints the seconds until the copy is on disk and the peak
// resident size in KiB. METHOD: buffered (1 MiB reads after POSIX_FADV_SEQUENTIAL), willneed
// (the same, a 32 MiB window asked for ahead), large (4 MiB reads), dropbehind (willneed, the
// pages read given back with POSIX_FADV_DONTNEED), direct (1 MiB reads with O_DIRECT).
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t ALIGN = 4096;
constexpr size_t WINDOW = size_t{32} << 20;
constexpr int WRITERS = 4;

double now() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct pool_t {
    int fd = -1;
    size_t block = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<char*, off_t>> queue;
    std::vector<char*> idle;
    bool closing = false, failed = false;
};

void write_blocks(pool_t& p) {
    for (;;) {
        std::pair<char*, off_t> job;
        {
            std::unique_lock<std::mutex> held(p.lock);
            p.changed.wait(held, [&] { return p.closing || !p.queue.empty(); });
            if (p.queue.empty()) return;
            job = p.queue.front();
            p.queue.pop_front();
        }
        const bool ok = pwrite(p.fd, job.first, p.block, job.second) == ssize_t(p.block);
        {
            std::lock_guard<std::mutex> held(p.lock);
            p.failed = p.failed || !ok;
            p.idle.push_back(job.first);
        }
        p.changed.notify_all();
    }
}

struct method_t {
    const char* name;
    size_t block;
    bool direct, ahead, drop;
};

constexpr method_t METHODS[] = {
    {"buffered", size_t{1} << 20, false, false, false},
    {"willneed", size_t{1} << 20, false, true, false},
    {"large", size_t{4} << 20, false, false, false},
    {"dropbehind", size_t{1} << 20, false, true, true},
    {"direct", size_t{1} << 20, true, false, false},
};

int copy(const method_t& m, const char* from, const char* to) {
    const int in = open(from, O_RDONLY | O_CLOEXEC | (m.direct ? O_DIRECT : 0));
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) {
        std::perror(in < 0 ? from : to);
        return 1;
    }
    const off_t size = lseek(in, 0, SEEK_END);
    if (size < 0 || posix_fallocate(out, 0, size) != 0) return 1;
    const double start = now();
    if (!m.direct) posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    pool_t p;
    p.fd = out;
    p.block = m.block;
    std::vector<char*> blocks;
    for (int i = 0; i <= WRITERS; ++i) {
        blocks.push_back(static_cast<char*>(std::aligned_alloc(ALIGN, m.block)));
        p.idle.push_back(blocks.back());
    }
    std::vector<std::thread> writers;
    for (int i = 0; i < WRITERS; ++i) writers.emplace_back(write_blocks, std::ref(p));
    off_t at = 0, asked = 0;
    bool ok = true;
    while (ok && at < size) {
        if (m.ahead && at + off_t(WINDOW / 2) >= asked) {
            posix_fadvise(in, asked, off_t(WINDOW), POSIX_FADV_WILLNEED);
            asked += off_t(WINDOW);
        }
        char* b = nullptr;
        {
            std::unique_lock<std::mutex> held(p.lock);
            p.changed.wait(held, [&] { return !p.idle.empty(); });
            b = p.idle.back();
            p.idle.pop_back();
        }
        const ssize_t got = pread(in, b, m.block, at);
        ok = got > 0;
        if (ok && m.drop) posix_fadvise(in, at, got, POSIX_FADV_DONTNEED);
        if (ok && size_t(got) < m.block) std::memset(b + got, 0, m.block - size_t(got));
        {
            std::lock_guard<std::mutex> held(p.lock);
            if (ok) p.queue.emplace_back(b, at);
            else p.idle.push_back(b);
        }
        p.changed.notify_all();
        at += ok ? got : 0;
    }
    {
        std::lock_guard<std::mutex> held(p.lock);
        p.closing = true;
    }
    p.changed.notify_all();
    for (std::thread& t : writers) t.join();
    ok = ok && !p.failed && ftruncate(out, size) == 0 && fsync(out) == 0;
    const double took = now() - start;
    close(in);
    close(out);
    for (char* b : blocks) std::free(b);
    if (!ok) {
        std::fprintf(stderr, "bench_reads: the %s copy failed\n", m.name);
        return 1;
    }
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%.3f %ld\n", took, ru.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (const method_t& m : METHODS)
        if (argc == 4 && std::strcmp(argv[1], m.name) == 0) return copy(m, argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_reads buffered|willneed|large|dropbehind|direct FILE COPY\n");
    return 2;
}
