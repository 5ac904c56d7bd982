// The command line: getopt_long over a copy of argv whose first word is the program's own
// name, so that its messages read "sealix: ..." however the program was started.
#include "app/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/recover_cli.h"

namespace {

enum { OPT_ONCE = 0x100, OPT_EMPTY, OPT_BYTES, OPT_NO_FOLLOW, OPT_PASSWORD_FILE, OPT_PASSWORD_FD, OPT_OUTPUT,
       OPT_FILES_FROM };

const option LONG_OPTIONS[] = {
    {"crypt", no_argument, nullptr, 'c'},
    {"recursive", no_argument, nullptr, 'r'},
    {"verbose", no_argument, nullptr, 'v'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"all", no_argument, nullptr, 'a'},
    {"force", no_argument, nullptr, 'f'},
    {"once", no_argument, nullptr, 'o'},
    {"empty-password", no_argument, nullptr, 'e'},
    {"password-bytes", no_argument, nullptr, 'b'},
    {"no-follow", no_argument, nullptr, 'P'},
    {"password-file", required_argument, nullptr, OPT_PASSWORD_FILE},
    {"password-fd", required_argument, nullptr, OPT_PASSWORD_FD},
    {"output", required_argument, nullptr, OPT_OUTPUT},
    {"quiet", no_argument, nullptr, 'q'},
    {"files-from", required_argument, nullptr, OPT_FILES_FROM},
    {"null", no_argument, nullptr, '0'},
    {"recover", no_argument, nullptr, RC_OPT_RECOVER},
    {"identify", no_argument, nullptr, RC_OPT_IDENTIFY},
    {"list-kinds", no_argument, nullptr, RC_OPT_LIST_KINDS},
    {"known", required_argument, nullptr, RC_OPT_KNOWN},
    {"known-hex", required_argument, nullptr, RC_OPT_KNOWN_HEX},
    {"at", required_argument, nullptr, RC_OPT_AT},
    {"sample", required_argument, nullptr, RC_OPT_SAMPLE},
    {"wordlist", required_argument, nullptr, RC_OPT_WORDLIST},
    {"max-seconds", required_argument, nullptr, RC_OPT_MAX_SECONDS},
    {"restore", no_argument, nullptr, RC_OPT_RESTORE},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// Options may follow the operands, as GNU programs allow; "--" ends them.
const char SHORT_OPTIONS[] = "crvnafoebPq0hV";

// why is null when getopt_long has already printed the reason; then only the pointer to --help is
// added. The 2 becomes the exit status.
int wrong(const char* why) {
    if (why) std::fprintf(stderr, "sealix: %s\n", why);
    std::fprintf(stderr, "Try 'sealix --help' for more information.\n");
    return 2;
}

bool set_flag(int c, options_t* o) {
    switch (c) {
        case 'v': o->verbose = true; return true;
        case 'n': o->dry_run = true; return true;
        case 'a': o->all = true; return true;
        case 'f': o->force = true; return true;
        case 'o': o->once = true; return true;
        case 'e': o->empty_password = true; return true;
        case 'b': o->password_bytes = true; return true;
        case 'P': o->no_follow = true; return true;
        case 'q': o->quiet = true; return true;
        case '0': o->null_names = true; return true;
        default: return false;
    }
}

// --password-file, --password-fd and --output, each with its argument.
bool set_argument(int c, const char* arg, options_t* o) {
    char* end = nullptr;
    const long fd = c == OPT_PASSWORD_FD ? std::strtol(arg, &end, 10) : -1;
    switch (c) {
        case OPT_PASSWORD_FILE: o->password_file = arg; return *arg;
        case OPT_OUTPUT: o->output = arg; return *arg;
        case OPT_FILES_FROM: o->files_from = arg; return *arg;
        case OPT_PASSWORD_FD: o->password_fd = int(fd); return *arg && !*end && fd >= 0 && fd < 1 << 20;
        default: return false;
    }
}

// Where the password may come from and the ciphered bytes go, given the operands.
const char* sources_wrong(const options_t& o) {
    const bool streams = filter_mode(o) && !o.recursive;
    if (!o.password_file.empty() && o.password_fd >= 0) return "--password-file and --password-fd: give one";
    if (!o.output.empty() && (o.recursive || o.operands.size() != 1 || streams || !o.files_from.empty()))
        return "--output takes one FILE to cipher";
    if (o.files_from == "-" && o.password_fd == 0) return "with --files-from -, standard input holds the names, not the password";
    if (!streams) {
        for (const std::string& f : o.operands)
            if (f == "-") return "- (standard input) is ciphered alone, without --recursive";
        return nullptr;
    }
    if (o.dry_run) return "--dry-run has nothing to check in -";
    if (o.password_fd == 0 || o.password_fd == 1)
        return "with -, standard input and output hold the data, not the password";
    return nullptr;
}

// The long name of an option, for the messages that name it.
std::string long_name(int c) {
    // The closing row has a null name and must be skipped before a string is built from it. For
    // 'f' the result is "--force".
    for (const option& opt : LONG_OPTIONS)
        if (opt.name && opt.val == c) return std::string("--") + opt.name;
    return std::string("-") + char(c);
}

// The first option given that only a batch run takes, and the first that only --recursive
// takes: a message about a wrong combination names the one it is about.
struct given_t {
    int batch = 0, tree = 0;
    int unkeyed = 0;   // the first batch option that is not about the password
};

// The options that say where the password comes from and how it is read, which --identify
// takes too.
bool password_option(int c) {
    return c == 'o' || c == 'e' || c == 'b' || c == OPT_PASSWORD_FILE || c == OPT_PASSWORD_FD;
}

// What the options and operands say together, once all were read.
int settle(options_t* o, const given_t& given) {
    if (const char* why = recover_settle(o, given.unkeyed != 0 || given.tree != 0 || o->recursive)) return wrong(why);
    if (o->mode == run_mode::RECOVER || o->mode == run_mode::IDENTIFY || o->mode == run_mode::LIST_KINDS) return -1;
    if (o->recursive) o->mode = run_mode::CRYPT;
    const std::string tree_only = given.tree ? long_name(given.tree) + " goes with --recursive" : "";
    if (o->mode == run_mode::SCREEN) {
        if (given.tree) return wrong(tree_only.c_str());
        if (given.batch) return wrong((long_name(given.batch) + " goes with --crypt or --recursive").c_str());
        if (o->operands.size() > 1) return wrong("the full-screen program lists one directory");
        return -1;
    }
    if (o->operands.empty() && o->files_from.empty())
        return wrong(o->recursive ? "no directory to cipher" : "no file to cipher");
    if (o->quiet && o->verbose) return wrong("--quiet and --verbose: give one");
    if (o->null_names && o->files_from.empty()) return wrong("--null goes with --files-from");
    if (const char* why = sources_wrong(*o)) return wrong(why);
    // --force goes with every batch run: it also replaces the output of --output, lets the
    // filter write to a terminal, and ciphers a file that programs it cannot see may write.
    const int tree = given.tree == 'f' ? (o->all ? 'a' : 0) : given.tree;
    if (tree && !o->recursive) return wrong((long_name(tree) + " goes with --recursive").c_str());
    return -1;
}

}  // namespace

int parse_options(int argc, char** argv, options_t* o) {
    *o = options_t{};
    std::vector<char*> args(argv, argv + argc);
    char name[] = "sealix";
    if (args.empty()) args.push_back(name);
    args[0] = name;
    args.push_back(nullptr);
    optind = 0;   // a fresh scan, so that the parser can run more than once
    opterr = 1;
    given_t given;
    for (int c; (c = getopt_long(int(args.size()) - 1, args.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1;) {
        if (set_flag(c, o)) {
            if (!given.batch) given.batch = c;
            if (!given.unkeyed && !password_option(c)) given.unkeyed = c;
            if (!given.tree && (c == 'a' || c == 'f')) given.tree = c;
            continue;
        }
        if (c == OPT_PASSWORD_FILE || c == OPT_PASSWORD_FD || c == OPT_OUTPUT || c == OPT_FILES_FROM) {
            if (!set_argument(c, optarg, o))
                return wrong(c == OPT_PASSWORD_FD ? "--password-fd takes a descriptor's number" : "an empty file name");
            if (!given.batch) given.batch = c;
            if (!given.unkeyed && !password_option(c)) given.unkeyed = c;
            continue;
        }
        // --help and --version act where they stand, as in GNU programs: whatever else the
        // command line holds is neither checked nor done.
        if (c == 'h' || c == 'V') {
            *o = options_t{};
            o->mode = c == 'h' ? run_mode::HELP : run_mode::VERSION;
            return -1;
        }
        switch (c) {
            case 'c': o->mode = run_mode::CRYPT; break;
            case 'r': o->recursive = true; break;
            default:
                const char* why = nullptr;
                if (const int got = recover_option(c, optarg, o, &why); got >= 0) {
                    if (got == 0) break;
                    return wrong(why);
                }
                return wrong(nullptr);   // getopt_long has said what was wrong
        }
    }
    for (int i = optind; i < int(args.size()) - 1; ++i) o->operands.emplace_back(args[size_t(i)]);
    return settle(o, given);
}

const char* usage_text() {
    return "Usage: sealix [DIR | FILE]\n"
           "       sealix -c [OPTION]... FILE...\n"
           "       sealix -r [OPTION]... DIR...\n"
           "       sealix -c [OPTION]... - <IN >OUT\n"
           "       sealix --recover [OPTION]... FILE | --identify FILE...\n"
           "Cipher a file in place under a password: full screen, or from the command line.\n"
           "\n"
           "With no option, or with a DIR or a FILE, the full-screen program starts; it\n"
           "lists DIR, or FILE's directory with the bar on FILE (the current directory by\n"
           "default).\n"
           "\n"
           "  -c, --crypt           cipher each FILE under one password, without a screen;\n"
           "                        the password is read from standard input (asked twice,\n"
           "                        with echo off, at a terminal)\n"
           "  -r, --recursive       cipher every regular file under each DIR; symbolic links\n"
           "                        inside are not followed, other file systems not entered\n"
           "  -a, --all             with -r: hidden files and directories too\n"
           "  -f, --force           with -r: allow / and the home directory itself; with\n"
           "                        --output: replace OUT; with -: write to a terminal;\n"
           "                        without a lease: cipher a file that programs which\n"
           "                        cannot be seen may be writing\n"
           "  -n, --dry-run         make every check, tell what would be done, write nothing\n"
           "  -v, --verbose         one line per ciphered file on standard output, and the\n"
           "                        summary of -r\n"
           "  -q, --quiet           failures only: no summary, no progress line\n"
           "      --files-from=LIST  more FILEs (or DIRs), one a line, from the file LIST\n"
           "                        (- for standard input)\n"
           "  -0, --null            with --files-from: the names end in a zero byte, as\n"
           "                        find -print0 writes them\n"
           "  -o, --once            at a terminal, ask for the password only once\n"
           "  -e, --empty-password  accept an empty password\n"
           "  -b, --password-bytes  take the password line's bytes as they are, not as text\n"
           "  -P, --no-follow       refuse a FILE that is a symbolic link\n"
           "      --password-file=PWFILE  the password is the first line of PWFILE\n"
           "      --password-fd=N   the password is the first line read from descriptor N\n"
           "      --output=OUT      cipher the one FILE into a new file OUT, FILE kept\n"
           "  -                     as the one FILE: standard input ciphered to standard\n"
           "                        output; the password from the terminal, PWFILE or N\n"
           "      --recover         find the passwords that can have made the ciphered FILE\n"
           "                        and print them best first; with --known TEXT or\n"
           "                        --known-hex HEX (each at --at OFFSET, 0 by default),\n"
           "                        --sample PLAIN, --wordlist FILE, --max-seconds N (60)\n"
           "      --restore         with --recover: decipher FILE in place when exactly one\n"
           "                        password fits\n"
           "      --identify        tell the kind of each FILE, or that it has none; with\n"
           "                        -o, --password-file or --password-fd: the kind each\n"
           "                        FILE deciphers to with that password (-o asks once)\n"
           "      --list-kinds      list the kinds of file --recover and --identify know\n"
           "  -h, --help            show this help and exit\n"
           "  -V, --version         show the version and exit\n"
           "\n"
           "Exit status: 0 done; 1 a file could not be ciphered, or no password fits; 2 a\n"
           "wrong command line or an unusable password, nothing touched; 3 passwords fit,\n"
           "none of them conclusive; 128+N ended by signal N.\n";
}

// SEALIX_VERSION must be a string literal, as it is joined to its neighbours at compile time. The
// text is static, so the caller does not free it.
const char* version_text() {
    return "sealix " SEALIX_VERSION "\n"
           "Copyright (C) 2026 the Sealix developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
