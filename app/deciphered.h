// What a file holds once deciphered with a password, told by the recovery's table of kinds:
// the check of a password before it is used, which reads the file and writes nothing.
#pragma once

#include <cstdint>
#include <string>

// The kind of the file `name` in dirfd (AT_FDCWD: a path) once deciphered with key (the
// password's zero-terminated code-page-437 bytes): *kind is the table's name for it, or empty
// when it deciphers to no known kind; *size its length. False with errno set when the file
// cannot be read (errno 0: it is not a regular file).
bool deciphered_kind(int dirfd, const char* name, const char* key, std::string* kind, uint64_t* size);

// The words for it: "deciphers to PDF document", "deciphers to no known kind", "empty".
std::string deciphered_words(const std::string& kind, uint64_t size);
