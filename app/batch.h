// `sealix --crypt FILE...`: the cipher without a screen.
#pragma once

// Reads the password once, then ciphers each file with a fresh copy of it. Returns the exit
// status: 0 all ciphered, 1 some failed (one line each on standard error), 2 when the
// password is unusable (too long, a zero byte, none given) and no file was touched.
// A signal during a pass ends the process by that signal, the file left whole.
int batch_main(int nfiles, char** files);
