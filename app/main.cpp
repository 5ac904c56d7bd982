// The sealix command: the full-screen program, or the batch cipher, --help and --version.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/sealix13.h"
#include "app/batch.h"
#include "platform/platform.h"
#include "platform/term.h"

namespace {

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: sealix               choose a file and cipher it under a password\n"
                 "       sealix --crypt FILE... cipher files, password from standard input\n"
                 "       sealix --help | --version\n");
}

}  // namespace

int main(int argc, char** argv) {
    kit::guard_process();
    if (argc >= 2) {
        if (!std::strcmp(argv[1], "--help") && argc == 2) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[1], "--version") && argc == 2) {
            std::printf("sealix %s\n", SEALIX_VERSION);
            return 0;
        }
        if (!std::strcmp(argv[1], "--crypt")) {
            if (argc < 3) {
                usage(stderr);
                return 2;
            }
            kit::exit_(batch_main(argc - 2, argv + 2));   // on the headless backend
        }
        usage(stderr);
        return 2;
    }
    std::string why;
    if (!kit::term_open(&why)) {
        std::fprintf(stderr, "sealix: %s\n", why.c_str());
        return 1;
    }
    sealix_main();
}
