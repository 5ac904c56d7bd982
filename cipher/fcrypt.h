// The file cipher: a password-keyed XOR keystream applied to one file, replaced atomically.
#pragma once

#include <cstdint>
#include <functional>

// Result codes of fcrypt. 0, 1, 2 and 4 keep their historical meaning.
enum : int {
    FC_OK = 0,
    FC_NOSOURCE = 1,    // the source cannot be opened, or is not a regular file
    FC_NOTEMP = 2,      // the temporary file cannot be created
    FC_READONLY = 4,    // the source cannot be replaced (read-only, or the rename failed)
    FC_READERR = 5,     // reading the source failed
    FC_WRITEERR = 6,    // writing the copy, or giving it the source's permissions, failed
    FC_NOSPACE = 7,     // the file system lacks the room for the copy
    FC_SYNCERR = 8,     // the copy or the directory could not be flushed to disk
    FC_LINKED = 9,      // the source has more than one hard link
    FC_INTERRUPTED = 10,  // SIGINT, SIGTERM or SIGHUP arrived during the pass
    // All of the above leave the file as it was and no temporary file behind. This one does
    // not: the file holds the ciphered bytes, but the directory could not be flushed on a
    // file system that cannot swap two names, so a crash may bring back the plain file.
    FC_UNSURE = 11,
};

using fcrypt_progress = std::function<void(uint64_t done, uint64_t total)>;

// Ciphers the file at path in place under key (zero-terminated, changed in place as the
// key schedule runs: it holds the final state once the whole file went through, and is
// left alone when the pass stops before that). Returns FC_OK or a failure code.
// progress, when given, is called after each block with the bytes done and the total.
int fcrypt(const char* path, char* key, const fcrypt_progress& progress = {});

// A fresh temporary name: eight digits, a dot, three digits. Static storage.
char* randfile();

// The reason for a result code, in plain words, starting with a capital letter.
const char* fcrypt_reason(int code);
