// How the program ends: by itself with a status, or on a signal, the terminal restored on
// either way; and the bell.
#pragma once

namespace kit {

// Set by SIGINT, SIGTERM and SIGHUP; long work checks it between blocks.
bool interrupted();
int interrupt_signal();
// Restores the terminal (when one is open) and ends the process with 128 + the signal.
[[noreturn]] void die_interrupted();
// Rings the terminal's bell.
void bell();
// Ends the program: restores the terminal, leaving its last screen, and exits with status.
// Both leave through the backend: a test backend may turn them into exceptions.
[[noreturn]] void exit_(int status);

}  // namespace kit
