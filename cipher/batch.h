// `sealix --crypt FILE...`: the cipher without a screen.
#pragma once

// Ciphers each file; returns the exit status (0 all done, 1 some failed, 2 usage).
int batch_main(int nfiles, char** files);
