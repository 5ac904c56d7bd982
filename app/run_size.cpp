// Each tree walked once before the run, by the run's own walk, so that the count is what the
// run will meet; the directories it marks as walked are forgotten again after.
#include "app/run_size.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "app/seen.h"
#include "app/walk.h"

namespace {

void add(run_size* n, const struct stat& st) {
    ++n->files;
    n->bytes += uint64_t(st.st_size);
}

}  // namespace

run_size count_run(const std::vector<std::string>& names, bool recursive, bool all, bool no_follow, bool (*stop)()) {
    run_size n;
    walk_visit v;
    v.file = [&n](const std::string&, int, const std::string&, const struct stat& st) { add(&n, st); };
    v.skipped = [](const std::string&, const char*) {};
    v.unreadable = [](const std::string&, int) {};
    v.stop = stop;
    for (const std::string& path : names) {
        struct stat st {}, link {};
        if (stat(path.c_str(), &st) != 0) continue;
        const bool named_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        if (recursive && S_ISDIR(st.st_mode) && !(no_follow && named_link)) walk_tree(path, all, v);
        else if (S_ISREG(st.st_mode)) add(&n, st);
    }
    seen_reset();   // the run itself enters every directory again
    return n;
}
