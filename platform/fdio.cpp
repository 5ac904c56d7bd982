// Whole writes to a descriptor.
#include "platform/fdio.h"

#include <unistd.h>

#include <cerrno>

namespace kit {

bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero fails too, or the loop could spin without progress; earlier bytes may already be
        // out.
        if (n <= 0) return false;
        // After 3 of 10 bytes, the next pass offers the other 7.
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kit
