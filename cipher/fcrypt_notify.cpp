// Another program's writes to the files the passes read, told by the kernel through one inotify
// instance that every pass of the process shares: an instance's close waits for the kernel's
// readers to leave it (about 10 ms), too much to pay for each of thousands of small files.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "cipher/fcrypt_internal.h"

namespace fcrypt_detail {

namespace {

int instance = -1;
pid_t owner = 0;             // a child after a fork makes its own
std::vector<int> watching;   // a watch per pass that holds it (the same file twice: twice)
std::vector<int> written;    // watches told of a write or a change of attributes
std::mutex lock;             // a group names its files from several threads

bool has(const std::vector<int>& v, int wd) { return std::find(v.begin(), v.end(), wd) != v.end(); }

// Every event waiting, noted. A queue that overflowed lost some: every watch counts as written,
// which refuses a pass rather than miss a change.
void drain() {
    alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(instance, events, sizeof events);
        if (got <= 0) return;
        // A read takes every event waiting that fits: one that left room for the largest had
        // them all, and the next would only say there are none.
        const bool all = size_t(got) <= sizeof events - (sizeof(inotify_event) + NAME_MAX + 1);
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->mask & IN_Q_OVERFLOW) written.insert(written.end(), watching.begin(), watching.end());
            else if ((e->mask & (IN_MODIFY | IN_ATTRIB)) && has(watching, e->wd) && !has(written, e->wd))
                written.push_back(e->wd);
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
        if (all) return;
    }
}

// The instance of this process, opened where it has none yet; the lock held.
bool open_watches_held() {
    if (owner != this_process()) {
        instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        owner = this_process();
        watching.clear();
        written.clear();
    }
    return instance >= 0;
}

}  // namespace

bool open_watches() {
    const std::lock_guard<std::mutex> locked(lock);
    return open_watches_held();
}

int watch_writes(int fd) {
    const std::lock_guard<std::mutex> locked(lock);
    if (!open_watches_held()) return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int wd = inotify_add_watch(instance, self.c_str(), IN_MODIFY | IN_ATTRIB);
    if (wd >= 0) watching.push_back(wd);
    return wd;
}

bool writes_seen(int wd) {
    const std::lock_guard<std::mutex> locked(lock);
    if (wd < 0 || instance < 0) return false;
    drain();
    return has(written, wd);
}

void unwatch_writes(int wd) {
    const std::lock_guard<std::mutex> locked(lock);
    if (wd < 0 || instance < 0 || owner != this_process()) return;
    const auto held = std::find(watching.begin(), watching.end(), wd);
    if (held == watching.end()) return;
    watching.erase(held);
    if (has(watching, wd)) return;   // another pass on the same file still needs it
    drain();
    written.erase(std::remove(written.begin(), written.end(), wd), written.end());
    inotify_rm_watch(instance, wd);
}

}  // namespace fcrypt_detail
