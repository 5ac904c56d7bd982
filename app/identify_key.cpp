// The password read as batch mode reads it (asked once at a terminal), then each file
// deciphered in memory, its head and tail only, and its kind told.
#include "app/identify_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/deciphered.h"
#include "app/escape.h"
#include "app/password.h"
#include "app/std_streams.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace {

bool read_the_password(const options_t& o) {
    password_rules rules{o.password_bytes, true, o.empty_password};
    rules.file = o.password_file.empty() ? nullptr : o.password_file.c_str();
    rules.fd = o.password_fd;
    const pw_result got = read_password(rules);
    const int err = errno;
    if (got == pw_result::INTERRUPTED) kit::die_interrupted();
    if (got == pw_result::OK) return true;
    if (got == pw_result::UNREADABLE) {
        const std::string from = rules.file ? shown_name(rules.file) : "descriptor " + std::to_string(rules.fd);
        std::fprintf(stderr, "sealix: %s: %s (%s)\n", from.c_str(), password_refusal(got), std::strerror(err));
    } else {
        std::fprintf(stderr, "sealix: %s\n", password_refusal(got));
    }
    return false;
}

}  // namespace

bool identify_keyed(const options_t& o) { return o.once || !o.password_file.empty() || o.password_fd >= 0; }

int identify_deciphered(const options_t& o) {
    if (o.password_fd >= 0 && fcntl(o.password_fd, F_GETFD) < 0) {
        std::fprintf(stderr, "sealix: descriptor %d: %s (%s)\n", o.password_fd, password_refusal(pw_result::UNREADABLE),
                     std::strerror(errno));
        return 2;
    }
    kit::catch_signals();
    setlocale(LC_CTYPE, "");   // the password comes in the locale's character set
    kit::text_charset_from_locale();
    if (!read_the_password(o)) return 2;
    int status = 0;
    for (const std::string& path : o.operands) {
        std::string kind;
        uint64_t size = 0;
        const bool read = deciphered_kind(AT_FDCWD, path.c_str(), password_key(), &kind, &size);
        password_key_done();
        if (kit::interrupted()) kit::die_interrupted();
        if (!read) {
            if (errno) std::fprintf(stderr, "sealix: %s: %s\n", shown_name(path).c_str(), std::strerror(errno));
            else std::fprintf(stderr, "sealix: %s: not a regular file\n", shown_name(path).c_str());
            status = 1;
            continue;
        }
        std::printf("%s: %s\n", shown_name(path).c_str(), deciphered_words(kind, size).c_str());
    }
    password_forget();
    return status;
}
