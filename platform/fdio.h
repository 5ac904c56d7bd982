// Whole writes to a descriptor, for the bytes the platform sends past curses and the
// prompts of programs that have no screen.
#pragma once

#include <string_view>

namespace kit {

// Writes every byte, going on after an interruption or a short write; false when the
// descriptor takes no more.
bool write_all(int fd, std::string_view bytes);

}  // namespace kit
