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
    // further failure codes are listed with fcrypt_reason()
};

using fcrypt_progress = std::function<void(uint64_t done, uint64_t total)>;

// Ciphers the file at path in place under key (zero-terminated, changed in place as the
// key schedule runs). Returns FC_OK or a failure code; the file is then unchanged.
int fcrypt(const char* path, char* key, const fcrypt_progress& progress = {});

// A fresh temporary name: eight digits, a dot, three digits. Static storage.
char* randfile();

// The reason for a result code, in plain words, starting with a capital letter.
const char* fcrypt_reason(int code);
