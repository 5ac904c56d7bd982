// For bench/cipher.sh: runs `sealix --crypt FILE` with the password on its standard input and
// prints its wall time in seconds and its peak resident size in KiB; with --keystream, how
// fast the keystream alone is made for keys of several lengths.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/keystream.h"

namespace {

double now() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int time_crypt(const char* sealix, const char* file, const std::string& password) {
    int in[2];
    if (pipe(in) != 0) return 1;
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        execl(sealix, sealix, "--crypt", file, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    const std::string line = password + "\n";
    if (write(in[1], line.data(), line.size()) != ssize_t(line.size())) return 1;
    close(in[1]);
    int status = 0;
    rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return 1;
    const double took = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sealix --crypt %s failed (status %d)\n", file, status);
        return 1;
    }
    std::printf("%.3f %ld\n", took, ru.ru_maxrss);
    return 0;
}

void keystream_speeds() {
    constexpr size_t PIECE = size_t(64) << 10, TOTAL = size_t(256) << 20;
    std::vector<uint8_t> out(PIECE + KS_SPILL);
    for (int n : {0, 1, 2, 8, 13, 32, 76}) {
        const std::string key(size_t(n), 'k');
        keystream_t ks;
        ks_start(ks, key.c_str());
        const double start = now();
        for (size_t done = 0; done < TOTAL; done += PIECE) ks_fill(ks, out.data(), PIECE);
        const double took = now() - start;
        std::printf("keystream, %2d-byte key: %5.2f GB/s\n", n, double(TOTAL) / took / 1e9);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "--keystream")) {
        keystream_speeds();
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_cipher SEALIX FILE PASSWORD | --keystream\n");
        return 2;
    }
    return time_crypt(argv[1], argv[2], argv[3]);
}
