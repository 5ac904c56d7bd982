// A file's head and tail read, the keystream at their places XORed into them, and the kind
// that the bytes show; every buffer that held key or keystream wiped after.
#include "app/deciphered.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cipher/keystream.h"
#include "recover/kinds.h"

namespace {

constexpr uint64_t WHOLE_MAX = uint64_t{1} << 20;   // read whole up to this size,
constexpr size_t PART = size_t{64} << 10;           // else this much of its head and its tail

bool read_at(int fd, uint64_t at, std::vector<uint8_t>* out) {
    for (size_t got = 0; got < out->size();) {
        const ssize_t r = pread(fd, out->data() + got, out->size() - got, off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return errno = EIO, false;   // shorter than it was a moment ago
        got += size_t(r);
    }
    return true;
}

// The next data.size() keystream bytes XORed into data, through a locked scratch buffer.
void decipher(keystream_t& ks, ks_secret_t& scratch, std::vector<uint8_t>& data) {
    ks_fill(ks, scratch.p, data.size());
    ks_xor_into(data.data(), scratch.p, data.size());
}

// The keystream moved on by n bytes.
void skip(keystream_t& ks, ks_secret_t& scratch, uint64_t n) {
    while (n > 0) {
        const size_t step = n < PART ? size_t(n) : PART;
        ks_fill(ks, scratch.p, step);
        n -= step;
    }
}

}  // namespace

bool deciphered_kind(int dirfd, const char* name, const char* key, std::string* kind, uint64_t* size) {
    const int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) ok = (errno = 0, false);
    std::vector<uint8_t> head, tail;
    if (ok) {
        *size = uint64_t(st.st_size);
        head.resize(*size <= WHOLE_MAX ? size_t(*size) : PART);
        tail.resize(*size <= WHOLE_MAX ? 0 : PART);
        ok = read_at(fd, 0, &head) && read_at(fd, *size - tail.size(), &tail);
    }
    const int err = errno;
    close(fd);
    if (!ok) return errno = err, false;
    keystream_t ks;
    ks_secret_t scratch;
    ks_reserve(scratch, PART + KS_SPILL);
    ks_start(ks, key);
    decipher(ks, scratch, head);
    if (!tail.empty()) {
        skip(ks, scratch, *size - head.size() - tail.size());
        decipher(ks, scratch, tail);
    }
    const int k = rc_identify(head.data(), head.size(), tail.empty() ? head.data() : tail.data(),
                              tail.empty() ? head.size() : tail.size(), *size);
    *kind = *size > 0 && k >= 0 ? rc_kinds()[size_t(k)].name : "";
    // The deciphered bytes with the file's own give the keystream back: none of them stays.
    explicit_bzero(head.data(), head.size());
    explicit_bzero(tail.data(), tail.size());
    ks_clear_vectors();
    return true;
}

std::string deciphered_words(const std::string& kind, uint64_t size) {
    if (size == 0) return "empty";
    return "deciphers to " + (kind.empty() ? std::string("no known kind") : kind);
}
