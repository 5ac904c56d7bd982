// Fuzzes the checks of a kind's structure: any plain bytes, read through every kind's check
// under a key, give evidence or -1, never read past the bytes there are, and give the same
// again when read a second time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher/keystream.h"
#include "fuzz/fuzz_support.h"
#include "recover/kinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char key[] = "fz9";
    keystream_t ks;
    ks_start(ks, key);
    std::vector<uint8_t> cipher(size + KS_SPILL);
    ks_fill(ks, cipher.data(), size);
    cipher.resize(size);
    for (size_t p = 0; p < size; ++p) cipher[p] ^= data[p];   // deciphers to the fuzzer's bytes
    const auto* k = reinterpret_cast<const uint8_t*>(key);
    for (const rc_kind& kind : rc_kinds()) {
        if (!kind.structure) continue;
        rc_reader r = rc_read_from(cipher.data(), size, size, k, 3);
        const int64_t e = kind.structure(r);
        check(e >= -1);
        check(r.p <= size);
        rc_reader again = rc_read_from(cipher.data(), size, size, k, 3);
        check(kind.structure(again) == e);
    }
    return 0;
}
