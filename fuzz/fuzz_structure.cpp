// Fuzzes the checks of the kinds' structure: any plain bytes are weighed or refused, never
// read past their end, the evidence -1 or more.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "recover/kinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const rc_kind& k : rc_kinds()) {
        if (!k.structure) continue;
        rc_reader r = rc_read_plain(data, size, size);
        const int64_t e = k.structure(r);
        check(e >= -1);
        check(r.p <= size);
    }
    return 0;
}
