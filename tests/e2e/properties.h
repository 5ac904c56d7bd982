// The properties of a file that a pass should keep, each as a test sets and reads it: the
// mode, the owner, the group, a user's extended attribute and inode flags.
#pragma once

#include <functional>
#include <string>

namespace e2e {

struct property {
    const char* what;
    std::function<int(const std::string& file)> set;            // 0, or the errno of the refusal
    std::function<std::string(const std::string& file)> read;   // as the file holds it now, "" for none
    int refusal;                                                // the code of a pass that cannot keep it
};

extern const property PROPERTIES[5];

// Whether a setting's errno is a file system's way of saying it holds no such property, rather
// than a fault of the test's or the machine's.
bool not_held_by(int err);

}  // namespace e2e
