// The recovery's options: each as getopt_long hands it over, then all of them together.
#include <cerrno>
#include <cstdlib>

#include "app/recover_cli.h"

namespace {

bool parse_number(const char* s, long long* v) {
    char* end = nullptr;
    errno = 0;
    *v = std::strtoll(s, &end, 0);
    return *s && end && !*end && errno == 0;
}
}  // namespace

int recover_option(int c, const char* arg, options_t* o, const char** why) {
    recover_request& r = o->rc;
    long long v = 0;
    switch (c) {
        case RC_OPT_RECOVER:
        case RC_OPT_IDENTIFY:
        case RC_OPT_LIST_KINDS:
            o->mode = c == RC_OPT_RECOVER   ? run_mode::RECOVER
                      : c == RC_OPT_IDENTIFY ? run_mode::IDENTIFY
                                             : run_mode::LIST_KINDS;
            ++r.commands;
            return 0;
        case RC_OPT_KNOWN:
        case RC_OPT_KNOWN_HEX:
            if (!*arg) return *why = "--known and --known-hex need at least one byte", 1;
            r.known.push_back({r.at, arg, c == RC_OPT_KNOWN_HEX});
            r.at = 0;
            r.at_waiting = false;
            break;
        case RC_OPT_AT:
            if (!parse_number(arg, &v)) return *why = "--at takes an offset: a number, negative from the end", 1;
            r.at = v;
            r.at_waiting = true;
            break;
        case RC_OPT_SAMPLE: r.sample = arg; break;
        case RC_OPT_WORDLIST: r.wordlist = arg; break;
        case RC_OPT_MAX_SECONDS: {
            char* end = nullptr;
            r.max_seconds = std::strtod(arg, &end);
            if (!*arg || *end || !(r.max_seconds > 0) || r.max_seconds > 1e6)
                return *why = "--max-seconds takes a number of seconds above 0", 1;
            break;
        }
        case RC_OPT_RESTORE: r.restore = true; break;
        default: return -1;
    }
    r.any = true;
    return 0;
}

const char* recover_settle(options_t* o, bool batch_options) {
    if (o->rc.commands > 1) return "--recover, --identify and --list-kinds do not go together";
    const bool mine = o->mode == run_mode::RECOVER || o->mode == run_mode::IDENTIFY;
    if (o->rc.commands && !(mine || o->mode == run_mode::LIST_KINDS))
        return "--recover, --identify and --list-kinds go without --crypt and --recursive";
    const bool keyed = o->once || !o->password_file.empty() || o->password_fd >= 0;
    const bool read_as = o->empty_password || o->password_bytes;
    if (o->mode == run_mode::LIST_KINDS)
        return batch_options || o->rc.any || keyed || read_as ? "--list-kinds goes alone"
               : o->operands.empty()                          ? nullptr
                                                              : "--list-kinds takes no FILE";
    if (o->rc.any && o->mode != run_mode::RECOVER)
        return "--known, --known-hex, --at, --sample, --wordlist, --max-seconds and --restore go with --recover";
    if (!mine) return nullptr;
    if (o->rc.at_waiting) return "--at gives the offset of the --known or --known-hex after it, and none follows";
    if (batch_options || (o->mode == run_mode::RECOVER && (keyed || read_as)))
        return o->mode == run_mode::RECOVER ? "--recover goes without the batch mode's options"
                                            : "--identify takes only the password's options: -o, -e, -b, "
                                              "--password-file, --password-fd";
    if (o->mode == run_mode::IDENTIFY) {
        if (!o->password_file.empty() && o->password_fd >= 0) return "--password-file and --password-fd: give one";
        if (read_as && !keyed) return "with --identify, -e and -b go with -o, --password-file or --password-fd";
        return o->operands.empty() ? "no file to identify" : nullptr;
    }
    return o->operands.size() == 1 ? nullptr : "--recover takes one FILE";
}
