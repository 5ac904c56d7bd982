// The signals the program reacts to: SIGINT, SIGTERM and SIGHUP end the run, SIGWINCH tells
// of a new terminal size. Every handler writes its signal's number to one self-pipe, so a
// single descriptor wakes the wait and says which signal came.
#pragma once

namespace kit {

void catch_signals();    // the ending signals; idempotent
int signal_fd();         // readable after a signal; -1 before catch_signals()

}  // namespace kit

namespace kit::detail {

bool watch_resizes();    // SIGWINCH as well (a terminal is open); false when it cannot be caught
// Empties the pipe without blocking; true when a SIGWINCH was among what it held. The ending
// signals need no answer from here: their flag stays set (interrupted()).
bool drain_signals();

}  // namespace kit::detail
