// `sealix --crypt FILE...`: every named file ciphered under one password, without a screen,
// the password read from a pipe or typed at the terminal with echo off.
#include "app/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/fcrypt.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace {

constexpr size_t PASSWORD_MAX = 76;   // what the full-screen program lets anyone type

enum read_t { READ_OK, READ_TOOLONG, READ_ZERO, READ_NONE, READ_INTERRUPTED };


// From a pipe or a file: the bytes up to the first newline, exactly as they are. An input
// without a single byte gives no password (a script that forgot to pass one); a lone newline
// is an empty password given on purpose.
read_t read_piped(std::string* pw) {
    for (bool any = false;; any = true) {
        char c;
        const ssize_t r = read(STDIN_FILENO, &c, 1);
        if (kit::interrupted()) return READ_INTERRUPTED;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (r == 0 && !any)) return READ_NONE;
        if (r == 0 || c == '\n') break;
        if (pw->size() == PASSWORD_MAX) return READ_TOOLONG;
        pw->push_back(c);
    }
    return pw->find('\0') == std::string::npos ? READ_OK : READ_ZERO;
}

// Typed characters as the full-screen program stores them: one code-page-437 byte each,
// dropped when the code page has none; a zero byte is never stored.
std::string to_cp437(const std::string& typed) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(typed.data());
    for (size_t i = 0; i < typed.size();) {
        int b = -1;
        const int len = kit::utf8_to_cp437(s + i, typed.size() - i, &b);
        if (b > 0) out.push_back(char(b));
        i += len > 0 ? size_t(len) : 1;
    }
    return out;
}

// One line from the terminal in its own line editing; a signal ends the wait.
read_t read_line(int fd, std::string* line) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {kit::signal_fd(), POLLIN, 0}};
        const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        if (kit::interrupted()) return READ_INTERRUPTED;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return READ_NONE;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[256];
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return READ_NONE;   // end of input before Enter: no password given
        const char* nl = static_cast<const char*>(std::memchr(buf, '\n', size_t(r)));
        line->append(buf, nl ? size_t(nl - buf) : size_t(r));
        if (nl) return READ_OK;
    }
}

// A prompt on the terminal with echo off, its modes put back on every way out.
read_t read_typed(std::string* pw) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const bool own = fd >= 0;
    if (!own) fd = STDIN_FILENO;
    termios was {};
    if (tcgetattr(fd, &was) != 0) {
        if (own) close(fd);
        return READ_NONE;
    }
    termios quiet = was;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ICANON | ECHONL;
    const char prompt[] = "Password: ";
    [[maybe_unused]] ssize_t w = write(own ? fd : STDERR_FILENO, prompt, sizeof prompt - 1);
    tcsetattr(fd, TCSAFLUSH, &quiet);
    std::string typed;
    const read_t got = read_line(fd, &typed);
    tcsetattr(fd, TCSAFLUSH, &was);
    if (own) close(fd);
    if (got != READ_OK) return got;
    *pw = to_cp437(typed);
    return pw->size() > PASSWORD_MAX ? READ_TOOLONG : READ_OK;
}

// A file name fit for a terminal: control bytes shown as "?".
std::string shown(const char* name) {
    std::string s(name);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

}  // namespace

int batch_main(int nfiles, char** files) {
    kit::catch_signals();
    std::string password;
    const read_t got = isatty(STDIN_FILENO) ? read_typed(&password) : read_piped(&password);
    switch (got) {
        case READ_OK: break;
        case READ_INTERRUPTED: kit::die_interrupted();
        case READ_TOOLONG:
            std::fprintf(stderr, "sealix: the password is longer than %zu bytes - no file was touched\n",
                         PASSWORD_MAX);
            return 2;
        case READ_ZERO:
            std::fprintf(stderr, "sealix: the password holds a zero byte - no file was touched\n");
            return 2;
        case READ_NONE:
            std::fprintf(stderr, "sealix: no password was given - no file was touched\n");
            return 2;
    }
    int status = 0;
    for (int f = 0; f < nfiles; ++f) {
        char key[PASSWORD_MAX + 2] = {};   // the schedule changes it: a fresh copy per file
        std::memcpy(key, password.data(), password.size());
        const int code = fcrypt(files[f], key, {}, kit::interrupted);
        fcrypt_release();   // the old file's blocks are freed while the next file is ciphered
        if (code != FC_OK) {
            std::fprintf(stderr, "sealix: %s: %s\n", shown(files[f]).c_str(), fcrypt_reason(code));
            status = 1;
        }
        if (kit::interrupted()) kit::die_interrupted();
    }
    fcrypt_release_wait();
    return status;
}
