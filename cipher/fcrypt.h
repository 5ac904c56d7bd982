// The file cipher: a password-keyed XOR keystream applied to one file, replaced atomically.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>

// Result codes of fcrypt. 0, 1, 2 and 4 keep their historical meaning.
enum : int {
    FC_OK = 0,
    FC_NOSOURCE = 1,    // the source is not a regular file, or cannot be opened
    FC_NOTEMP = 2,      // the ciphered copy cannot be created
    FC_READONLY = 4,    // the source cannot be replaced (read-only, or the rename failed)
    FC_READERR = 5,     // reading the source failed
    FC_WRITEERR = 6,    // writing the copy, or giving it the source's permissions, failed
    FC_NOSPACE = 7,     // the file system lacks the room for the copy
    FC_SYNCERR = 8,     // the copy could not be flushed to disk
    FC_LINKED = 9,      // the source has more than one hard link
    FC_INTERRUPTED = 10,  // the caller's stop test said yes during the pass
    // The one code after which the file holds the ciphered bytes although the pass failed:
    // the directory could not be flushed, so a crash may bring back the plain file.
    FC_UNSURE = 11,
    FC_CHANGED = 12,    // another program changed, replaced or linked the file meanwhile
    FC_OWNER = 13,      // the file's owner is another user, and this one cannot keep it
    FC_GROUP = 14,      // the file's group is one this user is not in
    FC_XATTR = 15,      // an extended attribute cannot be read, or not given to the copy
    FC_FSIZE = 16,      // the file is beyond the process's file size limit
    FC_ACCESS = 17,     // permission denied on the file or a directory of its path
    FC_NAMELONG = 18,   // a name in the path is longer than the file system allows
    FC_MISSING = 19,    // no such file, or a directory of its path is missing
    FC_WRITERS = 20,    // another program holds the file open for writing, or mapped writable
    FC_FLAGS = 21,      // the file's inode flags (chattr) cannot be given to the copy
    FC_LEFTOVER = 22,   // the file is as it was, but the copy could not be removed
    // The file holds the ciphered bytes, but the old version could not be removed from
    // under the temporary name it was exchanged to.
    FC_OLDLEFT = 23,
    FC_EXISTS = 24,     // the output file exists, and replacing it was not asked for
    FC_SAMEFILE = 25,   // the output file is the file to cipher itself
    FC_NOTREGULAR = 26,   // the output is a device, a FIFO or a socket: never replaced
    // No sentry clears up after a pass killed outright (it stopped answering), and the copy
    // would bear a name while it is written.
    FC_UNWATCHED = 27,
};

using fcrypt_progress = std::function<void(uint64_t done, uint64_t total)>;
// Asked between blocks and once more before the file is replaced: true ends the pass with
// FC_INTERRUPTED, the file as it was.
using fcrypt_stop = std::function<bool()>;

// Ciphers the file at path in place under key (zero-terminated, changed in place as the
// key schedule runs: it holds the final state once the whole file went through, and is
// left alone when the pass stops before that). Returns FC_OK or a failure code; all of them
// but FC_UNSURE and FC_OLDLEFT leave the file as it was, and all but FC_LEFTOVER and
// FC_OLDLEFT leave no copy behind.
// progress, when given, is called after each block with the bytes done and the total.
int fcrypt(const char* path, char* key, const fcrypt_progress& progress = {}, const fcrypt_stop& stop = {});

// Every check the pass makes before it writes anything, writing nothing itself: FC_OK, or
// the code fcrypt would give now.
int fcrypt_check(const char* path);

// The same on the file `name` in the directory open on dirfd (AT_FDCWD: name is a path, as
// above). Nothing on the way to that directory is looked up again, and a symbolic link
// standing at name is not followed (FC_NOSOURCE): what a walk of a tree found is what is
// ciphered, whatever is renamed or linked meanwhile.
int fcrypt_at(int dirfd, const char* name, char* key, const fcrypt_progress& progress = {},
              const fcrypt_stop& stop = {});
int fcrypt_check_at(int dirfd, const char* name);

// Small files ciphered in place as a group, for many of them at the disk's speed: each file's
// copy is written whole at once but not flushed; at the group's end the copies are flushed
// together, each takes its file's name with every check of fcrypt_at, and each directory is
// flushed once. Until its copy takes the name, a file stays as it was, and a kill leaves
// nothing beside it: the group loses at most its own work. Another program's change to a
// member meanwhile is found at the end, as fcrypt_at finds it.
// Whether a file of size bytes may join the group now (false: end the group, then fcrypt_at).
bool fcrypt_group_takes(uint64_t size);
// Starts the pass as a member: FC_OK when its copy waits for fcrypt_group_end; else the code
// of a pass that ended at once, as fcrypt_at gives it (fcrypt_syserr tells its errno).
// *alone is set when the file system made the pass go to its end at once (its code then is
// the pass's own).
int fcrypt_group_add(int dirfd, const char* name, char* key, const fcrypt_stop& stop, bool* alone);
// Whether the group is as large as it may grow, in files or bytes.
bool fcrypt_group_full();
// Whether the group holds a file of this device and inode.
bool fcrypt_group_holds(dev_t dev, ino_t ino);
// Ends the group, in the order the files were added: done(code, errno, the file now, fd) for
// each member that waited; stop, asked before each file is named, gives up the rest
// (FC_INTERRUPTED). Where the file was ciphered, fd is its new file open read-only, valid
// during the call, and now gives that file's device and number; or, with fd -1, now is what
// holds the name after the group (st_ino 0: nothing).
using fcrypt_group_done = std::function<void(int code, int err, const struct stat& now, int fd)>;
void fcrypt_group_end(const fcrypt_group_done& done, const fcrypt_stop& stop = {});

// The errno of the call that failed in the last fcrypt or fcrypt_check; 0 when the code
// came from no failed call (FC_OK, a refusal such as FC_LINKED or FC_CHANGED).
int fcrypt_syserr();

// The file at path ciphered into a new file at out, path left as it was: out is complete and
// on disk under a temporary name in its directory before it takes its name, with path's
// permissions. An existing out is refused (FC_EXISTS) unless replace is set; out naming
// path's file itself always is (FC_SAMEFILE), and so is an out that is a device, a FIFO or a
// socket (FC_NOTREGULAR): a name that stands for something other than a file's bytes never
// becomes a regular file. On every failure out is as it was.
int fcrypt_to(const char* path, const char* out, bool replace, char* key, const fcrypt_progress& progress = {},
              const fcrypt_stop& stop = {});
// Every check fcrypt_to makes before it writes anything.
int fcrypt_to_check(const char* path, const char* out, bool replace);
// Whether the last failure of fcrypt_to or fcrypt_to_check came from the output's side (its
// directory, its name, the copy written there) rather than from the file read.
bool fcrypt_to_output_failed();

// Every byte read from in, ciphered, written to out, until the end of in: the same pass as
// above with a stream at each end. FC_OK, FC_READERR, FC_WRITEERR or FC_INTERRUPTED.
int fcrypt_stream(int in, int out, char* key, const fcrypt_stop& stop = {});

// After FC_OK the replaced file is still open, so that the rename only moved names and its
// blocks are not freed yet; the next pass, or the end of the process, frees them. Call
// fcrypt_release to free them on a thread of its own, and fcrypt_release_wait to wait until
// that is done (release itself first waits for the freeing it started before); the wait
// tells whether there was freeing to wait for.
void fcrypt_release();
bool fcrypt_release_wait();
// The last release of a run: the replaced file freed by a child process that outlives this one,
// so that the caller may end at once, its shell's prompt not held back by the freeing; freed
// here, before it returns, where the file lies on a volume that may go away (FUSE, a loop
// device, a removable or USB disk), so that it can be unmounted at once. The sentry (below)
// ends here too. fcrypt_release_wait waits for that process too.
void fcrypt_release_last();
// That process's name (its comm).
inline constexpr const char FREER_NAME[] = "sealix-free";

// Starts, before any secret is in memory, what the passes of a run share: a small process
// that removes the copy of a pass killed outright (kill -9), and the one watch of other
// programs' writes. fcrypt starts each itself when this was not called. fcrypt_release_last
// ends the process.
void fcrypt_prepare();
// Whether that process stopped answering since this was last asked (it was ended then: the
// passes after it go on where their copy has no name until their last step, and are refused
// with FC_UNWATCHED elsewhere).
bool fcrypt_sentry_lost();

// A fresh temporary name: eight digits, a dot, three digits. Storage of the calling thread.
char* randfile();

// Whether a failure code still leaves the file ciphered (a warning, not a refusal).
inline bool fcrypt_ciphered(int code) { return code == FC_UNSURE || code == FC_OLDLEFT; }

// The reason for a result code, in plain words, starting with a capital letter.
const char* fcrypt_reason(int code);
// The reason for the last pass's result as that pass saw it: fcrypt_reason(code), or for a
// code that stands for more than one case (FC_WRITERS, FC_OLDLEFT), the words of the one met.
const char* fcrypt_last_reason(int code);

// Where no lease can be had, the pass looks in /proc for the programs that hold the file open
// for writing; where some programs there cannot be looked at (other users', to a user who is
// not root) and the file's permissions let one of them write it, the pass is refused
// (FC_WRITERS) unless this was set (--force).
void fcrypt_allow_unseen_writers(bool allow);
