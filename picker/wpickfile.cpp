// The file list: a directory's matching entries sorted and shown as a pick list, walked into
// subdirectories, and the chosen file's full path returned with the start directory put back.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "picker/pick_internal.h"
#include "picker/picker.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

// The glyph in the last visible cell of a name too wide for its window: ».
constexpr char CUT_MARK = static_cast<char>(0xAF);
// Directories sort as if marked with a backslash, so A.TXT and AB come before A/ and A_ after.
constexpr char SORT_MARK = '\\';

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
};

walk_t storage;
// The walk whose list is open, for the title callback that takes no arguments; null
// outside a call.
walk_t* live = nullptr;

bool at_root(const walk_t& w) { return w.curdir == "/"; }

struct entry_t {
    size_t off;   // into names: the name, then SORT_MARK for a directory
    size_t len;   // of the name alone
    bool dir;
};

// One directory's listing; kept across passes so that its storage is reused.
struct listing_t {
    std::string names;
    std::vector<entry_t> ents;
    std::string cells;                 // what each entry shows, each ended by a zero
    std::vector<const char*> table;    // into cells, sorted, ended by a null pointer
};

// One part of a name (before or after its last dot) against the same part of the pattern:
// "*" takes any run, "?" one character or nothing once the part has ended; letters match
// either case.
bool match_part(std::string_view s, std::string_view p) {
    size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && (p[pi] == '?' || picker::upcase(p[pi]) == picker::upcase(s[si]))) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
    return pi == p.size();
}

// Splits at the last dot; "." and ".." are all name.
std::pair<std::string_view, std::string_view> split_ext(std::string_view s, bool is_dots) {
    const size_t dot = is_dots ? std::string_view::npos : s.rfind('.');
    if (dot == std::string_view::npos) return {s, {}};
    return {s.substr(0, dot), s.substr(dot + 1)};
}

// The wildcard rules of the old directory search: name and extension matched apart, so "*.*"
// takes every name and "*" only names without an extension.
bool dos_match(std::string_view name, std::string_view pat) {
    const bool dots = name == "." || name == "..";
    const auto [nb, ne] = split_ext(name, dots);
    const auto [pb, pe] = split_ext(pat, false);
    return match_part(nb, pb) && match_part(ne, pe);
}

// Hidden names (a leading dot) are left out, and so are "." and ".." at the root, which has
// no parent to go up to.
bool listed_name(std::string_view name, bool at_root) {
    if (name[0] != '.') return true;
    if (name != "." && name != "..") return false;
    return !at_root;
}

// Reads the current directory's matching files and directories into l; false when the
// directory cannot be read.
bool read_listing(walk_t& w, listing_t& l) {
    l.names.clear();
    l.ents.clear();
    if (!kit::getcwd_(&w.curdir)) return false;
    const bool root = at_root(w);
    return kit::read_cwd([&](const kit::dir_entry& e) {
        const std::string_view name(e.name, e.len);
        if (!listed_name(name, root) || !dos_match(name, w.pattern)) return;
        const kit::kind_t kind = kit::entry_kind(e);
        if (kind == kit::KIND_OTHER) return;
        const bool dir = kind == kit::KIND_DIR;
        l.ents.push_back({l.names.size(), e.len, dir});
        l.names.append(name);
        if (dir) l.names += SORT_MARK;
    });
}

std::string_view name_of(const listing_t& l, const entry_t& e) {
    return std::string_view(l.names).substr(e.off, e.len);
}

// The sort order: the stored bytes, unsigned, a directory's mark included.
int namecmp(std::string_view all, const entry_t& a, const entry_t& b) {
    const int c = all.substr(a.off, a.len + a.dir).compare(all.substr(b.off, b.len + b.dir));
    // A file whose name ends in a backslash ties with the directory of the name before it.
    return c != 0 ? c : int(a.dir) - int(b.dir);
}

void sort_listing(listing_t& l) {
    const std::string_view all(l.names);
    std::sort(l.ents.begin(), l.ents.end(),
              [all](const entry_t& a, const entry_t& b) { return namecmp(all, a, b) < 0; });
}

// The list window's inner width: what a shown name may take before it is cut.
int inner_width(int scol, int ecol, int btype) {
    const int b = btype == 5 ? 0 : 1;
    return ecol == -1 ? kit::SCREEN_COLS - scol - 2 * b : ecol - scol + 1 - 2 * b;
}

// Each entry as glyphs, a directory with its "/", cut to `room` cells with the mark in the
// last one when wider; then the table pointing at them.
void build_table(listing_t& l, int room) {
    l.cells.clear();
    l.table.clear();
    std::vector<size_t> starts;
    starts.reserve(l.ents.size());
    for (const entry_t& e : l.ents) {
        starts.push_back(l.cells.size());
        std::string shown = kit::name_to_cells(name_of(l, e));
        if (e.dir) shown += '/';
        if (room > 0 && shown.size() > static_cast<size_t>(room)) {
            shown.resize(room - 1);
            shown += CUT_MARK;
        }
        l.cells += shown;
        l.cells += '\0';
    }
    for (size_t s : starts) l.table.push_back(l.cells.data() + s);
    l.table.push_back(nullptr);
}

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

// Enters nextdir (when set) and lists it. A directory walked into that cannot be entered or
// read rings the bell and lists again the one it was chosen from (held in fromfd).
bool enter_and_list(walk_t& w, listing_t& l) {
    if (w.nextdir.empty()) return read_listing(w, l);
    if (kit::chdir_(w.nextdir) && read_listing(w, l)) return true;
    if (w.fromfd < 0) return false;
    kit::bell();
    return kit::fchdir_(w.fromfd) && read_listing(w, l);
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
    const int room = inner_width(w.box.scol, w.box.ecol, w.box.btype);
    for (bool first = true;; first = false) {
        if (!enter_and_list(w, l)) return fail(kit::W_BADDIR);
        if (l.ents.empty()) return fail(kit::W_NOMATCH);
        kit::close_fd(w.fromfd);
        w.fromfd = kit::open_cwd();

        sort_listing(l);
        build_table(l, room);
        const int start = first ? start_index(l, w.firstname) : 0;
        const int i = picker::picklist(w.box, l.table.data(), showtitle, start);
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
    w.startfd = kit::open_cwd();
    if (w.startfd < 0) return fail(kit::W_BADDIR);
    if (!kit::getcwd_(&w.startdir)) w.startdir.clear();
    struct ender {
        walk_t& w;
        ~ender() {
            kit::close_fd(w.fromfd);
            w.fromfd = -1;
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
        if (!w.firstdir.empty() && !kit::chdir_(w.firstdir)) return fail(kit::W_BADDIR);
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

void wpickfile_start(const char* dir, const char* name) {
    storage.firstdir = dir ? dir : "";
    storage.firstname = name ? name : "";
}
