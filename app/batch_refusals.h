// What refuses a batch run before it touches anything: a tree too large to cipher by a slip,
// a password read from a file that the run would cipher, and output that is its own input.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/options.h"

// The file the password is read from, when that is a regular file.
struct password_source {
    struct stat st {};
    bool from_file = false;
};

password_source find_password_source(const options_t& o);
bool is_password_source(const password_source& pw, const struct stat& st);

// Each tells its refusal on standard error and returns true.
bool tree_refused(const std::string& path, bool force);
bool password_file_named(const options_t& o, const password_source& pw, const std::vector<std::string>& names);
bool input_is_output(const options_t& o);
