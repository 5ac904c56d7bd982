// What the fuzz targets share: a check that aborts with its line, and a reader that takes
// the fuzzer's bytes as small numbers (0 once they run out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail_at(int line) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}

struct reader {
    const uint8_t* p;
    size_t n;
    int byte() { return n ? (--n, *p++) : 0; }
    int below(int limit) { return byte() % limit; }
    long word() { return byte() | byte() << 8; }
    int coord(int span) { return byte() % (span + 6) - 3; }   // mostly inside, sometimes out
};

}  // namespace fuzz

#define check(ok) ((ok) ? void() : fuzz::fail_at(__LINE__))
