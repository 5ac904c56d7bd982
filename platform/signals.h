// The handlers of SIGINT, SIGTERM and SIGHUP: they set a flag and write to a self-pipe.
#pragma once

namespace kit::signals {

void install();        // idempotent
int pipe_fd();         // readable after a signal; -1 before install()
void drain();          // empties the pipe

}  // namespace kit::signals
