// What a batch run has reached so far, by device and inode: the files it ciphered and the
// directories it walked, so that a bind mount, a loop of mounts or an operand named twice
// does not cipher a file back to its plain text.
#pragma once

#include <sys/stat.h>

// Forgets everything: a run begins.
void seen_reset();
// Whether the file is one this run has already ciphered.
bool seen_file(const struct stat& st);
void seen_add_file(const struct stat& st);
// Notes a directory about to be walked; false when this run has walked it already.
bool seen_enter_dir(const struct stat& st);
