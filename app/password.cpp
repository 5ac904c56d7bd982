// The password of a batch run: one line read byte by byte straight into a locked buffer,
// converted there, and wiped from it; no copy is ever made anywhere else.
#include "app/password.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/fdio.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace {

// A code-page-437 character takes at most three bytes of UTF-8; a CR may end the line.
constexpr size_t LINE_MAX_BYTES = PASSWORD_MAX * 3 + 2;

// Everything that ever holds the password, on pages of its own so that they can be locked
// and never written to swap.
struct alignas(4096) secret_t {
    char line[LINE_MAX_BYTES + 1];   // the line as read, before conversion
    char first[PASSWORD_MAX + 2];    // the password as first typed, while it is asked again
    char key[PASSWORD_MAX + 2];      // the password, zero-terminated code-page-437 bytes
    char pad[PASSWORD_MAX + 2];      // between passes the key is kept XORed with this
    char pass[PASSWORD_MAX + 2];     // the key of the pass under way, changed as it runs
    size_t line_len, key_len;
    bool masked;
};
secret_t secret;

void lock_secret() {
    static bool done = false;
    if (done) return;
    done = true;
    kit::lock_secret(&secret, sizeof secret);
    std::atexit(password_forget);
}

void wipe_line() {
    explicit_bzero(secret.line, sizeof secret.line);
    secret.line_len = 0;
}

// Bytes the full-screen password window cannot hold: a zero byte is no key at all, and
// Backspace, Enter and Escape are the window's own keys rather than characters.
bool window_key(int b) { return b == 0x08 || b == 0x0D || b == 0x1B || b == 0x7F; }

// secret.line into secret.key: as the full-screen program stores typed characters, or as
// bytes.
pw_result convert(bool bytes) {
    return password_decode(reinterpret_cast<const unsigned char*>(secret.line), secret.line_len, bytes, secret.key,
                           &secret.key_len);
}

// From a pipe or a file: the bytes before the first newline, one read at a time so that
// nothing after the line is taken. An input that ends before its first byte is an empty
// line, as a lone newline is: an empty password file is the empty password, taken under
// --empty-password and refused as empty without it.
pw_result read_piped(int fd) {
    for (;;) {
        char c;
        const ssize_t r = read(fd, &c, 1);
        if (kit::interrupted()) return pw_result::INTERRUPTED;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && fd != STDIN_FILENO) return pw_result::UNREADABLE;
        if (r < 0) return pw_result::NONE;
        if (r == 0 || c == '\n') return pw_result::OK;
        if (secret.line_len == LINE_MAX_BYTES) return pw_result::TOOLONG;
        secret.line[secret.line_len++] = c;
        c = 0;
    }
}

// Waits until fd can be read; false on a signal.
bool wait_readable(int fd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {kit::signal_fd(), POLLIN, 0}};
        const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        if (kit::interrupted()) return false;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
        if (ready < 0 && errno != EINTR) return true;   // the read below tells what is wrong
    }
}

// One line from the terminal in its own line editing, read straight into secret.line. The
// rest of a line longer than the buffer is read into the buffer again and thrown away.
pw_result read_line(int fd) {
    bool overflow = false;
    for (;;) {
        if (!wait_readable(fd)) return pw_result::INTERRUPTED;
        char* at = secret.line + secret.line_len;
        const ssize_t r = read(fd, at, LINE_MAX_BYTES + 1 - secret.line_len);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return pw_result::NONE;   // end of input before Enter
        const char* nl = static_cast<const char*>(std::memchr(at, '\n', size_t(r)));
        secret.line_len += nl ? size_t(nl - at) : size_t(r);
        if (secret.line_len > LINE_MAX_BYTES) {
            overflow = true;
            wipe_line();
        }
        if (nl) return overflow ? pw_result::TOOLONG : pw_result::OK;
    }
}

struct tty_t {
    int fd = -1;
    bool own = false;
    termios was {};
};

// The terminal with echo off; its modes go back on every way out through tty_close.
bool tty_open(tty_t* t, bool stdin_data) {
    t->fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    t->own = t->fd >= 0;
    if (!t->own && stdin_data) return false;
    if (!t->own) t->fd = STDIN_FILENO;
    if (tcgetattr(t->fd, &t->was) != 0) {
        if (t->own) close(t->fd);
        return false;
    }
    termios quiet = t->was;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ICANON | ECHONL;
    tcsetattr(t->fd, TCSAFLUSH, &quiet);
    return true;
}

void tty_close(tty_t* t) {
    tcsetattr(t->fd, TCSAFLUSH, &t->was);
    if (t->own) close(t->fd);
}

pw_result ask(const tty_t& t, const char* prompt, bool bytes) {
    const int out = t.own ? t.fd : STDERR_FILENO;
    kit::write_all(out, prompt);
    pw_result got = read_line(t.fd);
    // Input that ended before Enter (Ctrl-D) echoed no newline: the message that follows
    // begins a line of its own, not the prompt's.
    if (got == pw_result::NONE) kit::write_all(out, "\n");
    if (got == pw_result::OK) got = convert(bytes);
    wipe_line();
    return got;
}

// Asked twice unless once is enough: a mistyped password could only be undone by
// repeating the very same mistake.
pw_result read_typed(const password_rules& rules) {
    tty_t t;
    if (!tty_open(&t, rules.stdin_data)) return rules.stdin_data ? pw_result::NOTTY : pw_result::NONE;
    pw_result got = ask(t, "Password: ", rules.bytes);
    if (got == pw_result::OK && secret.key_len == 0 && !rules.empty_ok) got = pw_result::EMPTY;
    if (got == pw_result::OK && !rules.once) {
        std::memcpy(secret.first, secret.key, sizeof secret.key);
        const size_t first_len = secret.key_len;
        got = ask(t, "Password again: ", rules.bytes);
        if (got == pw_result::OK && (secret.key_len != first_len || std::memcmp(secret.first, secret.key, first_len)))
            got = pw_result::MISMATCH;
        explicit_bzero(secret.first, sizeof secret.first);
    }
    tty_close(&t);
    return got;
}

// Between passes the key is held XORed with a random pad, so that the only plain copy of the
// password is the key of the pass under way.
void mask() {
    if (getrandom(secret.pad, sizeof secret.pad, 0) != ssize_t(sizeof secret.pad)) return;   // kept plain
    for (size_t i = 0; i < sizeof secret.key; ++i) secret.key[i] ^= secret.pad[i];
    secret.masked = true;
}

// The first line of the password file, or of the descriptor, or of standard input.
pw_result read_given(const password_rules& rules) {
    if (!rules.file) return read_piped(rules.fd >= 0 ? rules.fd : STDIN_FILENO);
    const int fd = open(rules.file, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return pw_result::UNREADABLE;
    const pw_result got = read_piped(fd);
    const int err = errno;
    close(fd);
    errno = err;
    return got;
}

}  // namespace

// A CR before the newline comes from a file written on DOS or Windows: dropped.
pw_result password_decode(const unsigned char* s, size_t n, bool bytes, char* key, size_t* key_len) {
    if (!bytes && n > 0 && s[n - 1] == '\r') --n;
    if (std::memchr(s, 0, n)) return pw_result::ZERO;
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        int b = s[i];
        int len = 1;
        if (!bytes) {
            len = kit::text_to_cp437(s + i, n - i, &b);
            if (len == 0 || b < 0 || window_key(b)) return pw_result::UNTYPABLE;
        }
        if (out == PASSWORD_MAX) return pw_result::TOOLONG;
        key[out++] = char(b);
        i += size_t(len);
    }
    key[out] = '\0';
    *key_len = out;
    return pw_result::OK;
}

pw_result read_password(const password_rules& rules) {
    lock_secret();
    pw_result got;
    const bool given = rules.file || rules.fd >= 0;
    if (!given && (rules.stdin_data || isatty(STDIN_FILENO))) {
        got = read_typed(rules);
    } else {
        got = read_given(rules);
        if (got == pw_result::OK) got = convert(rules.bytes);
        wipe_line();
        if (got == pw_result::OK && secret.key_len == 0 && !rules.empty_ok) got = pw_result::EMPTY;
    }
    if (got != pw_result::OK) password_forget();
    else mask();
    return got;
}

const char* password_refusal(pw_result r) {
    switch (r) {
        case pw_result::NONE: return "no password was given";
        case pw_result::TOOLONG: return "the password is longer than 76 characters";
        case pw_result::ZERO: return "the password holds a zero byte";
        case pw_result::UNTYPABLE: return "the password holds a character that cannot be typed in Sealix";
        case pw_result::EMPTY: return "the password is empty (--empty-password accepts it)";
        case pw_result::MISMATCH: return "the two passwords differ";
        case pw_result::UNREADABLE: return "the password cannot be read";
        case pw_result::NOTTY: return "no terminal to ask the password at (--password-file or --password-fd gives it)";
        default: return "no usable password";
    }
}

char* password_key() {
    for (size_t i = 0; i < sizeof secret.key; ++i)
        secret.pass[i] = char(secret.key[i] ^ (secret.masked ? secret.pad[i] : 0));
    return secret.pass;
}

void password_key_done() { explicit_bzero(secret.pass, sizeof secret.pass); }

void password_forget() { explicit_bzero(&secret, sizeof secret); }
