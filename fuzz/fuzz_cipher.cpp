// Fuzzes the file cipher through its file-call seam: random sizes, keys, modes and failing
// calls. A failure leaves the old bytes and no temporary file; a success leaves the plain
// bytes XOR the keystream, and a second pass under the same key gives the plain bytes back.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fileio.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::reader;

using bytes_t = std::vector<uint8_t>;

// The keystream as the format defines it, one byte at a time: y = x ^ K[i] ^ K[0] * i, then
// K[i] += K[i + 1] (its old value) or, at the last position, K[0] (its current value), and
// a state byte that comes to 0 becomes 1. An empty key is one state byte, the zero.
struct reference_t {
    bytes_t K;
    int n;
    explicit reference_t(const bytes_t& key) : K(key), n(static_cast<int>(key.size())) {
        if (K.empty()) K.push_back(0);
    }
    bytes_t cipher(const bytes_t& x) {
        bytes_t y(x.size());
        for (size_t p = 0, i = 0; p < x.size(); ++p) {
            y[p] = static_cast<uint8_t>(x[p] ^ K[i] ^ static_cast<uint8_t>(K[0] * i));
            const int next = static_cast<int>(i) < n - 1 ? K[i + 1] : K[0];
            K[i] = static_cast<uint8_t>(K[i] + next);
            if (K[i] == 0) K[i] = 1;
            if (static_cast<int>(++i) >= n) i = 0;
        }
        return y;
    }
};

std::string scratch_dir;

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir, ec);
}

// In the working directory, which the fuzz runner makes a throw-away one.
const std::string& scratch() {
    if (scratch_dir.empty()) {
        char tmpl[] = "cipher-scratch-XXXXXX";
        check(mkdtemp(tmpl) != nullptr);
        scratch_dir = std::filesystem::absolute(tmpl).string();
        std::atexit(remove_scratch);
    }
    return scratch_dir;
}

bytes_t read_file(const std::string& path) {
    struct stat st {};
    check(::stat(path.c_str(), &st) == 0);
    bytes_t b(static_cast<size_t>(st.st_size));
    FILE* f = std::fopen(path.c_str(), "rb");
    check(f != nullptr && std::fread(b.data(), 1, b.size(), f) == b.size());
    std::fclose(f);
    return b;
}

void write_file(const std::string& path, const bytes_t& data, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    check(::chmod(path.c_str(), mode) == 0);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    check(d != nullptr);
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    return names;
}

int open_descriptors() { return static_cast<int>(names_in("/proc/self/fd").size()); }

// Mostly small files; now and then one past a read block (64 KiB), rarely one large enough
// for the keystream to be made ahead on a second thread (1 MiB).
size_t file_size(reader& in) {
    switch (in.below(16)) {
    case 0: return 0;
    case 1: case 2: return 65536 + static_cast<size_t>(in.word()) % 1024 - 512;
    case 3:
        if (in.below(8) == 0) return (size_t{1} << 20) + static_cast<size_t>(in.word()) * 4;
        [[fallthrough]];
    default: return static_cast<size_t>(in.word()) % 3000;
    }
}

bytes_t file_bytes(size_t size, uint32_t seed) {
    bytes_t b(size);
    for (uint8_t& c : b) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

// The password: up to 100 bytes, none zero; the program itself passes at most 76.
bytes_t key_bytes(reader& in) {
    bytes_t key(static_cast<size_t>(in.below(8) == 0 ? in.below(101) : in.below(20)));
    for (uint8_t& c : key) c = static_cast<uint8_t>(in.below(255) + 1);
    return key;
}

constexpr int ERRORS[] = {EIO, ENOSPC, EDQUOT, EINTR, EACCES, EPERM, EROFS, EINVAL, ENOSYS,
                          EEXIST, ENOENT, EBADF, EXDEV, EBUSY};

// Up to three faults at calls of chosen kinds, now and then a signal, or too little room.
std::vector<fio::fault_t> faults(reader& in, size_t size, bool* retried_only) {
    std::vector<fio::fault_t> v;
    *retried_only = true;
    for (int k = in.below(4); k > 0; --k) {
        fio::fault_t f;
        f.op = static_cast<fio::op_t>(in.below(fio::OP_KINDS));
        const bool io = f.op == fio::OP_READ || f.op == fio::OP_WRITE || f.op == fio::OP_ANY;
        f.at = 1 + in.below(io ? static_cast<int>(size >> 16) + 3 + (f.op == fio::OP_ANY) * 30 : 4);
        f.err = ERRORS[in.below(sizeof ERRORS / sizeof ERRORS[0])];
        f.short_io = io && in.below(4) == 0;
        if (in.below(16) == 0) f.interrupt_at = 1 + in.below(40);
        if (in.below(16) == 0) f.room = in.below(2) ? static_cast<long long>(size) - 1 : static_cast<long long>(size);
        *retried_only = *retried_only && (f.short_io || f.err == EINTR) && !f.interrupt_at &&
                        (f.room < 0 || f.room >= static_cast<long long>(size));
        v.push_back(f);
    }
    return v;
}

bool temp_name(const std::string& s) {
    bool form = s.size() == 12 && s[8] == '.';
    for (size_t i = 0; form && i < 12; ++i) form = i == 8 || (s[i] >= '0' && s[i] <= '9');
    return form;
}

// Nothing but the file stays in its directory. The one excuse: a failed removal of the
// temporary file itself, or of the old file after the swap, which the pass tells (FC_LEFTOVER,
// FC_OLDLEFT); it is then removed here.
void check_leftovers(const std::vector<fio::fault_t>& armed, int code) {
    bool unlink_may_fail = code == FC_LEFTOVER || code == FC_OLDLEFT;
    for (const fio::fault_t& f : armed)
        unlink_may_fail |= (f.op == fio::OP_UNLINK || f.op == fio::OP_ANY) && !f.short_io && f.err != EINTR;
    std::vector<std::string> names = names_in(scratch());
    size_t temps = 0;
    for (const std::string& name : names) {
        if (name == "file.dat") continue;
        check(temp_name(name) && unlink_may_fail && ++temps == 1);
        check(::unlink((scratch() + "/" + name).c_str()) == 0);
    }
    check(names.size() == temps + 1);
}

// A refused chmod as a file system without modes answers it: the copy keeps the mode it got.
bool modes_refused(const std::vector<fio::fault_t>& armed) {
    for (const fio::fault_t& f : armed)
        if ((f.op == fio::OP_CHMOD || f.op == fio::OP_ANY) && (f.err == ENOSYS || f.err == EPERM)) return true;
    return false;
}

bool known_code(int code) {
    return code >= FC_OK && code <= FC_OLDLEFT && code != 3;
}

// The key buffer holds these state bytes, and zeros after them.
bool key_is(const std::vector<char>& buf, const bytes_t& state) {
    for (size_t j = 0; j < buf.size(); ++j)
        if (static_cast<uint8_t>(buf[j]) != (j < state.size() ? state[j] : 0)) return false;
    return true;
}

std::vector<char> key_buffer(const bytes_t& key) {
    std::vector<char> buf(key.size() + 2, 0);
    std::copy(key.begin(), key.end(), buf.begin());
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    const std::string path = scratch() + "/file.dat";
    const size_t length = file_size(in);
    const bytes_t plain = file_bytes(length, static_cast<uint32_t>(in.word()) * 7919u);
    const bytes_t key = key_bytes(in);
    const bool readonly = in.below(16) == 0;
    const mode_t mode = readonly ? 0444 : in.below(2) ? 0600 : 0640;
    bool retried_only = true;
    const std::vector<fio::fault_t> armed = faults(in, length, &retried_only);

    write_file(path, plain, mode);
    reference_t ref(key);
    const bytes_t ciphered = ref.cipher(plain);
    fcrypt_prepare();   // as the program does first: the sentry's descriptor is there from the start
    const int fds = open_descriptors();

    std::vector<char> buf = key_buffer(key);
    fio::arm_all(armed);
    const int code = fcrypt(path.c_str(), buf.data());
    fio::disarm();
    fcrypt_release();   // the replaced file, kept open by a pass that succeeded
    fcrypt_release_wait();

    check(known_code(code));
    check(open_descriptors() == fds);
    check_leftovers(armed, code);
    struct stat st {};
    check(::stat(path.c_str(), &st) == 0 && ((st.st_mode & 07777) == mode || modes_refused(armed)));
    if (readonly) check(code != FC_OK && (code == FC_READONLY || !armed.empty()));
    else if (retried_only) check(code == FC_OK);   // EINTR and short moves are retried
    if (code != FC_OK && !fcrypt_ciphered(code)) {
        check(read_file(path) == plain);
        check(key_is(buf, key.empty() ? bytes_t{0} : key) || key_is(buf, ref.K));
        return 0;
    }
    // Ciphered: the keystream's bytes, the key buffer left holding the schedule's last state.
    check(read_file(path) == ciphered);
    check(key_is(buf, length ? ref.K : (key.empty() ? bytes_t{0} : key)));

    std::vector<char> again = key_buffer(key);
    check(fcrypt(path.c_str(), again.data()) == FC_OK);
    fcrypt_release();
    fcrypt_release_wait();
    check(read_file(path) == plain);
    check(names_in(scratch()) == std::vector<std::string>{"file.dat"});
    return 0;
}
