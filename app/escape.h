// File names made safe to print on a terminal in the command line's messages.
#pragma once

#include <string>
#include <string_view>

// The name with every byte that is not printable text written as \xHH (controls, C1
// controls, bytes that are not UTF-8), every character that reorders or hides text (the
// bidirectional controls, line and paragraph separators) as \uHHHH, and a backslash as \\,
// so that the line shows the name unambiguously and cannot steer the terminal.
std::string shown_name(std::string_view name);
