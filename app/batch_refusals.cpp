// What refuses a batch run before it touches anything: the root or the home directory under
// -r, a password whose file is among those to cipher, a filter or output onto its own input.
#include "app/batch_refusals.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/escape.h"

namespace {

bool same_file(const std::string& a, const char* b) {
    struct stat sa {}, sb {};
    return b && *b && stat(a.c_str(), &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

const char* home_dir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_dir : nullptr;
}

}  // namespace

// The root and the home directory hold far too much to cipher by a slip of the keyboard.
bool tree_refused(const std::string& path, bool force) {
    const char* what = same_file(path, "/") ? "the root directory" : same_file(path, home_dir()) ? "the home directory" : nullptr;
    if (!what || force) return false;
    std::fprintf(stderr, "sealix: %s: %s - not ciphered without --force; nothing was touched\n",
                 shown_name(path).c_str(), what);
    return true;
}

// Where the password comes from, when that is a regular file: ciphering that file would
// lose the password with it, and reading it from the file to cipher is a slip.
password_source find_password_source(const options_t& o) {
    password_source pw;
    const bool stdin_data = filter_mode(o) || o.files_from == "-";
    const int fd = o.password_fd >= 0 ? o.password_fd : !o.password_file.empty() || stdin_data ? -1 : STDIN_FILENO;
    const int got = !o.password_file.empty() ? stat(o.password_file.c_str(), &pw.st)
                    : fd >= 0 && (fd != STDIN_FILENO || !isatty(fd)) ? fstat(fd, &pw.st)
                                                                     : -1;
    pw.from_file = got == 0 && S_ISREG(pw.st.st_mode);
    return pw;
}

bool is_password_source(const password_source& pw, const struct stat& st) {
    return pw.from_file && st.st_dev == pw.st.st_dev && st.st_ino == pw.st.st_ino;
}

// Refuses the run when the password's file is among the files to cipher or is the output.
bool password_file_named(const options_t& o, const password_source& pw, const std::vector<std::string>& names) {
    const auto named = [&pw](const std::string& path) {
        struct stat st {};
        if (path.empty() || path == "-" || stat(path.c_str(), &st) != 0 || !is_password_source(pw, st)) return false;
        std::fprintf(stderr, "sealix: %s: the password is read from this file - no file was touched\n",
                     shown_name(path).c_str());
        return true;
    };
    if (!o.recursive)
        for (const std::string& path : names)
            if (named(path)) return true;
    return named(o.output);
}

// A filter whose standard output is the very file its standard input reads would read its
// own output and never end (`sealix -c - <f >>f`); --output onto the file standard input
// reads is the same slip. Refused as cat refuses it, before anything is written.
bool input_is_output(const options_t& o) {
    struct stat in {}, out {};
    if (fstat(STDIN_FILENO, &in) != 0 || !S_ISREG(in.st_mode)) return false;
    const std::string name = filter_mode(o) ? "-" : o.output;
    if (name.empty()) return false;
    const int got = name == "-" ? fstat(STDOUT_FILENO, &out) : stat(name.c_str(), &out);
    if (got != 0 || !S_ISREG(out.st_mode) || out.st_dev != in.st_dev || out.st_ino != in.st_ino) return false;
    std::fprintf(stderr, "sealix: %s: input file is output file - nothing was written\n", shown_name(name).c_str());
    return true;
}
