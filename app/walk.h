// The walk of --recursive: every regular file under a directory, in byte order.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

struct walk_visit {
    // A regular file found: its path, and its name in the directory open on dirfd, which is
    // where it was found (the path may lead elsewhere by the time it is ciphered); st: what
    // that name held as the walk looked at it, right before this call.
    std::function<void(const std::string& path, int dirfd, const std::string& name, const struct stat& st)> file;
    // Something left out: a symbolic link, a special file, a mount point, a hidden name, a
    // directory this run has walked already.
    std::function<void(const std::string& path, const char* why)> skipped;
    // A directory that could not be read, with the errno of the failure.
    std::function<void(const std::string& path, int err)> unreadable;
    // Asked before each entry: true ends the walk (a signal came).
    std::function<bool()> stop;
};

// Walks the tree under dir without following the symbolic links inside it, without entering
// other file systems, and without entering a directory that this run has walked before
// (seen.h); names starting with a dot only when all is set.
void walk_tree(const std::string& dir, bool all, const walk_visit& v);
