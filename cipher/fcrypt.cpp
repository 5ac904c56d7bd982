// The file cipher: the key schedule and its keystream, made a whole key cycle at a time,
// and the replacement of the file by a ciphered copy that is complete on disk first.
#include "cipher/fcrypt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cipher/fileio.h"
#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------- the key schedule

constexpr size_t BLOCK = size_t{1} << 20;    // bytes read and written at a time
constexpr size_t STRIDE = size_t{64} << 10;  // keystream made at a time, small enough for cache
constexpr size_t SPILL = 128;                // how far a cycle may write past its own bytes
constexpr int VECTOR_MAX = 80;               // longest key made with vectors (76 needed)

using v16 = uint8_t __attribute__((vector_size(16)));

uint8_t nonzero(unsigned v) {
    v &= 0xFFu;
    return static_cast<uint8_t>(v ? v : 1);
}

// The schedule's step at key index i, exactly as the format defines it: the keystream byte,
// then K[i] moved on. The comparison is signed, so an empty key (n = 0) takes the last
// branch and doubles its one state byte, the key string's terminating zero.
uint8_t step(uint8_t* K, int n, int i) {
    const uint8_t s = static_cast<uint8_t>(K[i] ^ static_cast<uint8_t>(K[0] * i));
    K[i] = nonzero(K[i] + (i < n - 1 ? K[i + 1] : K[0]));
    return s;
}

struct keystream_t {
    int n = 0;                   // the key's length
    size_t cycle = 1;            // keystream bytes made per cycle
    std::vector<uint8_t> k;      // state at the start of the next cycle
    std::vector<uint8_t> prev;   // state at the start of the cycle held in cyc
    std::vector<uint8_t> cyc;    // that cycle's keystream bytes
    size_t used = 0;             // of them handed out already
};

// A one-byte state only doubles, so once it is a power of two the stream repeats every
// 8 bytes; such keys are made 8 bytes to a cycle.
constexpr size_t SHORT_CYCLE = 8;

void short_cycles(uint8_t* K, uint8_t* out, size_t count) {
    for (size_t r = 0; r < count; ++r, out += SHORT_CYCLE) {
        if (K[0] && (K[0] & (K[0] - 1)) == 0) {   // 1, 2, 4 ... 128: eight steps bring it back
            uint8_t v = K[0];
            for (size_t j = 0; j < SHORT_CYCLE; ++j, v = nonzero(v * 2u)) out[j] = v;
            continue;
        }
        for (size_t j = 0; j < SHORT_CYCLE; ++j) out[j] = step(K, 0, 0);
    }
}

void scalar_cycles(uint8_t* K, int n, uint8_t* out, size_t count) {
    for (size_t r = 0; r < count; ++r, out += n)
        for (int i = 0; i < n; ++i) out[i] = step(K, n, i);
}

v16 nonzero(v16 v) { return v - (v16)(v == 0); }

struct products_t {
    v16 row[256];   // row[a][j] = a * j mod 256, j = 0..15
    products_t() {
        for (int a = 0; a < 256; ++a)
            for (int j = 0; j < 16; ++j) row[a][j] = uint8_t(a * j);
    }
};
const products_t products;

// One key cycle is one pass of every index 0..n-1, and in vector form it is plain: with
// a = the new K[0], byte j of the cycle is K[j] ^ a*j, every K[j] becomes K[j] + K[j+1]
// (both old), and the last becomes K[n-1] + a. Lanes at n and beyond hold junk that only
// reaches lane n-1, which the last rule overwrites.
template <int C>
void vector_cycles(uint8_t* state, int n, uint8_t* out, size_t count) {
    v16 k[C + 1], last_lane[C];
    for (int c = 0; c < C; ++c) {
        std::memcpy(&k[c], state + 16 * c, 16);
        last_lane[c] = v16{};
        if (c == (n - 1) / 16) last_lane[c][(n - 1) % 16] = 0xFF;
    }
    k[C] = v16{};
    for (size_t r = 0; r < count; ++r, out += n) {
        v16 next[C];
        for (int c = 0; c < C; ++c) {
            const v16 right = __builtin_shufflevector(k[c], k[c + 1], 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                      10, 11, 12, 13, 14, 15, 16);
            next[c] = nonzero(k[c] + right);
        }
        const v16 av = __builtin_shufflevector(next[0], next[0], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0);
        const uint8_t a = next[0][0];
        for (int c = 0; c < C; ++c) {
            const v16 s = k[c] ^ (products.row[a] + uint8_t(16 * c * a));
            std::memcpy(out + 16 * c, &s, 16);
            const v16 wrap = nonzero(k[c] + av);
            k[c] = (wrap & last_lane[c]) | (next[c] & ~last_lane[c]);
        }
    }
    for (int c = 0; c < C; ++c) std::memcpy(state + 16 * c, &k[c], 16);
}

// Makes count whole cycles into out, which has SPILL bytes of room past them.
void make_cycles(keystream_t& ks, uint8_t* out, size_t count) {
    uint8_t* K = ks.k.data();
    if (ks.n <= 1) return short_cycles(K, out, count);
    switch ((ks.n + 15) / 16) {
        case 2: return vector_cycles<2>(K, ks.n, out, count);
        case 3: return vector_cycles<3>(K, ks.n, out, count);
        case 4: return vector_cycles<4>(K, ks.n, out, count);
        case 5: return vector_cycles<5>(K, ks.n, out, count);
        case 1: return vector_cycles<1>(K, ks.n, out, count);
        default: return scalar_cycles(K, ks.n, out, count);
    }
}

void ks_start(keystream_t& ks, const char* key) {
    ks.n = static_cast<int>(std::strlen(key));
    ks.cycle = ks.n <= 1 ? SHORT_CYCLE : static_cast<size_t>(ks.n);
    const size_t room = static_cast<size_t>(ks.n) + SPILL;
    ks.k.assign(room, 0);
    std::memcpy(ks.k.data(), key, static_cast<size_t>(ks.n));
    ks.prev = ks.k;
    ks.cyc.assign(ks.cycle + SPILL, 0);
    ks.used = ks.cycle;
}

// The next len keystream bytes into out (len + SPILL bytes of room).
void ks_fill(keystream_t& ks, uint8_t* out, size_t len) {
    size_t take = std::min(ks.cycle - ks.used, len);
    std::memcpy(out, ks.cyc.data() + ks.used, take);
    ks.used += take;
    if (take == len) return;
    const size_t whole = (len - take) / ks.cycle;
    make_cycles(ks, out + take, whole);
    take += whole * ks.cycle;
    if (take == len) return;
    std::memcpy(ks.prev.data(), ks.k.data(), ks.k.size());
    make_cycles(ks, ks.cyc.data(), 1);
    ks.used = len - take;
    std::memcpy(out + take, ks.cyc.data(), ks.used);
}

// The schedule's state after the bytes handed out, into the caller's key buffer.
void ks_store(const keystream_t& ks, char* key) {
    std::vector<uint8_t> K = ks.used == ks.cycle ? ks.k : ks.prev;
    if (ks.used != ks.cycle)
        for (size_t p = 0; p < ks.used; ++p) step(K.data(), ks.n, ks.n >= 2 ? int(p) : 0);
    std::memcpy(key, K.data(), ks.n ? size_t(ks.n) : 1);
}

void xor_into(uint8_t* data, const uint8_t* stream, size_t len) {
    size_t j = 0;
    for (; j + 16 <= len; j += 16) {
        v16 d, s;
        std::memcpy(&d, data + j, 16);
        std::memcpy(&s, stream + j, 16);
        d ^= s;
        std::memcpy(data + j, &d, 16);
    }
    for (; j < len; ++j) data[j] ^= stream[j];
}

void cipher_block(keystream_t& ks, uint8_t* data, size_t len, uint8_t* stream) {
    for (size_t at = 0; at < len; at += STRIDE) {
        const size_t m = std::min(STRIDE, len - at);
        ks_fill(ks, stream, m);
        xor_into(data + at, stream, m);
    }
}

// ---------------------------------------------------------------- the replacement

struct pass_t {
    std::string file;      // the source, every link resolved
    std::string dir;       // its directory, and its name in there
    std::string base;
    struct stat st {};
    int src = -1, dirfd = -1, tmp = -1;
    std::string tmpname;   // the temporary file's name while it exists
    bool writeback = true; // the file system takes early write-out hints

    std::string in_dir(const std::string& name) const {
        return (dir == "/" ? dir : dir + "/") + name;
    }
    ~pass_t() {
        if (src >= 0) fio::close(src);
        if (tmp >= 0) fio::close(tmp);
        if (!tmpname.empty()) {
            if (dirfd >= 0) fio::unlinkat(dirfd, tmpname.c_str());
            else fio::unlinkat(AT_FDCWD, in_dir(tmpname).c_str());
        }
        if (dirfd >= 0) fio::close(dirfd);
    }
};

bool no_room(int err) { return err == ENOSPC || err == EDQUOT; }

bool is_readonly_error(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// What the path names, checked without opening it, so that a FIFO cannot block the open.
int inspect(const char* path, pass_t& p) {
    if (!fio::realpath(path, &p.file) || fio::lstat(p.file.c_str(), &p.st) != 0) return FC_NOSOURCE;
    if (!S_ISREG(p.st.st_mode)) return FC_NOSOURCE;
    // No write bit at all holds back root too, as the read-only attribute held back everyone.
    if ((p.st.st_mode & 0222) == 0) return FC_READONLY;
    if (fio::access(p.file.c_str(), W_OK) != 0) return is_readonly_error(errno) ? FC_READONLY : FC_NOSOURCE;
    if (p.st.st_nlink > 1) return FC_LINKED;
    const size_t slash = p.file.rfind('/');
    p.dir = slash == 0 ? "/" : p.file.substr(0, slash);
    p.base = p.file.substr(slash + 1);
    return FC_OK;
}

// Opens what inspect() looked at, and makes sure it is still that file.
int open_source(pass_t& p) {
    p.src = fio::open(p.file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat now {};
    if (p.src < 0 || fio::fstat(p.src, &now) != 0) return FC_NOSOURCE;
    if (!S_ISREG(now.st_mode) || now.st_dev != p.st.st_dev || now.st_ino != p.st.st_ino) return FC_NOSOURCE;
    if (now.st_nlink > 1) return FC_LINKED;
    p.st = now;
    return FC_OK;
}

int check_room(const pass_t& p) {
    struct statvfs vfs {};
    if (fio::fstatvfs(p.dirfd, &vfs) != 0) return FC_NOTEMP;
    const uint64_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    return blocks * vfs.f_frsize < uint64_t(p.st.st_size) ? FC_NOSPACE : FC_OK;
}

// Beside the source, so that the final rename stays on one file system; exclusive, so that
// no existing file is ever truncated; private until it is complete.
int create_temp(pass_t& p) {
    p.dirfd = fio::open(p.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (p.dirfd < 0) return FC_NOTEMP;
    if (int code = check_room(p)) return code;
    for (int tries = 0; tries < 100; ++tries) {
        const char* name = randfile();
        p.tmp = fio::openat(p.dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (p.tmp >= 0) {
            p.tmpname = name;
            return FC_OK;
        }
        if (errno != EEXIST) return no_room(errno) ? FC_NOSPACE : FC_NOTEMP;
    }
    return FC_NOTEMP;
}

int write_failure(int err) { return no_room(err) ? FC_NOSPACE : FC_WRITEERR; }

int copy_ciphered(pass_t& p, keystream_t& ks, const fcrypt_progress& progress) {
    std::unique_ptr<uint8_t[]> data(new uint8_t[BLOCK]);
    std::unique_ptr<uint8_t[]> stream(new uint8_t[STRIDE + SPILL]);
    const uint64_t total = uint64_t(p.st.st_size);
    uint64_t done = 0;
    for (;;) {
        if (fio::interrupted()) return FC_INTERRUPTED;
        const ssize_t got = fio::read(p.src, data.get(), BLOCK);
        if (got < 0) return FC_READERR;
        if (got == 0) return FC_OK;
        cipher_block(ks, data.get(), size_t(got), stream.get());
        if (!fio::write_all(p.tmp, data.get(), size_t(got))) return write_failure(errno);
        // Starting the write-out now lets the disk work while the next block is ciphered,
        // instead of all of it waiting for the fsync.
        if (p.writeback && fio::writeback(p.tmp, off_t(done), off_t(got)) != 0) {
            if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE && errno != EOPNOTSUPP)
                return write_failure(errno);
            p.writeback = false;
        }
        done += uint64_t(got);
        if (progress) progress(done, total);
    }
}

// The copy complete, with the source's owner and permissions, on disk, and closed.
int finish_temp(pass_t& p) {
    int src = p.src;
    p.src = -1;
    if (fio::close(src) != 0 && errno != EINTR) return FC_READERR;
    if (fio::fchown(p.tmp, p.st.st_uid, p.st.st_gid) != 0) {
        if (errno != EPERM) return FC_WRITEERR;
        // Not the owner's to give away; the group may still be ours to keep.
        if (fio::fchown(p.tmp, uid_t(-1), p.st.st_gid) != 0 && errno != EPERM) return FC_WRITEERR;
    }
    if (fio::fchmod(p.tmp, p.st.st_mode & 07777) != 0) return FC_WRITEERR;
    if (fio::fsync(p.tmp) != 0) return no_room(errno) ? FC_NOSPACE : FC_SYNCERR;
    int tmp = p.tmp;
    p.tmp = -1;
    if (fio::close(tmp) != 0 && errno != EINTR) return no_room(errno) ? FC_NOSPACE : FC_SYNCERR;
    return FC_OK;
}

// After the two names were swapped: swaps them back, so that the path holds the old bytes
// again and the temporary name the copy, which the pass's end removes.
int swap_back(pass_t& p, int code) {
    if (fio::exchangeat(AT_FDCWD, p.in_dir(p.tmpname).c_str(), AT_FDCWD, p.file.c_str()) == 0) return code;
    return FC_UNSURE;   // the copy stays in place; the old bytes go with the temporary name
}

// Where names cannot be swapped, a plain rename over the source: as atomic, but not undone.
int rename_over(pass_t& p) {
    if (fio::renameat(p.dirfd, p.tmpname.c_str(), p.dirfd, p.base.c_str()) != 0) return FC_READONLY;
    p.tmpname.clear();
    if (fio::fsync(p.dirfd) != 0) return FC_UNSURE;
    return FC_OK;
}

// The one step that changes the path: the copy and the source swap names atomically, so
// the path always holds one whole file; the old one is removed only once that is on disk.
int commit(pass_t& p) {
    if (fio::exchangeat(p.dirfd, p.tmpname.c_str(), p.dirfd, p.base.c_str()) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return rename_over(p);
        return FC_READONLY;
    }
    if (fio::fsync(p.dirfd) != 0) return swap_back(p, FC_SYNCERR);
    const int dirfd = p.dirfd;
    p.dirfd = -1;
    if (fio::close(dirfd) != 0 && errno != EINTR) return swap_back(p, FC_SYNCERR);
    if (fio::unlinkat(AT_FDCWD, p.in_dir(p.tmpname).c_str()) != 0) return swap_back(p, FC_READONLY);
    p.tmpname.clear();
    return FC_OK;
}

}  // namespace

int fcrypt(const char* path, char* key, const fcrypt_progress& progress) {
    pass_t p;
    if (int code = inspect(path, p)) return code;
    if (int code = open_source(p)) return code;
    if (int code = create_temp(p)) return code;
    keystream_t ks;
    ks_start(ks, key);
    if (int code = copy_ciphered(p, ks, progress)) return code;
    ks_store(ks, key);
    if (int code = finish_temp(p)) return code;
    if (fio::interrupted()) return FC_INTERRUPTED;
    return commit(p);
}

char* randfile() {
    static char name[24];
    static uint16_t calls = 0;
    // The generator of the C standard's example: 0..32767 from a 16-bit seed.
    uint32_t seed = uint16_t((kit::timer() & 0xFFFFu) + calls);
    ++calls;
    size_t len = 0;
    name[0] = '\0';
    while (len < 12) {
        seed = seed * 1103515245u + 12345u;
        const unsigned number = (seed / 65536u) % 32768u;
        len += size_t(std::snprintf(name + len, sizeof name - len, "%u", number));
    }
    name[8] = '.';
    name[12] = '\0';
    return name;
}

const char* fcrypt_reason(int code) {
    switch (code) {
        case FC_OK: return "The file was ciphered";
        case FC_NOSOURCE: return "Not a regular file, or it cannot be opened - nothing was changed";
        case FC_NOTEMP: return "The temporary file cannot be created - nothing was changed";
        case FC_READONLY: return "The file is read-only or cannot be replaced - nothing was changed";
        case FC_READERR: return "The file could not be read - it was not changed";
        case FC_WRITEERR: return "The ciphered copy could not be written - the file was not changed";
        case FC_NOSPACE: return "Disk full - the file was not changed";
        case FC_SYNCERR: return "The ciphered copy could not be saved to disk - the file was not changed";
        case FC_LINKED: return "The file has other hard links - nothing was changed";
        case FC_INTERRUPTED: return "Interrupted - the file was not changed";
        case FC_UNSURE: return "The file was ciphered, but the change may not survive a crash";
        default: return "The file could not be ciphered";
    }
}
