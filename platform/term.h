// Opening and closing the real terminal (the ncursesw backend).
#pragma once

#include <string>

namespace kit {

// Takes over the controlling terminal on stdin/stdout and installs the terminal backend
// and the signal handlers. False with a one-line reason when stdin or stdout is no terminal
// or curses cannot start.
bool term_open(std::string* why);
// Puts the terminal's modes back as they were (termios, keypad, mouse reporting, colours,
// cursor visibility) and leaves the last screen and the cursor where they are.
void term_close();

}  // namespace kit
