// The standard descriptors kept open, and standard output closed the way GNU's close_stdout
// does it: a failure that came before is told with the reason it had then.
#include "app/std_streams.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int first_errno = 0;   // why the first failed flush of standard output failed

}  // namespace

void std_streams_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is fd itself; the mode is the wrong way round on purpose.
        const int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) close(got);
    }
}

void stdout_flush() {
    if (std::fflush(stdout) != 0 && first_errno == 0) first_errno = errno;
}

int stdout_close(int status) {
    const bool pending = __fpending(stdout) != 0;
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    const bool close_failed = std::fclose(stdout) != 0;
    const int err = close_failed ? errno : first_errno;
    // Nothing written to a descriptor that was closed from the start is no failure.
    if (!failed_before && !(close_failed && (pending || err != EBADF))) return status;
    if (err) std::fprintf(stderr, "sealix: write error: %s\n", std::strerror(err));
    else std::fputs("sealix: write error\n", stderr);
    return status ? status : 1;
}
