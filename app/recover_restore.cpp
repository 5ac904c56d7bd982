// --restore: the one answer deciphers the file in place through the cipher's own pass, only
// where the search leaves no doubt and the deciphered file reads as its kind.
#include "app/recover_parts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/escape.h"
#include "app/meter.h"
#include "cipher/fcrypt.h"
#include "platform/life.h"

// --restore: the one answer, deciphering the whole file, through the cipher's pass.
int recover_restore(const std::string& path, const std::vector<rc_answer>& answers, const rc_search_t& s) {
    const char* refusal = nullptr;
    if (answers.size() != 1) refusal = answers.empty() ? "no password fits" : "more than one password fits";
    else if (!s.conclusive && (!s.complete || !s.undetermined.empty()))
        refusal = "the search did not rule out every other password";
    else if (!answers[0].plausible) refusal = "the deciphered file does not read as its kind throughout";
    if (refusal) {
        std::fprintf(stderr, "sealix: %s: %s - nothing was deciphered\n", shown_name(path).c_str(), refusal);
        return 1;
    }
    char key[RC_KEY_MAX + 1] = {};
    std::memcpy(key, answers[0].key.data(), answers[0].key.size());
    meter_start(0);
    const int code = fcrypt(path.c_str(), key, meter_update, kit::interrupted);
    meter_end();
    const int err = fcrypt_syserr();
    explicit_bzero(key, sizeof key);
    if (code == FC_INTERRUPTED || kit::interrupted()) kit::die_interrupted();
    if (code != FC_OK) {
        if (err) std::fprintf(stderr, "sealix: %s: %s (%s; code %d)\n", shown_name(path).c_str(), fcrypt_reason(code), std::strerror(err), code);
        else std::fprintf(stderr, "sealix: %s: %s (code %d)\n", shown_name(path).c_str(), fcrypt_reason(code), code);
        return 1;
    }
    fcrypt_release_wait();
    std::fprintf(stderr, "sealix: %s: deciphered in place with the password above\n", shown_name(path).c_str());
    return 0;
}
