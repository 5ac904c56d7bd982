// The list read whole before anything is touched, so that a list that cannot be read
// refuses the run, and a list on standard input is over before a password is read.
#include "app/names_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool read_names(const std::string& path, bool null_ended, std::vector<std::string>* names) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const char end = null_ended ? '\0' : '\n';
    std::string name;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != end) {
                name += buf[i];
            } else if (!name.empty()) {
                names->push_back(std::move(name));
                name.clear();
            }
        }
    }
    if (ok && !name.empty()) names->push_back(std::move(name));   // the last name, without its end
    const int err = errno;
    if (!from_stdin) close(fd);
    errno = err;
    return ok;
}
