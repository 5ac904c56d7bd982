// What the search is given: the ciphered file as read (and a sample's head), the user's known
// bytes, a model per kind of file, and the word list's passwords.
#include "app/recover_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/escape.h"
#include "app/password.h"
#include "recover/kinds.h"

namespace {

bool read_at(int fd, uint64_t at, size_t len, std::vector<uint8_t>* out) {
    out->resize(len);
    size_t got = 0;
    while (got < len) {
        const ssize_t r = pread(fd, out->data() + got, len - got, off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

}  // namespace

// Reads the file; false with errno set, or with errno 0 for a file that is not a regular one.
bool recover_read(const std::string& path, uint64_t whole_max, uint64_t head_max, uint64_t tail_max, recover_file* f) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = 0;
        ok = false;
    }
    if (ok) {
        f->size = uint64_t(st.st_size);
        const uint64_t head = f->size <= whole_max ? f->size : head_max;
        const uint64_t tail = f->size <= whole_max ? 0 : tail_max;
        ok = read_at(fd, 0, size_t(head), &f->head) && read_at(fd, f->size - tail, size_t(tail), &f->tail);
        if (!ok && errno == 0) errno = EIO;   // shorter than it was a moment ago
    }
    const int err = errno;
    close(fd);
    errno = err;
    return ok;
}

int recover_cannot_read(const std::string& path, int status) {
    if (errno) std::fprintf(stderr, "sealix: %s: %s\n", shown_name(path).c_str(), std::strerror(errno));
    else std::fprintf(stderr, "sealix: %s: not a regular file\n", shown_name(path).c_str());
    return status;
}

// The user's bytes as facts; false with a message when one does not fit the file.
bool recover_user_facts(const options_t& o, uint64_t size, std::vector<rc_fact>* out) {
    for (const recover_request::known_t& k : o.rc.known) {
        rc_fact f;
        f.at = k.at;
        std::string why;
        if (k.hex) {
            if (!rc_parse_hex(k.bytes, &f.bytes, &why)) {
                std::fprintf(stderr, "sealix: --known-hex %s: %s\n", shown_name(k.bytes).c_str(), why.c_str());
                return false;
            }
        } else {
            for (unsigned char ch : k.bytes) f.bytes.push_back(rc_byteset::one(ch));
        }
        const uint64_t from = k.at >= 0 ? uint64_t(k.at) : uint64_t(-k.at);
        const bool inside = k.at >= 0 ? from <= size && f.bytes.size() <= size - from : from <= size && f.bytes.size() <= from;
        if (!inside || f.bytes.empty()) {
            std::fprintf(stderr, "sealix: the known bytes at %lld lie outside the file's %llu bytes\n", k.at,
                         (unsigned long long)size);
            return false;
        }
        out->push_back(std::move(f));
    }
    return true;
}

// One model per kind of the table (two of each kind of plain text at first: as prose, and as
// any text), one of the user's facts alone when there are any, and of a sample (with the
// user's facts): one per prefix of it, and one of its bytes wherever its kind's facts lie; the
// kinds whose facts contradict the user's are left out.
void recover_build_models(recover_models* ms, uint64_t size, bool likely, const std::vector<rc_fact>& user, const recover_file& sample) {
    const std::vector<rc_kind>& kinds = rc_kinds();
    const std::vector<uint8_t>& head = sample.head;
    const std::vector<rc_fact> prefixes = head.empty() ? std::vector<rc_fact>{} : rc_sample_prefixes(head);
    const int sample_kind = head.empty() ? -1 : rc_identify(head.data(), head.size(), head.data(), head.size(), sample.size);
    ms->all.clear();
    ms->all.reserve(kinds.size() + 3 + prefixes.size());
    rc_model m;
    if (!user.empty() && rc_build_model(&m, size, nullptr, likely, user)) ms->all.push_back(std::move(m));
    for (const rc_fact& prefix : prefixes) {
        std::vector<rc_fact> facts = user;
        facts.push_back(prefix);
        if (rc_build_model(&m, size, nullptr, likely, facts)) ms->all.push_back(std::move(m));
    }
    if (sample_kind >= 0) {
        const rc_kind& k = kinds[size_t(sample_kind)];
        std::vector<rc_fact> facts = user;
        for (rc_fact& f : rc_sample_kind_facts(k, head, sample.size)) facts.push_back(std::move(f));
        if (facts.size() > user.size() && rc_build_model(&m, size, &k, likely, facts)) ms->all.push_back(std::move(m));
    }
    for (const rc_kind& k : kinds) {
        // Plain text is searched as prose first, then as any ASCII text.
        if (likely && k.prose && rc_build_model(&m, size, &k, true, user, true))
            ms->all.push_back(std::move(m));
        if (rc_build_model(&m, size, &k, likely, user)) ms->all.push_back(std::move(m));
    }
}

// The word list's passwords, each weighed against every model. A word the user gave is not
// one the search chose to fit: it needs only to beat the odds of the list's length.
bool recover_wordlist(const std::string& path, const std::vector<rc_model>& models, const rc_cipher& c,
                      std::vector<rc_found>* found, std::chrono::steady_clock::time_point deadline) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) words.push_back(line);
    const double tries = double(words.size()) * double(models.size()) + 1;
    const int64_t needed = int64_t(std::ceil(std::log2(tries))) * RC_BIT + RC_MARGIN;
    char key[PASSWORD_MAX + 1];
    for (std::string& line : words) {
        if (std::chrono::steady_clock::now() >= deadline) {   // the rest wiped unread
            explicit_bzero(line.data(), line.size());
            continue;
        }
        size_t n = 0;
        const pw_result got = password_decode(reinterpret_cast<const unsigned char*>(line.data()), line.size(), false, key, &n);
        explicit_bzero(line.data(), line.size());
        if (got != pw_result::OK) continue;
        for (const rc_model& m : models) {
            int64_t gain = 0;
            if (rc_try_key(m, c, reinterpret_cast<const uint8_t*>(key), int(n), &gain, needed, deadline))
                found->push_back({std::vector<uint8_t>(key, key + n), gain, &m, needed});
        }
    }
    explicit_bzero(key, sizeof key);
    return true;
}
