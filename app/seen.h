// What a batch run has reached so far: the files it ciphered and the directories it walked,
// so that a bind mount, a loop of mounts or an operand named twice does not cipher a file back
// to its plain text, and a file that took a freed inode number is not mistaken for one of them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

// A file as it stays for its whole life: device and inode, and where the file system tells
// them, the inode's generation and its birth time, which a later file given the same inode
// number once this one is freed does not share.
struct file_id {
    dev_t dev = 0;
    ino_t ino = 0;
    bool has_generation = false;
    uint32_t generation = 0;
    bool has_birth = false;
    int64_t birth_sec = 0;
    uint32_t birth_nsec = 0;
};

// The identity of the file that st, just looked up at name in dirfd, describes (AT_FDCWD:
// name is a path, links followed; otherwise the name itself, not followed). Only a regular
// file is opened for it, and never waited for.
file_id seen_id_at(int dirfd, const char* name, const struct stat& st);
// The identity of the file open on fd, whose device and number st gives.
file_id seen_id_of(int fd, const struct stat& st);

// Forgets everything: a run begins.
void seen_reset();
// Whether the file is one this run has already ciphered.
bool seen_file(const file_id& id);
void seen_add_file(const file_id& id);
// Notes the directory open on fd (st: its fstat), about to be walked; false when this run has
// walked it already.
bool seen_enter_dir(int fd, const struct stat& st);
