// Opening the real terminal (the ncursesw backend); the ways out in life.h put it back.
#pragma once

#include <string>

namespace kit {

// Takes over the controlling terminal on stdin/stdout and installs the terminal backend
// and the signal handlers. False with a one-line reason when stdin or stdout is no terminal
// or curses cannot start.
bool term_open(std::string* why);

}  // namespace kit
