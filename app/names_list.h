// The names of --files-from: one a line, or each ending in a zero byte under --null (as
// `find -print0` writes them), from a file or from standard input.
#pragma once

#include <string>
#include <vector>

// Reads every name of the list at path ("-": standard input) into *names; empty names are
// left out. False with errno set when the list cannot be read.
bool read_names(const std::string& path, bool null_ended, std::vector<std::string>* names);
