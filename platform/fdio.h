// Whole writes to a descriptor: the bytes the terminal backend sends past curses (mouse
// reporting, the modes put back on the way out), and the batch mode's prompt and meter.
#pragma once

#include <string_view>

namespace kit {

// Writes every byte, going on after an interruption or a short write; false when the
// descriptor takes no more.
bool write_all(int fd, std::string_view bytes);

}  // namespace kit
