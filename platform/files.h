// Directories on a POSIX file system, as the file picker needs them: the current directory
// held open, changed and read back, and a directory's entries with what they are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kit {

// A descriptor of the current directory that fchdir_ can go back to even after the directory
// has been renamed or its path has stopped being readable; -1 on failure.
int open_cwd();
void close_fd(int fd);
bool fchdir_(int fd);
bool chdir_(const std::string& path);
// The absolute path of the current directory, of any length; false when it has none
// (it was removed) or a parent cannot be searched.
bool getcwd_(std::string* out);

enum kind_t { KIND_OTHER, KIND_FILE, KIND_DIR };

// One entry while a directory is read; valid only during the callback.
struct dir_entry {
    const char* name;
    size_t len;
    int dirfd;            // the directory being read
    unsigned char dtype;  // DT_* as the directory reported it
};

// A regular file or a directory, following symbolic links; anything else (devices, FIFOs,
// sockets, links that lead nowhere) is KIND_OTHER. Asks the file system only when the
// directory's own type field does not tell.
kind_t entry_kind(const dir_entry& e);

// The size the file system gives the current directory, 0 when unknown. Most file systems
// count the bytes of its entries, names included, so it bounds what a listing needs.
size_t cwd_size();

// Calls `each` for every entry of the current directory, "." and ".." included, in the
// order the file system gives them. False when the directory cannot be opened or read.
bool read_cwd(const std::function<void(const dir_entry&)>& each);

}  // namespace kit
