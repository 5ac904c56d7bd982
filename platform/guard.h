// Keeping the password out of reach of anything but this process: no core dump and no
// tracing by other users from the start of the run to its end, and its buffers kept out of
// swap where the system allows.
#pragma once

#include <cstddef>

namespace kit {

// First thing in main: the process makes no core dump and cannot be attached to or read by
// other users' processes; a file size limit gives write errors instead of a fatal signal.
void guard_process();
// Keeps the pages of a buffer that holds secrets in memory, where the limits allow it.
void lock_secret(const void* p, size_t n);

}  // namespace kit
