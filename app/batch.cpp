// Batch mode: the files of the command line, or every file under its directories, ciphered
// one by one under one password, each told on the way when asked and each failure always.
#include "app/batch.h"
#include "app/batch_refusals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/deciphered.h"
#include "app/escape.h"
#include "app/meter.h"
#include "app/names_list.h"
#include "app/password.h"
#include "app/run_size.h"
#include "app/seen.h"
#include "app/std_streams.h"
#include "app/walk.h"
#include "cipher/fcrypt.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace {

struct run_t {
    const options_t* o = nullptr;
    password_source pw;   // where the password is read from, when that is a regular file
    unsigned ciphered = 0, refused = 0;
    bool failed = false;   // some line went to standard error: the status is 1
    bool keyed = false;    // a dry run that was given a password
    bool counted = false;  // the run's meter is on: each file's size is added as it is done
};
run_t run;

// Nothing of the password survives the process, whichever way it ends.
[[noreturn]] void die_interrupted() {
    meter_end();
    run_meter_end();
    password_forget();
    kit::die_interrupted();
}

// The line on standard error; it makes the status 1.
void tell_failure(const std::string& name, const char* reason, int code, int err) {
    const std::string shown = shown_name(name);
    meter_clear();
    if (err) std::fprintf(stderr, "sealix: %s: %s (%s; code %d)\n", shown.c_str(), reason, std::strerror(err), code);
    else std::fprintf(stderr, "sealix: %s: %s (code %d)\n", shown.c_str(), reason, code);
    run.failed = true;
}

void failure(const std::string& name, const char* reason, int code, int err) {
    tell_failure(name, reason, code, err);
    ++run.refused;
}

void told(const char* what, const std::string& name, const char* detail) {
    meter_clear();
    std::printf("%s: %s (%s)\n", what, shown_name(name).c_str(), detail);
    stdout_flush();
}

// A file as the pass finds it: a path from the current directory (dirfd AT_FDCWD), or a name
// in a directory the walk of a tree holds open.
struct where_t {
    int dirfd;
    const char* name;
};

// The file the pass would take: a path's target, a name in a walked directory as it stands.
bool reach(const where_t& w, struct stat* st) {
    return fstatat(w.dirfd, w.name, st, w.dirfd == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

void skipped(const std::string& path, const char* why) {
    if (run.o->verbose || (run.o->dry_run && !run.o->quiet)) told("skipped", path, why);
}

// A ciphered file is noted both as it was and as the copy that now holds its name, so that
// another way to either of them finds it done.
void done(const file_id& before, const file_id* now) {
    if (before.ino) seen_add_file(before);   // 0: not found before the pass
    if (now) seen_add_file(*now);
}

// A dry run given a password tells what the file would become: the kind it deciphers to.
std::string deciphered(const where_t& w) {
    std::string kind;
    uint64_t size = 0;
    const bool read = deciphered_kind(w.dirfd, w.name, password_key(), &kind, &size);
    password_key_done();
    return read ? deciphered_words(kind, size) : std::string("cannot be read: ") + std::strerror(errno);
}

bool is_password_file(const struct stat& st) { return is_password_source(run.pw, st); }

// In place, or into the file of --output (which takes its one operand by its path).
int one_pass(const std::string& path, const where_t& w) {
    if (run.o->output.empty()) return fcrypt_at(w.dirfd, w.name, password_key(), meter_update, kit::interrupted);
    return fcrypt_to(path.c_str(), run.o->output.c_str(), run.o->force, password_key(), meter_update, kit::interrupted);
}

// Once in a run: the process that clears up after a killed pass stopped answering and was
// ended, and what the run does without it.
void tell_sentry_lost() {
    std::fprintf(stderr, "sealix: sealix-sentry does not answer and was ended: a pass killed from now on may leave "
                         "its copy beside the file, and files whose copy is named while it is written are refused "
                         "(code %d)\n", FC_UNWATCHED);
    run.failed = true;
}

int cipher_pass(const std::string& path, const where_t& w, uint64_t size) {
    fcrypt_release();   // the file before gives back its old blocks while this one is ciphered
    meter_start(run.o->quiet ? 0 : size);   // -q: not even a meter
    int code = one_pass(path, w);
    // The file before may still be giving back its old blocks, and they may be the room this
    // copy lacked: once they are free, the pass is tried again.
    if (code == FC_NOSPACE && fcrypt_release_wait()) {
        meter_start(run.o->quiet ? 0 : size);   // -q: not even a meter
        code = one_pass(path, w);
    }
    password_key_done();
    meter_end();
    if (fcrypt_sentry_lost()) tell_sentry_lost();
    return code;
}

// What became of a file, told: nothing where it went well, unless asked; a line on standard
// error where it did not. now: the file that holds its name after the pass, where known;
// reason: the words for a failure; extra: what a dry run adds to its line.
void tell_outcome(const std::string& path, const file_id& before, uint64_t size, int code, int err,
                  const file_id* now, const char* reason, const std::string& extra = "") {
    const bool to = !run.o->output.empty();
    std::string bytes = std::to_string(size) + (size == 1 ? " byte" : " bytes");
    if (to) bytes = "to " + shown_name(run.o->output) + ", " + bytes;
    if (code == FC_OK || fcrypt_ciphered(code)) done(before, now);
    if (code == FC_OK) {
        ++run.ciphered;
        bytes += extra;
        if (run.o->dry_run && !run.o->quiet) told("would cipher", path, bytes.c_str());
        else if (run.o->verbose) told("ciphered", path, bytes.c_str());
        return;
    }
    tell_failure(to && fcrypt_to_output_failed() ? run.o->output : path, reason, code, err);
    if (fcrypt_ciphered(code)) ++run.ciphered;   // ciphered, with the warning told
    else ++run.refused;
}

// ---------------------------------------------------------------- small files as a group

// The files of the group in the order they came, each told once the group has ended.
struct pending_t {
    std::string path;
    file_id before;
    uint64_t size;
    bool waiting;   // for the group's end; else code and err are the pass's already
    int code, err;
    std::string reason;
};
std::vector<pending_t> pending;

// The group flushed and named, and every file of it told in order; a signal meanwhile ends the
// run once the files already renamed are told.
void end_group() {
    if (pending.empty()) return;
    size_t next = 0;
    const auto skip_known = [&] {
        while (next < pending.size() && !pending[next].waiting) ++next;
    };
    fcrypt_group_end(
        [&](int code, int err, const struct stat& now, int fd) {
            skip_known();
            if (next == pending.size()) return;
            pending_t& f = pending[next++];
            f.waiting = false;
            f.code = code;
            f.err = err;
            f.reason = fcrypt_last_reason(code);
            if ((code == FC_OK || fcrypt_ciphered(code)) && now.st_ino != 0)
                seen_add_file(fd >= 0 ? seen_id_of(fd, now) : seen_id_at(AT_FDCWD, f.path.c_str(), now));
        },
        kit::interrupted);
    if (fcrypt_sentry_lost()) tell_sentry_lost();   // the group's last steps wait on it too
    bool interrupted = false;
    for (const pending_t& f : pending) {
        if (f.code == FC_INTERRUPTED) interrupted = true;
        else tell_outcome(f.path, f.before, f.size, f.code, f.err, nullptr, f.reason.c_str());
    }
    pending.clear();
    if (interrupted || kit::interrupted()) die_interrupted();
}

// Groups are for passes in place.
bool grouping() { return !run.o->dry_run && run.o->output.empty(); }

void group_pass(const std::string& path, const where_t& w, const file_id& before, uint64_t size) {
    bool alone = false;
    int code = fcrypt_group_add(w.dirfd, w.name, password_key(), kit::interrupted, &alone);
    if (code == FC_NOSPACE && fcrypt_release_wait()) code = fcrypt_group_add(w.dirfd, w.name, password_key(), kit::interrupted, &alone);
    password_key_done();
    const bool waiting = code == FC_OK && !alone;
    pending.push_back({path, before, size, waiting, code, fcrypt_syserr(), fcrypt_last_reason(code)});
    if (alone && (code == FC_OK || fcrypt_ciphered(code))) {   // its new file, noted while its place is at hand
        struct stat now {};
        if (reach(w, &now)) seen_add_file(seen_id_at(w.dirfd, w.name, now));
    }
    if (fcrypt_sentry_lost()) tell_sentry_lost();
    if (code == FC_INTERRUPTED || kit::interrupted() || fcrypt_group_full()) end_group();
}

// One file, told by its path: checked only in a dry run, ciphered otherwise (alone, or as one
// of a group of small files), and the outcome told.
// known: what the walk saw at w right before, in place of a look of its own.
void pass_file(const std::string& path, const where_t& w, const struct stat* known) {
    struct stat st {};
    bool found = known ? (st = *known, true) : reach(w, &st);   // when not, the pass tells why
    // The same file again (another name, a bind mount): once the group is done, its new file
    // holds the name and is seen.
    if (found && fcrypt_group_holds(st.st_dev, st.st_ino)) {
        end_group();
        found = reach(w, &st);
    }
    if (found && is_password_file(st)) {
        end_group();   // the lines stay in the order of the files
        failure(path, "The password is read from this file - nothing was changed", FC_NOSOURCE, 0);
        return;
    }
    const file_id id = found ? seen_id_at(w.dirfd, w.name, st) : file_id{};
    if (found && seen_file(id)) {
        end_group();
        skipped(path, "already ciphered in this run");
        return;
    }
    const uint64_t size = found ? uint64_t(st.st_size) : 0;
    if (found && grouping() && fcrypt_group_takes(size)) {
        group_pass(path, w, id, size);
        return;
    }
    end_group();
    const bool to = !run.o->output.empty();
    const int code = !run.o->dry_run ? cipher_pass(path, w, size)
                     : to            ? fcrypt_to_check(path.c_str(), run.o->output.c_str(), run.o->force)
                                     : fcrypt_check_at(w.dirfd, w.name);
    const int err = fcrypt_syserr();
    if (code == FC_INTERRUPTED || kit::interrupted()) die_interrupted();
    const std::string reason = fcrypt_last_reason(code);
    struct stat now {};
    file_id now_id;
    const bool reached = !run.o->dry_run && reach(w, &now);
    if (reached) now_id = seen_id_at(w.dirfd, w.name, now);
    const std::string extra = code == FC_OK && run.o->dry_run && run.keyed ? "; " + deciphered(w) : "";
    tell_outcome(path, id, size, code, err, reached ? &now_id : nullptr, reason.c_str(), extra);
}

void one_file(const std::string& path, const where_t& w, const struct stat* known = nullptr) {
    struct stat st {};
    const uint64_t size = !run.counted ? 0 : known ? uint64_t(known->st_size) : reach(w, &st) ? uint64_t(st.st_size) : 0;
    pass_file(path, w, known);
    run_meter_file_done(size);
}

bool is_symlink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void tree(const std::string& dir) {
    walk_visit v;
    v.file = [](const std::string& path, int dirfd, const std::string& name, const struct stat& st) {
        one_file(path, {dirfd, name.c_str()}, &st);
    };
    v.skipped = [](const std::string& path, const char* why) {
        end_group();
        skipped(path, why);
    };
    v.unreadable = [](const std::string& path, int err) {
        end_group();
        failure(path, "The directory cannot be read - nothing in it was changed", FC_NOSOURCE, err);
    };
    v.stop = kit::interrupted;
    walk_tree(dir, run.o->all, v);
    if (kit::interrupted()) die_interrupted();
}

// Under --no-follow the file is taken by its name in its directory, so that a link put there
// after the check above is not followed either.
void not_followed(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int fd = name.empty() || name == "." || name == ".." ? -1 : open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        one_file(path, {AT_FDCWD, path.c_str()});   // no such name to take: the pass says why
        return;
    }
    one_file(path, {fd, name.c_str()});
    close(fd);
}

void operand(const std::string& path) {
    if (run.o->no_follow && is_symlink(path)) {
        failure(path, "A symbolic link, not followed under --no-follow - nothing was changed", FC_NOSOURCE, 0);
        return;
    }
    if (run.o->recursive && is_dir(path)) tree(path);
    else if (run.o->no_follow) not_followed(path);
    else one_file(path, {AT_FDCWD, path.c_str()});
}

// A run of -r or of a list: its files may be many, and one line tells how far it has come.
void start_run_meter(const std::vector<std::string>& names) {
    const bool many = run.o->recursive || !run.o->files_from.empty();
    if (!many || run.o->quiet || run.o->dry_run || !isatty(STDERR_FILENO)) return;
    const run_size n = count_run(names, run.o->recursive, run.o->all, run.o->no_follow, kit::interrupted);
    if (kit::interrupted()) die_interrupted();
    run_meter_start(n.files, n.bytes);
    run.counted = true;
}

// Waits until fd is ready for events, or a signal came. The reads and writes of a pass
// restart after a signal, so a filter blocked on an idle pipe would hear of a signal only
// when the next bytes came: it waits here first, beside the signals' pipe.
bool signalled_while_waiting(int fd, short events) {
    while (!kit::interrupted()) {
        pollfd fds[2] = {{fd, events, 0}, {kit::signal_fd(), POLLIN, 0}};
        const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        if (ready > 0 && fds[0].revents) return false;   // ready, or failed: the call tells
        if (ready < 0 && errno != EINTR) return false;
    }
    return true;
}

bool stream_stopped() {
    return signalled_while_waiting(STDIN_FILENO, POLLIN) || signalled_while_waiting(STDOUT_FILENO, POLLOUT);
}

// `sealix -c -`: never ciphered bytes onto a terminal by a slip, unless --force.
int filter(const options_t& o) {
    if (isatty(STDOUT_FILENO) && !o.force) {
        std::fprintf(stderr, "sealix: -: standard output is a terminal - not written without --force\n");
        return 2;
    }
    const int code = fcrypt_stream(STDIN_FILENO, STDOUT_FILENO, password_key(), stream_stopped);
    const int err = fcrypt_syserr();
    password_key_done();
    if (code == FC_INTERRUPTED || kit::interrupted()) die_interrupted();
    if (code == FC_OK) return 0;
    const char* what = code == FC_READERR ? "Standard input could not be read" : "Standard output could not be written";
    tell_failure("-", what, code, err);
    return 1;
}

bool read_the_password(const options_t& o) {
    password_rules rules{o.password_bytes, o.once, o.empty_password};
    rules.file = o.password_file.empty() ? nullptr : o.password_file.c_str();
    rules.fd = o.password_fd;
    rules.stdin_data = filter_mode(o) || o.files_from == "-";
    const pw_result got = read_password(rules);
    const int err = errno;
    if (got == pw_result::INTERRUPTED) die_interrupted();
    if (got == pw_result::OK) return true;
    if (got == pw_result::UNREADABLE) {
        const std::string from = rules.file ? shown_name(rules.file) : "descriptor " + std::to_string(rules.fd);
        std::fprintf(stderr, "sealix: %s: %s (%s) - no file was touched\n", from.c_str(), password_refusal(got),
                     std::strerror(err));
    } else {
        std::fprintf(stderr, "sealix: %s - no file was touched\n", password_refusal(got));
    }
    return false;
}

}  // namespace

int batch_main(const options_t& o) {
    // Before the program opens anything that could take its number.
    if (o.password_fd >= 0 && fcntl(o.password_fd, F_GETFD) < 0) {
        std::fprintf(stderr, "sealix: descriptor %d: %s (%s) - no file was touched\n", o.password_fd,
                     password_refusal(pw_result::UNREADABLE), std::strerror(errno));
        return 2;
    }
    if (!o.dry_run && !filter_mode(o)) fcrypt_prepare();   // before the password is read
    fcrypt_allow_unseen_writers(o.force);
    run = run_t{};
    run.o = &o;
    seen_reset();
    kit::catch_signals();
    setlocale(LC_CTYPE, "");   // the password comes in the locale's character set
    kit::text_charset_from_locale();
    std::vector<std::string> names = o.operands;
    if (!o.files_from.empty() && !read_names(o.files_from, o.null_names, &names)) {
        std::fprintf(stderr, "sealix: %s: %s - no file was touched\n",
                     o.files_from == "-" ? "standard input" : shown_name(o.files_from).c_str(), std::strerror(errno));
        return 2;
    }
    if (o.recursive)
        for (const std::string& path : names)
            if (!(o.no_follow && is_symlink(path)) && is_dir(path) && tree_refused(path, o.force)) return 2;
    run.pw = find_password_source(o);
    if (password_file_named(o, run.pw, names) || input_is_output(o)) return 2;
    if (filter_mode(o) && isatty(STDOUT_FILENO) && !o.force) return filter(o);   // refused before the password
    if (!o.output.empty() && !o.dry_run) {   // a refused output is told before the password is asked
        const int code = fcrypt_to_check(o.operands[0].c_str(), o.output.c_str(), o.force);
        if (code != FC_OK) {
            tell_failure(fcrypt_to_output_failed() ? o.output : o.operands[0], fcrypt_last_reason(code), code, fcrypt_syserr());
            return 1;
        }
    }
    // A dry run reads no password unless one is given by file or descriptor.
    run.keyed = o.dry_run && (!o.password_file.empty() || o.password_fd >= 0);
    if ((!o.dry_run || run.keyed) && !read_the_password(o)) return 2;
    if (filter_mode(o)) return filter(o);
    start_run_meter(names);
    for (const std::string& path : names) operand(path);
    end_group();   // the run's last group
    run_meter_end();
    password_forget();
    // The last file's old blocks are freed after the run, not before its prompt comes back.
    fcrypt_release_last();
    // As GNU programs do, a run that went as asked says nothing unless told to: the summary
    // comes with -v or -n, or when a file was refused; never with -q.
    if (o.recursive && !o.quiet && (o.verbose || o.dry_run || run.refused)) {
        std::printf("%u %s, %u refused\n", run.ciphered, o.dry_run ? "would be ciphered" : "ciphered", run.refused);
    }
    return run.failed ? 1 : 0;
}
