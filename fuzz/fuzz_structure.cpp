// Fuzzes the checks of the kinds' structure: any plain bytes, deciphered as the search
// deciphers them, are weighed or refused, never read past their end, the evidence -1 or more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recover/kinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t key[] = {'f', 'u', 'z', 'z', '!'};
    const int n = int(sizeof key);
    // The fuzzer's bytes are the plain file: ciphered under the key, they read back as they are.
    std::vector<uint8_t> cipher(data, data + size), zeros(size);
    rc_reader stream = rc_read_from(zeros.data(), size, size, key, n);
    for (uint8_t& b : cipher) b = uint8_t(b ^ stream.next());
    for (const rc_kind& k : rc_kinds()) {
        if (!k.structure) continue;
        rc_reader r = rc_read_from(cipher.data(), size, size, key, n);
        const int64_t e = k.structure(r);
        check(e >= -1);
        check(r.p <= size);
    }
    return 0;
}
