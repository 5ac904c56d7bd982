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
// Both leave through the backend: a test backend may turn them into exceptions. After a
// signal the terminal's cursor goes below the 25 rows, or the screen is cleared when the
// terminal has no row there, so that the shell writes over nothing.
[[noreturn]] void exit_(int status);
// At the end of the program the screen's rows from `first` down are the terminal's again:
// cleared in its own default colours rather than left in the program's, so that the shell
// goes on below what the program leaves as it does after any other program.
void release_rows(int first);
int released_rows();   // the first row given back, -1 when none is

}  // namespace kit
