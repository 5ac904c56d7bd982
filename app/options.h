// The command line read the GNU way: short and long options, `--`, and the usual messages.
#pragma once

#include <string>
#include <vector>

enum class run_mode { SCREEN, CRYPT, HELP, VERSION, RECOVER, IDENTIFY, LIST_KINDS };

// What --recover is told about the plain file, and how long it may search.
struct recover_request {
    struct known_t {
        long long at;        // negative: from the end of the file
        std::string bytes;   // the text as given, or the hex of --known-hex
        bool hex;
    };
    std::vector<known_t> known;
    long long at = 0;        // --at, for the next --known
    bool at_waiting = false; // an --at that no --known or --known-hex followed yet
    std::string sample, wordlist;
    double max_seconds = 60;
    bool restore = false, any = false;
    int commands = 0;        // --recover and --identify given
};

struct options_t {
    run_mode mode = run_mode::SCREEN;
    bool verbose = false, dry_run = false, recursive = false, all = false, force = false;
    bool once = false, empty_password = false, password_bytes = false, no_follow = false;
    bool quiet = false, null_names = false;   // -q: failures only; -0: the list's names end in NUL
    std::string password_file, output;   // empty when not given
    std::string files_from;              // --files-from: more names, from this file ("-": stdin)
    int password_fd = -1;                // -1 when not given
    recover_request rc;
    std::vector<std::string> operands;   // the files to cipher, or the one DIR or FILE to list
};

// `sealix -c -`: standard input ciphered to standard output.
inline bool filter_mode(const options_t& o) {
    return o.operands.size() == 1 && o.operands[0] == "-" && o.files_from.empty();
}

// Fills *o from argv. Returns -1 when the run may go on, or the exit status (2) after a
// message on standard error in GNU's words and the pointer to --help.
int parse_options(int argc, char** argv, options_t* o);

// The texts of --help and --version.
const char* usage_text();
const char* version_text();
