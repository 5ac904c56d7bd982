// The cipher's words and names: the temporary name of the DOS program, and the reason for
// every result code in plain words, and for the last pass's code the words of what it met.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "platform/clock.h"

char* randfile() {
    static thread_local char name[24];   // a group names its copies from several threads
    static std::atomic<uint16_t> calls{0};
    // The generator of the C standard's example: 0..32767 from a 16-bit seed.
    uint32_t seed = uint16_t((kit::timer() & 0xFFFFu) + calls.fetch_add(1));
    size_t len = 0;
    name[0] = '\0';
    while (len < 12) {
        seed = seed * 1103515245u + 12345u;
        const unsigned number = (seed / 65536u) % 32768u;
        len += size_t(std::snprintf(name + len, sizeof name - len, "%u", number));
    }
    name[8] = '.';
    name[12] = '\0';
    return name;
}

// Each fits the error window's one line of 76 characters.
const char* fcrypt_reason(int code) {
    switch (code) {
        case FC_OK: return "The file was ciphered";
        case FC_NOSOURCE: return "Not a regular file, or it cannot be opened - nothing was changed";
        case FC_NOTEMP: return "The temporary file cannot be created - nothing was changed";
        case FC_READONLY: return "The file is read-only or cannot be replaced - nothing was changed";
        case FC_READERR: return "The file could not be read - it was not changed";
        case FC_WRITEERR: return "The ciphered copy could not be written - the file was not changed";
        case FC_NOSPACE: return "Disk full - the file was not changed";
        case FC_SYNCERR: return "The ciphered copy could not be saved to disk - the file was not changed";
        case FC_LINKED: return "The file has other hard links - nothing was changed";
        case FC_INTERRUPTED: return "Interrupted - the file was not changed";
        case FC_UNSURE: return "The file was ciphered, but the change may not survive a crash";
        case FC_CHANGED: return "Another program changed the file while it was ciphered - nothing was changed";
        case FC_OWNER: return "Another user's file; its owner could not be kept - nothing was changed";
        case FC_GROUP: return "The file's group is not yours; it could not be kept - nothing was changed";
        case FC_XATTR: return "The file's extended attributes cannot be copied - nothing was changed";
        case FC_FSIZE: return "The file is larger than the file size limit allows - nothing was changed";
        case FC_ACCESS: return "Permission denied - nothing was changed";
        case FC_NAMELONG: return "The file's name is too long - nothing was changed";
        case FC_MISSING: return "No such file - nothing was changed";
        case FC_WRITERS: return "The file is open for writing in another program - nothing was changed";
        case FC_FLAGS: return "The file's attributes (chattr) cannot be kept - nothing was changed";
        case FC_LEFTOVER: return "The file was not changed, but a copy was left under a temporary name";
        case FC_OLDLEFT: return "The file was ciphered, but its old version was left under a temporary name";
        case FC_EXISTS: return "The output file exists (--force replaces it) - nothing was changed";
        case FC_SAMEFILE: return "The output file is the file itself - nothing was changed";
        case FC_NOTREGULAR: return "The output is a device, FIFO or socket, never replaced - nothing was changed";
        case FC_UNWATCHED: return "No sentry would clear up the copy after a kill - nothing was changed";
        default: return "The file could not be ciphered";
    }
}

namespace {

// Each thread's own: a group names its files from several.
thread_local int told_code = FC_OK;
thread_local const char* told_words = nullptr;

}  // namespace

int fcrypt_detail::told_as(int code, const char* words) {
    told_code = code;
    told_words = words;
    return code;
}

const char* fcrypt_detail::told_words_for(int code) { return code == told_code ? told_words : nullptr; }

const char* fcrypt_last_reason(int code) {
    return code == told_code && told_words ? told_words : fcrypt_reason(code);
}
