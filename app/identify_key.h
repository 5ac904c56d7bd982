// `sealix --identify` with a password: the check of a password before it is used, telling
// the kind each FILE holds once deciphered with it, and changing nothing.
#pragma once

#include "app/options.h"

// Whether the command line gives --identify a password (-o, --password-file, --password-fd).
bool identify_keyed(const options_t& o);

// Reads the password once and prints "FILE: deciphers to KIND" (or "to no known kind") for
// each FILE; returns 0, 1 when a file could not be read, 2 when the password is unusable.
int identify_deciphered(const options_t& o);
