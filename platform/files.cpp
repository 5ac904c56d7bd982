// Thin wrappers over the POSIX directory calls used by the file picker.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace kit {

int open_cwd() {
#ifdef O_PATH
    // O_PATH needs no read permission on the directory, and fchdir accepts it.
    int fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
#endif
    return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

bool fchdir_(int fd) { return fd >= 0 && ::fchdir(fd) == 0; }

bool chdir_(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

bool getcwd_(std::string* out) {
    std::vector<char> buf(256);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            // Linux reports a removed directory as "(unreachable)..." rather than failing.
            if (buf[0] != '/') return false;
            out->assign(buf.data());
            return true;
        }
        if (errno != ERANGE) return false;
        buf.resize(buf.size() * 2);
    }
}

kind_t entry_kind(const dir_entry& e) {
    if (e.dtype == DT_REG) return KIND_FILE;
    if (e.dtype == DT_DIR) return KIND_DIR;
    if (e.dtype != DT_LNK && e.dtype != DT_UNKNOWN) return KIND_OTHER;
    struct stat st;
    if (::fstatat(e.dirfd, e.name, &st, 0) != 0) return KIND_OTHER;
    if (S_ISREG(st.st_mode)) return KIND_FILE;
    if (S_ISDIR(st.st_mode)) return KIND_DIR;
    return KIND_OTHER;
}

size_t cwd_size() {
    struct stat st;
    return ::stat(".", &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool read_cwd(const std::function<void(const dir_entry&)>& each) {
    // Closed on every way out, also when the callback throws (memory exhausted).
    struct closer {
        int fd;
        ~closer() { if (fd >= 0) ::close(fd); }
    } dir{::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return false;
    // The entries come straight from the kernel, many to a call, without readdir's lock
    // around each one: a directory of a million entries is read at the file system's pace.
    constexpr size_t BUF = 64 << 10;
    const std::unique_ptr<char[]> buf(new char[BUF]);
    for (;;) {
        const ssize_t got = ::getdents64(dir.fd, buf.get(), BUF);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        for (ssize_t at = 0; at < got;) {
            const auto* de = reinterpret_cast<const dirent64*>(buf.get() + at);
            at += de->d_reclen;
            each(dir_entry{de->d_name, std::char_traits<char>::length(de->d_name), dir.fd, de->d_type});
        }
    }
}

}  // namespace kit
