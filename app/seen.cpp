// The files and directories of one batch run, kept as (device, inode) pairs.
#include "app/seen.h"

#include <set>
#include <utility>

namespace {

using file_id = std::pair<dev_t, ino_t>;

struct seen_t {
    std::set<file_id> files, dirs;
};
seen_t seen;

file_id id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

}  // namespace

void seen_reset() { seen = seen_t{}; }

bool seen_file(const struct stat& st) { return seen.files.count(id_of(st)) != 0; }

void seen_add_file(const struct stat& st) { seen.files.insert(id_of(st)); }

bool seen_enter_dir(const struct stat& st) { return seen.dirs.insert(id_of(st)).second; }
