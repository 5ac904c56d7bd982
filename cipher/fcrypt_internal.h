// What the pieces of the file cipher share: the state of one pass, and how a failure keeps
// the errno of the call behind it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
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
    int watch = -1;         // the watch told of writes to the source (watch_writes), or -1
    int tmp = -1;           // the ciphered copy
    bool unnamed = false;   // the copy has no name until it is complete
    std::string tmpname;    // the copy's name while it has one (the old file's, after a swap)
    std::string planned;    // the name a group's copy is to take, the sentry told of it already
    dev_t copy_dev = 0;     // the copy, known once it is named
    ino_t copy_ino = 0;
    bool leased = false;    // a read lease is held on src
    bool unseen = false;    // none, and programs that may write the file could not be looked at
    int flags = -1;         // the source's inode flags that the copy keeps; -1: none here
    bool dir_readable = true;   // the directory could be opened to be flushed
    bool dir_open = false;      // dirfd is open for reading already
    bool watched = false;   // the sentry knows of the copy's name
    int reader = -1;        // the copy open read-only, as the sentry was given it, or -1
    bool writeback = true;  // the file system takes early write-out hints
    bool reserved = false;  // the copy's room was taken before its first byte
    // One of a group of small files: its room is left to the writing. Room taken in advance
    // is marked unwritten until the data is on disk, and ext4 records each copy's change from
    // unwritten in whatever journal transaction runs when its write completes: the group's
    // flushes would wait for one commit after another instead of one for all.
    bool grouped = false;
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

// The code, told in other words than fcrypt_reason's (nullptr: in its own) by
// fcrypt_last_reason, for a case of it that the pass met.
int told_as(int code, const char* words);
// The words told_as gave this thread's last pass for code, or nullptr.
const char* told_words_for(int code);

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

// The copy's inode flags made the source's: early (empty, before writing) all but those
// that would slow the writing down, at the end all of them.
int keep_flags(pass_t& p, bool early);

// A read lease on src, or, where none can be had, a look for other programs holding it open
// for writing; FC_WRITERS when one does.
int take_lease(pass_t& p);
// Where take_lease could not see every program that may write the file: FC_WRITERS, unless
// fcrypt_allow_unseen_writers said otherwise; made after every other check before writing, so
// that a refusal that no option lifts is told first.
int refuse_unseen(const pass_t& p);
// Another program has asked to open the file for writing since the lease was taken (told
// by a signal; cheap enough for every block).
bool lease_broken(const pass_t& p);
// No program can write the file now: the lease is still held whole, or none is seen.
bool still_alone(const pass_t& p);
void drop_lease(pass_t& p);
// Whether a program holds the file open for writing or mapped shared and writable, as far
// as /proc shows: SEEN, NONE, or UNSEEN where none is seen but some programs could not be
// looked at whose user or groups the file's permissions (fd: its mode and ACL) let write it.
enum class writers { NONE, SEEN, UNSEEN };
writers find_writers(const struct stat& file, int fd);

// The path still names the very file that was read, unchanged, with no other name and no
// writer. FC_OK or the code.
int still_the_source(const pass_t& p);
// The named copy takes the file's name. FC_OK, FC_OLDLEFT (the file replaced, the old one
// left under the copy's name), or a code with the file as it was.
int replace(pass_t& p);

// Another program's writes to the file open on fd, told by the kernel from now on: a watch,
// or -1 where the kernel cannot tell them; whether it told one since; the watch given up.
// The process's one instance, opened once (again in a child after a fork).
bool open_watches();
int watch_writes(int fd);
bool writes_seen(int wd);
void unwatch_writes(int wd);

// getpid(), asked of the kernel again only after a fork.
pid_t this_process();

// The process that clears up after a pass killed outright, started once per process (key,
// when given, is wiped from its memory); told of each name the copy takes, and of the end
// of the pass. watch_copy gives FC_OK, FC_INTERRUPTED (a signal came while the sentry did
// not answer), or FC_UNWATCHED (no sentry, for a copy that is named while it is written).
void prepare_sentry(char* key);
int watch_copy(pass_t& p, const char* name);
void end_watch(pass_t& p);
// A group's copies told to the sentry in one note, each with the name it is to take (planned,
// chosen here); FC_OK or FC_INTERRUPTED. watch_copy on one of them notes them all again; the
// group's end is told once all are dealt with.
constexpr size_t GROUP_FILES = 64;   // the most files a group holds, and a note names
int watch_group(const std::vector<pass_t*>& passes);
void end_group_watch();
// The sentry ended at the end of a run, and waited for (within a bound).
void end_sentry();

// Whether a copy of p.st's size may be written in p.dirfd: the file size limit, the room.
int check_limits(const pass_t& p);
// The ciphered copy in p.dirfd, unnamed where the file system allows (fcrypt.cpp).
int create_copy(pass_t& p);
// The copy given p.st's permissions (and p.xattrs), then flushed to disk: complete_copy, then
// flush_copy.
int finish_copy(pass_t& p);
int complete_copy(pass_t& p);
int flush_copy(pass_t& p);
// The copy's device and number, by which it is told from whatever else may come to bear its name.
int know_copy(pass_t& p);
// The complete copy given a temporary name in p.dirfd (p.tmpname), flushed and closed.
int name_copy(pass_t& p);
// The pass in place in two halves (fcrypt.cpp): the checks and the complete copy, unnamed
// where the file system allows, not flushed yet; then, once it is on disk, the look, the naming
// and the step that changes the path, all but the directory's flush (*replaced: the old file's
// descriptor, for flush_directory).
int write_copy(pass_t& p, int dirfd, const char* name, char* key, const fcrypt_progress& progress,
               const fcrypt_stop& stopped);
int name_and_swap(pass_t& p, const fcrypt_stop& stopped, int* replaced);
// Asked for in *replaced: the old file's descriptor is the caller's to close, not held.
constexpr int KEEP_REPLACED = -2;
int flush_directory(const pass_t& p, int replaced);
// FC_WRITERS when another program's open for writing stopped the pass, FC_INTERRUPTED else.
int stop_code(const pass_t& p);
extern thread_local int last_syserr;   // each thread its own: a group names its files from several

// A copy given up leaves the directory (FC_LEFTOVER where it cannot); code otherwise.
int discard_copy(pass_t& p, int code);
// Overwrites what the key schedule left on the stack below the caller, once a pass is over.
void scrub_stack();

// How the copy is written. Into room taken in advance, the copy goes through the page cache
// in BLOCKs, with write-out hints, as long as it is no more than half what the kernel lets wait
// written in the cache (fio::dirty_limit; the kernel's own write-out starts at about half of it);
// a larger one, and never one below DIRECT_MIN, has its whole DIRECT_BLOCKs written past the
// cache by DIRECT_DEPTH threads, and its last piece through it. The same threads read ahead,
// past the cache too, the blocks it does not hold (through it, a cold 4 GiB read cost 1.3 s of
// processor time, past it 0.45 s, for the same 2.6 s on the disk); the pass's own thread copies
// those it holds. Measured on a 15-processor virtual machine with 23 GiB and ext4 on a virtual disk (dirty limit about 4.6 GB; 3 interleaved
// rounds at load 28 to 45, `sealix --crypt`, 8-byte key, seconds, cold: the cache dropped first):
//                    64 MiB        256 MiB       1 GiB         4 GiB         8 GiB
//   cached, cold     0.08-0.09     0.25-0.28     0.63-0.72     3.3-7.0       17.7
//   direct, cold     0.09-0.11     0.24-0.26     0.68-0.70     2.3-2.8       4.9
//   cached, warm     0.06-0.07     0.18-0.21     0.37-0.55     1.15-1.7
//   direct, warm     0.06-0.07     0.20-0.21     0.41-0.48     1.18-2.2
// The cache wins or ties up to 1 GiB; at 4 GiB, just under the dirty limit, the direct path
// wins cold and ties warm: the switch stands between them, well away from the limit itself.
// Earlier, at load 10 to 40: direct blocks of 512 KiB 1.80 s at 4 GiB, 1 MiB 1.74, 2 MiB 2.15
// (4 at once); 1 MiB blocks 2 at once 2.01, 8 at once 1.59 (peak RSS 16.9 MiB, too much).
// With the reads in the threads (4 GiB, 3 rounds at load 40 to 55): 5 threads 1.21-1.52 s warm
// and 2.47-2.83 cold (peak RSS 14.6-14.9 MiB), 6 threads 1.30-1.49 and 2.14-2.47 (15.8 MiB,
// too near the goal of 16), the four before 1.24-1.49 and 2.42-2.61.
constexpr size_t BLOCK = size_t{64} << 10;
constexpr size_t DIRECT_BLOCK = size_t{1} << 20;
constexpr int DIRECT_DEPTH = 5;                    // threads reading and writing blocks
constexpr int DIRECT_BLOCKS = DIRECT_DEPTH + 1;    // the blocks they share
constexpr uint64_t DIRECT_MIN = uint64_t{64} << 20;
// Direct reads and writes need their buffers, offsets and lengths aligned; a page is enough
// for every file system that takes them.
constexpr size_t ALIGN = 4096;

// The file's bytes pass through here: wiped when the pass is over, whatever its end.
struct buffer_t {
    uint8_t* data = nullptr;
    size_t size = 0;
    explicit buffer_t(size_t n);
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;
    ~buffer_t();
};
// The n bytes written at `at`, short writes taken up again; false with errno set.
bool pwrite_all(int fd, const uint8_t* buf, size_t n, uint64_t at);
// A write of the copy failed (errno), `written` bytes of it in place: the code, a full volume
// told as one whatever the error.
int write_failed(const pass_t& p, uint64_t written);
// The copy's whole blocks past the page cache (fcrypt_direct.cpp); false, nothing read yet,
// where the file system refuses that. *code: the pass's code; *done: the bytes ciphered.
bool copy_direct(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped,
                 uint64_t* done, int* code);

// The copy's whole room taken before its first byte: a file system too full is refused here,
// before anything is written. One that cannot take it in advance goes on without.
int reserve_room(pass_t& p);
// The source read, ciphered and written to the copy, block after block, to its end.
int copy_ciphered(pass_t& p, ks_stream_t& ks, const fcrypt_progress& progress, const fcrypt_stop& stopped);

// Keeps the replaced file's descriptor for fcrypt_release; one kept before is closed.
void hold_replaced(int fd);
// Whether the file open on fd lies on a volume that may go away right after a run: FUSE, a
// loop device, a disk that sysfs calls removable or finds on a USB or memory-card bus.
bool on_passing_volume(int fd);

}  // namespace fcrypt_detail
