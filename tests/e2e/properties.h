// The properties of a file that a pass should keep, each as a test sets and reads it: the
// mode, the owner, the group, a user's extended attribute and inode flags.
#pragma once

#include <functional>
#include <string>

namespace e2e {

struct property {
    const char* what;
    std::function<bool(const std::string& file)> set;           // false: this file system refuses it
    std::function<std::string(const std::string& file)> read;   // as the file holds it now, "" for none
    int refusal;                                                // the code of a pass that cannot keep it
};

extern const property PROPERTIES[5];

}  // namespace e2e
