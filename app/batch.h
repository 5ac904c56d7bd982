// `sealix --crypt FILE...` and `sealix --recursive DIR...`: the cipher without a screen.
#pragma once

#include "app/options.h"

// Reads the password once (unless it is a dry run), then ciphers each file with a fresh copy
// of it. Returns the exit status: 0 all ciphered, 1 some failed (one line each on standard
// error), 2 when the password is unusable or a directory is refused, no file touched.
// A signal during a pass ends the process by that signal, the file left whole.
int batch_main(const options_t& o);
