// What the pieces of the file cipher share: the state of one pass, and how a failure keeps
// the errno of the call behind it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "cipher/fcrypt.h"

struct ks_stream_t;

namespace fcrypt_detail {

struct pass_t {
    int dirfd = -1;         // the source's directory; every step after the walk is relative to it
    std::string base;       // the source's name in there
    struct stat st {};      // the source as it was opened
    int src = -1;           // the source, read-only
    int watch = -1;         // an inotify descriptor told of writes to the source, or -1
    int tmp = -1;           // the ciphered copy
    bool unnamed = false;   // the copy has no name until it is complete
    std::string tmpname;    // the copy's name while it has one
    bool writeback = true;  // the file system takes early write-out hints
    std::vector<std::pair<std::string, std::string>> xattrs;   // the source's, read before writing

    pass_t() = default;
    pass_t(const pass_t&) = delete;
    pass_t& operator=(const pass_t&) = delete;
    ~pass_t();
};

// The code, with errno kept as the reason behind it.
int failed(int code);
// The code, for a refusal no failed call stands behind.
int refused(int code);

// The code for a path that cannot be looked up or opened, from the system's error.
int path_code(int err);

// The directory that holds the file path names (symbolic links followed, one component at a
// time, so that paths of any length work), as a descriptor, and the file's name in it.
// False with errno set.
bool walk(const char* path, int* dirfd, std::string* base);

// Whether the copy can take the source's owner, group and extended attributes; reads the
// attributes into p. FC_OK or the code.
int check_keepable(pass_t& p);
// The source's owner and group given to the copy, where the file system keeps owners.
int keep_owner(pass_t& p);
// The source's extended attributes, then its permissions, given to the complete copy.
int keep_attributes(pass_t& p);

// Whether a copy of p.st's size may be written in p.dirfd: the file size limit, the room.
int check_limits(const pass_t& p);
// The ciphered copy in p.dirfd, unnamed where the file system allows (fcrypt.cpp).
int create_copy(pass_t& p);
// Every byte of p.src, ciphered, written to p.tmp; stopped() is asked before each block.
int copy_ciphered(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped);
// The copy given p.st's permissions (and p.xattrs), then flushed to disk.
int finish_copy(pass_t& p);
// The complete copy given a temporary name in p.dirfd (p.tmpname), flushed and closed.
int name_copy(pass_t& p);
// Overwrites what the key schedule left on the stack below the caller, once a pass is over.
void scrub_stack();

// Keeps the replaced file's descriptor for fcrypt_release; one kept before is closed.
void hold_replaced(int fd);

}  // namespace fcrypt_detail
