// The file list: a directory's matching entries sorted and shown as a pick list, walked into
// subdirectories, and the chosen file's full path returned with the start directory put back.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "picker/listing.h"
#include "picker/pick_internal.h"
#include "picker/picker.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

using picker::listing_t;
using picker::entry_t;
using picker::name_of;
using kit::_pick_t;

// One call's walk through the directories. The record outlives the call: the path handed
// back lives in `picked` until the next call overwrites it.
struct walk_t {
    picker::box_t box;          // the list window, the same in every pass
    int showpath = 0;           // the caller's title switch
    void (*onopen)() = nullptr; // and its open function, both read by showtitle
    std::string curdir;         // the directory being listed
    std::string startdir;       // the directory current at entry
    std::string nextdir;        // the directory to enter before the next listing
    std::string pattern;        // the pattern part of the file specification
    std::string title;          // the title as shown
    std::string picked;         // the path handed back
    std::string firstdir;       // listed first instead of the current one (wpickfile_start)
    std::string firstname;      // the entry the bar starts on in the first listing
    int startfd = -1;           // the directory current at entry, held open to go back to
    int fromfd = -1;            // the directory of the previous pass, to fall back to
    picker::listing_t* listing = nullptr;   // the directory shown, during the passes
    std::string reason;         // why the first directory could not be listed, for the caller
};

walk_t storage;
// The walk whose list is open, for the title callback that takes no arguments; null
// outside a call.
walk_t* live = nullptr;

bool at_root(const walk_t& w) { return w.curdir == "/"; }

// The list window's inner width: what a shown name may take before it is cut.
int inner_width(int scol, int ecol, int btype) {
    const int b = btype == 5 ? 0 : 1;
    return ecol == -1 ? kit::SCREEN_COLS - scol - 2 * b : ecol - scol + 1 - 2 * b;
}

// Reads the current directory into l, with its path in w.curdir.
bool list_cwd(walk_t& w, listing_t& l) {
    if (!kit::getcwd_(&w.curdir)) return false;
    return picker::read_listing(l, w.pattern, at_root(w));
}

// The file list's entries for the pick list, made into cells as they are drawn.
const char* live_cells(int i) { return picker::shown_cells(*live->listing, i); }
int live_initial(int i) { return live->listing->ents[static_cast<size_t>(i)].initial; }

// What the title line shows: " <directory>/<pattern> ", its end kept when too wide.
void build_title(walk_t& w, int room) {
    std::string where = kit::name_to_cells(w.curdir);
    if (!at_root(w)) where += '/';
    where += kit::name_to_cells(w.pattern);
    w.title = " " + where + " ";
    const std::string_view dots = " ...";
    if (room > static_cast<int>(dots.size()) + 1 && w.title.size() > static_cast<size_t>(room))
        w.title = std::string(dots) + where.substr(where.size() - (room - dots.size() - 1)) + " ";
}

// Handed to the pick list, which calls it once its window is open; it has no arguments, so
// it finds its walk through `live`.
void showtitle() {
    walk_t& w = *live;
    if (w.showpath) {
        if (kit::wview_t v; kit::wactive_view(&v)) {
            build_title(w, v.ecol - v.scol - 1);
            kit::wtitle(w.title.c_str(), 2, v.battr);
        }
    }
    if (w.onopen) w.onopen();
}

void restoredir(walk_t& w) {
    if (!kit::fchdir_(w.startfd)) kit::chdir_(w.startdir);
    kit::close_fd(w.startfd);
    w.startfd = -1;
}

// Splits the file specification at its last "/" into nextdir and pattern.
void split_spec(walk_t& w, std::string_view spec) {
    const size_t slash = spec.rfind('/');
    if (slash == std::string_view::npos) {
        w.nextdir.clear();
        w.pattern = spec;
    } else {
        w.nextdir = slash == 0 ? std::string("/") : std::string(spec.substr(0, slash));
        w.pattern = spec.substr(slash + 1);
    }
}

char* fail(uint16_t error) {
    kit::_winfo.error = error;
    return nullptr;
}

// A directory that cannot be entered or listed, with the system's reason; a removed one
// leaves no error number behind.
char* bad_dir(walk_t& w) {
    w.reason = "Cannot read the directory: ";
    w.reason += std::strerror(errno != 0 ? errno : ENOENT);
    return fail(kit::W_BADDIR);
}

// Enters nextdir (when set) and lists it. A directory walked into that cannot be entered or
// read rings the bell and lists again the one it was chosen from (held in fromfd).
bool enter_and_list(walk_t& w, listing_t& l) {
    errno = 0;
    if (w.nextdir.empty()) return list_cwd(w, l);
    if (kit::chdir_(w.nextdir) && list_cwd(w, l)) return true;
    if (w.fromfd < 0) return false;
    kit::bell();
    return kit::fchdir_(w.fromfd) && list_cwd(w, l);
}

// Where the bar starts: on the entry named `name` when there is one, else on the first.
int start_index(const listing_t& l, std::string_view name) {
    if (name.empty()) return 0;
    for (size_t i = 0; i < l.ents.size(); ++i)
        if (name_of(l, l.ents[i]) == name) return static_cast<int>(i);
    return 0;
}

// The passes, one per directory shown.
char* passes(walk_t& w) {
    listing_t l;
    w.listing = &l;
    const int room = inner_width(w.box.scol, w.box.ecol, w.box.btype);
    for (bool first = true;; first = false) {
        if (!enter_and_list(w, l)) return bad_dir(w);
        if (l.ents.empty()) return fail(kit::W_NOMATCH);
        kit::close_fd(w.fromfd);
        w.fromfd = kit::open_cwd();

        picker::sort_listing(l);
        picker::fit_listing(l, room);
        const int start = first ? start_index(l, w.firstname) : 0;
        const picker::source_t src{static_cast<int>(l.ents.size()), l.cut, live_cells,
                                   live_initial};
        _pick_t p;
        if (!picker::openlist(p, w.box, src, showtitle, start)) return nullptr;
        const int i = picker::runlist(p);
        if (i < 0) return nullptr;

        const entry_t& e = l.ents[i];
        if (e.dir) {
            w.nextdir = name_of(l, e);
            continue;
        }
        w.picked = w.curdir;
        if (!at_root(w)) w.picked += '/';
        w.picked += name_of(l, e);
        kit::_winfo.error = kit::W_NOERROR;
        return w.picked.data();
    }
}

// Sets up the walk and runs it; the start directory is current again however it ends, also
// by an exception.
char* walk(walk_t& w, const char* filespec) {
    w.reason.clear();
    errno = 0;
    w.startfd = kit::open_cwd();
    if (w.startfd < 0) return bad_dir(w);
    if (!kit::getcwd_(&w.startdir)) w.startdir.clear();
    struct ender {
        walk_t& w;
        ~ender() {
            kit::close_fd(w.fromfd);
            w.fromfd = -1;
            w.listing = nullptr;
            restoredir(w);
            // A start set by wpickfile_start is for one call only.
            w.firstdir.clear();
            w.firstname.clear();
            live = nullptr;
        }
    } end{w};
    live = &w;
    try {
        split_spec(w, filespec);
        errno = 0;
        if (!w.firstdir.empty() && !kit::chdir_(w.firstdir)) return bad_dir(w);
        return passes(w);
    } catch (const std::bad_alloc&) {
        return fail(kit::W_ALLOCERR);
    }
}

}  // namespace

char* wpickfile(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
                int sattr, int showpath, const char* filespec, void (*onopen)()) {
    walk_t& w = storage;
    w.box = {srow, scol, erow, ecol, btype, battr, wattr, sattr};
    w.showpath = showpath;
    w.onopen = onopen;
    return walk(w, filespec);
}

const char* wpickfile_reason() { return storage.reason.c_str(); }

void wpickfile_start(const char* dir, const char* name) {
    storage.firstdir = dir ? dir : "";
    storage.firstname = name ? name : "";
}
