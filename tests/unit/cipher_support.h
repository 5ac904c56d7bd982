// What the cipher's tests share: a scratch directory, whole files read and written, the
// temporary names left in a directory, and the cipher as its format defines it, byte by byte.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cipher/fileio.h"
#include "cipher/keystream.h"

namespace cipher_test {

// A fresh directory per test, removed with everything in it.
struct scratch : ::testing::Test {
    std::string dir;

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sealix-cipher-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fio::disarm();
    }
    void TearDown() override {
        fio::disarm();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

// A scratch directory that is the working directory while the test runs, so that passes can
// be given names relative to it.
struct scratch_here : scratch {
    int was = -1;
    void SetUp() override {
        scratch::SetUp();
        was = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(fchdir(was), 0);
        close(was);
        scratch::TearDown();
    }
};

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    ::chmod(path.c_str(), mode);
}

// Names of the temporary form, eight digits, a dot and three digits, found in dir.
inline std::vector<std::string> temps_in(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        bool form = name.size() == 12 && name[8] == '.';
        for (size_t i = 0; form && i < 12; ++i) form = i == 8 || (name[i] >= '0' && name[i] <= '9');
        if (form) found.push_back(name);
    }
    closedir(d);
    return found;
}

// The descriptor's path under /proc/self/fd of an unnamed file of dir that this process holds
// open (a copy still being written), or "" when there is none. stat() on it sees the copy.
inline std::string open_unnamed_in_fd(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[4096] = {};
        if (readlink(e.path().c_str(), target, sizeof target - 1) <= 0) continue;
        const std::string t = target;
        if (t.rfind(dir + "/#", 0) == 0 && t.find("(deleted)") != std::string::npos) return e.path().string();
    }
    return "";
}

inline bool open_unnamed_in(const std::string& dir) { return !open_unnamed_in_fd(dir).empty(); }

// Reproducible bytes of every value.
inline std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return s;
}

// The key schedule written out as the format states it, one file byte per turn: the oracle
// the fast cipher is checked against. K holds the n key bytes, or the one zero of an empty key.
struct model_t {
    std::vector<uint8_t> K;
    int n = 0;
    int16_t i = 0;
};

inline model_t model_start(const std::string& key) {
    model_t m;
    m.n = int(key.size());
    m.K.assign(key.begin(), key.end());
    if (m.K.empty()) m.K.push_back(0);
    return m;
}

inline std::string model_stream(model_t& m, size_t len) {
    std::string out(len, '\0');
    for (size_t p = 0; p < len; ++p) {
        const uint8_t k0 = m.K[0];
        out[p] = char(m.K[size_t(m.i)] ^ uint8_t(k0 * m.i));
        const int sum = m.i < m.n - 1 ? m.K[size_t(m.i)] + m.K[size_t(m.i) + 1] : m.K[size_t(m.i)] + m.K[0];
        m.K[size_t(m.i)] = uint8_t(sum) ? uint8_t(sum) : 1;
        if (++m.i >= m.n) m.i = 0;
    }
    return out;
}

// data ciphered under key; *state gets the key buffer's bytes after the pass.
inline std::string model_cipher(const std::string& data, const std::string& key, std::string* state = nullptr) {
    model_t m = model_start(key);
    std::string out = model_stream(m, data.size());
    for (size_t p = 0; p < data.size(); ++p) out[p] ^= data[p];
    if (state) state->assign(m.K.begin(), m.K.end());
    return out;
}

// A key buffer as the program holds it: the password, zero-terminated, room to spare.
struct keybuf {
    char b[80] = {};
    explicit keybuf(const std::string& key) { key.copy(b, sizeof b - 1); }
    std::string state(size_t n) const { return std::string(b, n ? n : 1); }
};

// The stream under key taken from ks in pieces of the given sizes, over and over; ks is
// left as the last piece left it, and *state, when asked for, gets the key buffer's bytes.
inline std::string stream_in_pieces(keystream_t& ks, const std::string& key, size_t len,
                                    const std::vector<size_t>& pieces, std::string* state = nullptr) {
    ks_start(ks, key.c_str());
    std::string out;
    std::vector<uint8_t> buf;
    for (size_t k = 0; out.size() < len; ++k) {
        const size_t m = std::min(pieces[k % pieces.size()], len - out.size());
        buf.assign(m + KS_SPILL, 0);
        ks_fill(ks, buf.data(), m);
        out.append(reinterpret_cast<const char*>(buf.data()), m);
    }
    if (state) {
        char kb[128] = {};   // keys of up to 100 bytes: more than the program's buffer holds
        key.copy(kb, sizeof kb - 1);
        ks_store(ks, kb);
        state->assign(kb, key.empty() ? 1 : key.size());
    }
    return out;
}

inline std::string stream_in_pieces(const std::string& key, size_t len, const std::vector<size_t>& pieces,
                                    std::string* state = nullptr) {
    keystream_t ks;
    return stream_in_pieces(ks, key, len, pieces, state);
}

// The stream applied to len bytes of a pattern in pieces of 1 to max_piece bytes: the bytes
// and the key state after them must be the byte-by-byte model's.
inline void expect_applied_as_model(const std::string& key, size_t len, uint64_t expected, std::mt19937& rng,
                                    size_t max_piece) {
    SCOPED_TRACE("key length " + std::to_string(key.size()) + ", " + std::to_string(len) + " bytes, expected " +
                 std::to_string(expected));
    const std::string data = pattern(len, uint32_t(len));
    std::string state;
    const std::string expect = model_cipher(data, key, &state);
    ks_stream_t s;
    ks_begin(s, key.c_str(), expected);
    std::string got = data;
    for (size_t at = 0; at < len;) {
        const size_t m = std::min<size_t>(len - at, 1 + rng() % max_piece);
        ks_apply(s, reinterpret_cast<uint8_t*>(got.data() + at), m);
        at += m;
    }
    keybuf kb(key);
    ks_finish(s, kb.b);
    ASSERT_EQ(got, expect);
    EXPECT_EQ(kb.state(key.size()), state);
}

}  // namespace cipher_test
