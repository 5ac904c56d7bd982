// The sealix command: the full-screen program, or the batch cipher, --help and --version.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/batch.h"
#include "app/escape.h"
#include "app/options.h"
#include "app/kind_list.h"
#include "app/recover_cli.h"
#include "app/sealix13.h"
#include "app/std_streams.h"
#include "cipher/fcrypt.h"
#include "platform/platform.h"
#include "platform/term.h"

namespace {

bool refused(const std::string& path, const char* why) {
    std::fprintf(stderr, "sealix: %s: %s\n", shown_name(path).c_str(), why);
    return false;
}

bool refused(const std::string& path, int err) { return refused(path, std::strerror(err)); }

// `sealix DIR` lists DIR first; `sealix FILE` lists FILE's directory with the bar on FILE.
// Both are checked before the screen opens, so that a wrong one is one line on the shell.
bool start_at(const std::string& operand) {
    struct stat st {};
    if (stat(operand.c_str(), &st) != 0) return refused(operand, errno);
    std::string dir = operand, name;
    if (!S_ISDIR(st.st_mode)) {
        const size_t slash = operand.rfind('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : operand.substr(0, slash);
        name = operand.substr(slash == std::string::npos ? 0 : slash + 1);
        // The bar could not stand on a file that the list leaves out.
        if (!S_ISREG(st.st_mode)) return refused(operand, "Not a regular file, so not in the list");
        if (name[0] == '.') return refused(operand, "A hidden name, not in the list");
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return refused(dir, errno);
    closedir(d);
    if (access(dir.c_str(), X_OK) != 0) return refused(dir, errno);
    filepick_from(dir.c_str(), name.empty() ? nullptr : name.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kit::guard_process();   // no core dump, no tracing by others, from here to the end
    std_streams_open();
    options_t o;
    const int wrong = parse_options(argc, argv, &o);
    if (wrong >= 0) return wrong;
    switch (o.mode) {
        case run_mode::HELP: std::fputs(usage_text(), stdout); return stdout_close(0);
        case run_mode::VERSION: std::fputs(version_text(), stdout); return stdout_close(0);
        case run_mode::CRYPT: kit::exit_(stdout_close(batch_main(o)));   // on the headless backend
        case run_mode::RECOVER: kit::exit_(stdout_close(recover_main(o)));
        case run_mode::IDENTIFY: kit::exit_(stdout_close(identify_main(o)));
        case run_mode::LIST_KINDS: return stdout_close(list_kinds_main());
        case run_mode::SCREEN: break;
    }
    if (!o.operands.empty() && !start_at(o.operands[0])) return 1;
    fcrypt_prepare();
    std::string why;
    if (!kit::term_open(&why)) {
        std::fprintf(stderr, "sealix: %s\n", why.c_str());
        return 1;
    }
    sealix_main();
}
