// The file list on real temporary directory trees: what is listed and in which order, the
// wildcard rules, walking down and up, links, odd names, the title, and the start directory
// put back on every way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "picker/picker.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "tests/support/memory_backend.h"

namespace mem = kit::mem;

namespace {

using names_t = std::vector<std::string>;

// Runs wpickfile on a real directory tree with every key scripted before the call. SetUp builds an
// empty tree and makes it current; a test adds entries, then pick plays keys to a result or shown
// reads the first page. The callback opened runs in each window, counting passes, saving the title
// row and giving on_open a chance to change the tree between listing and keys. choose and then
// name entries by their index, so they depend on the sort order. After each pick or shown the
// start directory must be current again.
std::function<void()> on_open;   // run by the picker each time its window is open
int passes = 0;
names_t titles;                  // the title row at each pass

void opened() {
    // Counted before the hook runs, so a hook sees passes == 1 in the first window and 2 after one
    // step into a directory.
    ++passes;
    titles.push_back(mem::row_text(3));
    if (on_open) on_open();
}

// The callback for nftw. FTW_DEPTH brings a directory's contents before the directory, so remove
// finds it empty, and FTW_PHYS keeps links from being followed. A non-zero result stops the walk.
int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    ::chmod(path, 0755);
    return ::remove(path);
}

// Device and inode name a directory whatever its path is, so the comparison still holds after the
// tree has been renamed.
struct dir_id {
    dev_t dev;
    ino_t ino;
    bool operator==(const dir_id&) const = default;
};

dir_id here() {
    struct stat st;
    EXPECT_EQ(::stat(".", &st), 0);
    return {st.st_dev, st.st_ino};
}

class PickFile : public ::testing::Test {
 protected:
    std::string root;   // the temporary tree; the current directory during each test
    dir_id start{};
    // A descriptor and not a path, so TearDown can return with fchdir whatever a test did to the
    // names.
    int oldcwd = -1;

    void SetUp() override {
        mem::reset({.mouse = false});
        on_open = nullptr;
        passes = 0;
        titles.clear();
        // mkdtemp writes the chosen letters over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/pickfile.XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        char real[PATH_MAX];
        // The picker's results are compared with strings that begin with root, so any link in the
        // temporary path has to be resolved first.
        ASSERT_TRUE(::realpath(tmpl, real));
        root = real;
        ::chmod(root.c_str(), 0755);
        // Opened before the chdir below; afterwards "." would be the tree itself.
        oldcwd = ::open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::chdir(root.c_str()), 0);
        start = here();
    }

    void TearDown() override {
        // Leaves the tree before it is removed, so the next test does not start in a deleted
        // directory.
        EXPECT_TRUE(::fchdir(oldcwd) == 0);
        ::close(oldcwd);
        ::nftw(root.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    }

    // An ASSERT in a helper ends only the helper. The test goes on, though it is marked as failed.
    static void file(const std::string& path) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
    // Makes one level at a time, so a parent has to be made before its children.
    static void dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
    static void link(const std::string& to, const std::string& path) {
        ASSERT_EQ(::symlink(to.c_str(), path.c_str()), 0) << path;
    }

    // One call as the file-choice stage makes it, the keys given first.
    const char* pick(const std::vector<uint16_t>& keys, const char* spec = "*.*") {
        // Keys for all windows of a walk are queued at once, since the call returns only when the
        // walk is over.
        for (uint16_t k : keys) mem::key(k);
        const char* r = wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, spec, opened);
        EXPECT_EQ(here(), start) << "the start directory is current again";
        return r;
    }

    // The entries on the first page, in reading order: the call is left waiting for a key
    // that never comes, with its window still on the screen.
    names_t shown(const char* spec = "*.*", int ecol = 79) {
        // With the script used up, waiting for a key throws script_end. The check of here() below
        // therefore also covers leaving by an exception.
        EXPECT_THROW(wpickfile(3, 0, 21, ecol, 1, 7, 3, 112, 1, spec, opened), mem::script_end);
        EXPECT_EQ(here(), start);
        names_t v;
        // The window spans rows 3 to 21, so the entries are in rows 4 to 20, between the border
        // columns 0 and ecol.
        for (int row = 4; row <= 20; ++row) {
            const std::string text = mem::row_text(row, 1, ecol - 1);
            size_t i = 0;
            while ((i = text.find_first_not_of(' ', i)) != std::string::npos) {
                // Blanks separate the entries, so a listed name with a space in it would come back
                // as two. In the last entry of a row end may be npos, which substr and the next
                // search both accept.
                const size_t end = text.find(' ', i);
                v.push_back(text.substr(i, end - i));
                i = end;
            }
        }
        // Clears the window left open by the exception, so that shown can be called again in the
        // same test.
        mem::reset({.mouse = false});
        return v;
    }
};

// k steps right from the first entry, then Enter.
std::vector<uint16_t> choose(int k) {
    // Index 0 is "../" and 1 is "./" when the pattern lists them, so choose(2) takes the first
    // entry after them and choose(0) goes up.
    std::vector<uint16_t> keys(k, kit::KEY_RIGHT);
    keys.push_back(kit::KEY_ENTER);
    return keys;
}

// Joins the keys of successive windows: then(choose(2), choose(3)) enters entry 2 and takes entry
// 3 of the next listing.
std::vector<uint16_t> then(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ------------------------------------------------------------------ what is listed

TEST_F(PickFile, SortedByBytesWithDirectoriesMarkedAsBackslash) {
    for (const char* f : {"A.TXT", "AB", "A_", "Z", "b", "\xC3\x89T"}) file(f);   // ÉT last
    dir("A");
    // A directory sorts as if its name ended in a backslash, 5Ch. "A" therefore comes after "AB",
    // whose B is 42h, and before "A_", whose underscore is 5Fh, though it is shown with a slash.
    EXPECT_EQ(shown(), (names_t{"../", "./", "A.TXT", "AB", "A/", "A_", "Z", "b", "\x90T"}));
}

TEST_F(PickFile, HiddenAndOtherEntriesLeftOut) {
    file("A.TXT");
    file(".hidden");
    dir(".hdir");
    dir("sub");
    // A pipe and a socket are neither files nor directories, so both must be left out.
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/sock", root.c_str());
    // Binding is what creates the socket's entry in the directory; it stays after the descriptor
    // is closed.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
    // A link is listed by its target: this one has none and is dropped, "lfile" counts as a file,
    // and "ldir" gets the directory's slash.
    link("nowhere", "dangling");
    link("A.TXT", "lfile");
    link("sub", "ldir");
    EXPECT_EQ(shown(), (names_t{"../", "./", "A.TXT", "ldir/", "lfile", "sub/"}));
}

struct pattern_case {
    const char* pattern;
    names_t want;
};

TEST_F(PickFile, WildcardsFollowTheOldDirectorySearch) {
    for (const char* f : {"a.txt", "B.TXT", "c.txt.gz", "noext", "x.t"}) file(f);
    dir("sub.d");
    // Case is ignored, and the part after the last dot is matched on its own. "*" names no
    // extension, so it takes "noext" but not "a.txt", and "*.txt" does not take "c.txt.gz".
    const std::vector<pattern_case> cases = {
        {"*.*", {"../", "./", "B.TXT", "a.txt", "c.txt.gz", "noext", "sub.d/", "x.t"}},
        {"*.txt", {"B.TXT", "a.txt"}},
        {"*", {"../", "./", "noext"}},
        {"?.T", {"x.t"}},
        {"SUB.?", {"sub.d/"}},
        {"c*.gz", {"c.txt.gz"}},
        {"noext?", {"noext"}},
        {"*.?", {"../", "./", "noext", "sub.d/", "x.t"}},   // "?" also takes no character
    };
    for (const pattern_case& pc : cases) EXPECT_EQ(shown(pc.pattern), pc.want) << pc.pattern;
}

TEST_F(PickFile, RootListedWithoutDotEntriesAndTitled) {
    const names_t v = shown("/*.*");
    // What the root holds differs between machines, so only the absence of the dot entries can be
    // checked.
    for (const std::string& s : v) {
        EXPECT_NE(s, "./");
        EXPECT_NE(s, "../");
    }
    ASSERT_EQ(titles.size(), 1u);
    // " /*.* " is six cells, centred on the 78 of the top border: 1 + 39 - 3.
    EXPECT_EQ(titles[0].substr(37, 6), " /*.* ");
}

TEST_F(PickFile, TitleNamesDirectoryAndPattern) {
    file("x.t");
    shown("*.t");
    const std::string want = " " + root + "/*.t ";
    ASSERT_EQ(titles.size(), 1u);
    // Centred on the 78 cells inside the corners. With a root of 20 characters the title is 26
    // long and starts at column 1 + 39 - 13 = 27.
    EXPECT_EQ(titles[0].substr(1 + 39 - want.size() / 2, want.size()), want);
}

TEST_F(PickFile, LongTitleShowsItsEnd) {
    // Two names of 50 letters make the path longer than the border whatever root is.
    const std::string deep = std::string(50, 'd') + "/" + std::string(50, 'e');
    dir(std::string(50, 'd'));
    dir(deep);
    file(deep + "/f");
    shown((deep + "/*.*").c_str());
    const std::string where = root + "/" + deep + "/*.*";
    // A blank, three dots, the last 73 characters and a blank fill the 78 cells exactly.
    const std::string want = " ..." + where.substr(where.size() - 73) + " ";
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].substr(1, 78), want);
}

TEST_F(PickFile, NoTitleWhenNotAsked) {
    file("x");
    mem::key(kit::KEY_ESC);
    wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 0, "*.*", opened);
    ASSERT_EQ(titles.size(), 1u);
    // CDh is the double horizontal line, so the border runs unbroken where a title would stand.
    EXPECT_EQ(titles[0].substr(1, 78), std::string(78, '\xCD'));
}

// ------------------------------------------------------------------ choosing and walking

TEST_F(PickFile, FileChosenTwoLevelsDown) {
    dir("d1");
    dir("d1/d2");
    file("d1/d2/f.txt");
    // In each of the three listings the wanted entry follows the two dot entries, hence choose(2)
    // three times.
    const char* r = pick(then(choose(2), then(choose(2), choose(2))));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r), root + "/d1/d2/f.txt");
    EXPECT_EQ(kit::_winfo.error, kit::W_NOERROR);
    EXPECT_EQ(kit::_winfo.total, 0);
    // Each listing opens a window of its own, and the total of 0 above shows that all of them were
    // closed.
    EXPECT_EQ(passes, 3);
}

TEST_F(PickFile, EscapeTwoLevelsDown) {
    dir("d1");
    dir("d1/d2");
    // Escape in the third window ends the whole call; it does not go back up one level.
    EXPECT_EQ(pick(then(choose(2), then(choose(2), {kit::KEY_ESC}))), nullptr);
    EXPECT_EQ(kit::_winfo.error, kit::W_ESCPRESS);
    EXPECT_EQ(kit::_winfo.total, 0);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_NE(titles[2].find(root + "/d1/d2/*.*"), std::string::npos);
}

TEST_F(PickFile, UpThroughDotDotAndAgainThroughDot) {
    dir("d1");
    file("top.txt");
    // Into d1, up through "..", "." lists the root again, then top.txt.
    const char* r = pick(then(choose(2), then(choose(0), then(choose(1), choose(3)))));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r), root + "/top.txt");
    ASSERT_EQ(titles.size(), 4u);
    EXPECT_NE(titles[1].find(root + "/d1/*.*"), std::string::npos);
    // Going up gives the same title as the first window, so the path is a real one and not
    // root/d1/.. with a tail.
    EXPECT_EQ(titles[2], titles[0]);
    EXPECT_EQ(titles[3], titles[0]);
}

TEST_F(PickFile, LinksAreWhatTheyPointTo) {
    dir("sub");
    file("sub/inner.txt");
    file("A.TXT");
    link("A.TXT", "lfile");
    link("sub", "ldir");
    // "../", "./", "A.TXT", "ldir/", "lfile", "sub/"
    const char* r = pick(then(choose(3), choose(2)));
    ASSERT_TRUE(r);
    // Entered through "ldir", but the path names "sub": a directory link is resolved when it is
    // entered.
    EXPECT_EQ(std::string(r), root + "/sub/inner.txt");
    r = pick(choose(4));
    ASSERT_TRUE(r);
    // A link to a file keeps its own name in the result.
    EXPECT_EQ(std::string(r), root + "/lfile");
}

TEST_F(PickFile, DirectoryRemovedAfterListingRingsAndListsAgain) {
    dir("gone");
    file("keep.txt");
    // Runs once the list is on the screen and before Enter is read, so the list still offers a
    // directory that is gone. Only the first pass may remove it; a second rmdir would fail.
    on_open = [] {
        if (passes == 1) {
            ASSERT_EQ(::rmdir("gone"), 0);
        }
    };
    // "../", "./", "gone/", "keep.txt"; after the bell "../", "./", "keep.txt".
    const char* r = pick(then(choose(2), choose(2)));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r), root + "/keep.txt");
    EXPECT_EQ(mem::bells(), 1);
    EXPECT_EQ(passes, 2);
}

// Entering needs search permission and listing read permission; root has both everywhere,
// so the walk runs in a child that has given up root.
TEST_F(PickFile, DirectoryThatCannotBeEnteredOrReadRingsAndListsAgain) {
    dir("locked");
    dir("noexec");
    file("z.txt");
    ASSERT_EQ(::chmod("locked", 0311), 0);   // can be entered, not read
    // The root lists "../", "./", "locked/", "noexec/", "z.txt". Entries 2 and 3 each ring and
    // bring the same list back, and entry 4 is the file.
    ASSERT_EQ(::chmod("noexec", 0600), 0);   // cannot be entered
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // Status 3 keeps a failure to do so apart from a failed check, which gives 1. The tree's
        // mode of 0755 lets the unprivileged child in.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        mem::reset({.mouse = false});
        for (uint16_t k : then(choose(2), then(choose(3), choose(4)))) mem::key(k);
        const char* r = wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, "*.*", nullptr);
        // A failed EXPECT in the child would be recorded only in the child's copy of the test, so
        // the outcome travels in the exit status. Leaving by _exit also keeps the child from
        // running TearDown on the shared tree.
        const bool ok = r && std::string(r) == root + "/z.txt" && mem::bells() == 2 &&
                        here() == start;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PickFile, StartDirectoryRenamedMeanwhileIsStillPutBack) {
    dir("d1");
    const std::string moved = root + "-moved";
    // The second window is the one for d1, so the start directory loses its path while the walk is
    // below it. Going back by the old path would fail.
    on_open = [&] {
        if (passes == 2) {
            ASSERT_EQ(::rename(root.c_str(), moved.c_str()), 0);
        }
    };
    EXPECT_EQ(pick(then(choose(2), {kit::KEY_ESC})), nullptr);
    EXPECT_EQ(kit::_winfo.error, kit::W_ESCPRESS);
    // TearDown removes the tree under root, which now has to be the new name.
    root = moved;
}

TEST_F(PickFile, NamesComeBackByteForByte) {
    const std::string utf8 = "h\xC3\xA9llo_w\xC3\xB6rld_\xE2\x9C\x93.txt";   // héllo_wörld_✓
    // FFh and FEh cannot occur in UTF-8, so this name has no text form and only the exact bytes
    // can open the file.
    const std::string bad = "bad\xFF\xFE.bin";
    const std::string esc = "esc\x1B[31mred";
    // 200 bytes in all, far more than a column shows.
    const std::string longname = std::string(196, 'L') + ".dat";
    for (const std::string& f : {utf8, bad, esc, longname}) file(f);

    const names_t v = shown();
    ASSERT_EQ(v.size(), 6u);
    // Wider than 13 cells, and not among the 90% that the width shows whole: cut to 38.
    EXPECT_EQ(v[2], std::string(37, 'L') + "\xAF");
    // Each byte that does not decode shows as one question mark.
    EXPECT_EQ(v[3], "bad??.bin");
    EXPECT_EQ(v[4], "esc\x1B[31mred") << "ESC is shown as its glyph, the left arrow";
    // The accented letters have cp437 codes, 82h and 94h; the check mark has none and becomes a
    // question mark.
    EXPECT_EQ(v[5], "h\x82llo_w\x94rld_?.txt");
    for (const std::string& s : v)
        for (unsigned char c : s) {
            const char32_t shown_as = kit::cp437_to_unicode(c);
            EXPECT_TRUE(shown_as >= 0x20 && !(shown_as >= 0x7F && shown_as <= 0x9F))
                << "a control would reach the terminal";
        }

    // Byte order of the first letters: L, b, e, h. The choice starts at index 2, after the dot
    // entries.
    const std::vector<std::string> order = {longname, bad, esc, utf8};
    for (size_t i = 0; i < order.size(); ++i) {
        const char* r = pick(choose(static_cast<int>(i) + 2));
        ASSERT_TRUE(r);
        EXPECT_EQ(std::string(r), root + "/" + order[i]);
    }
}

TEST_F(PickFile, NarrowWindowCutsNamesButNeverRefusesThem) {
    const std::string name = "a_name_of_thirty_characters.tx";
    file(name);
    // Columns 1 to 10 are inside this window: nine characters of the name and the mark.
    EXPECT_EQ(shown("*.tx", 11), (names_t{"a_name_of\xAF"}));
    // The pattern leaves the dot entries out, so the file is entry 0. The full name must come back
    // although the screen shows only part of it.
    for (uint16_t k : choose(0)) mem::key(k);
    const char* r = wpickfile(3, 0, 21, 11, 1, 7, 3, 112, 1, "*.tx", nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r), root + "/" + name);
}

TEST_F(PickFile, OneLongNameAmongShortOnesIsCutNotMadeTheColumnWidth) {
    // 253 short names, the long one and the two dot entries make 256.
    for (int i = 0; i < 253; ++i) file("n" + std::to_string(1000 + i) + ".txt");   // 9 cells
    const std::string longname = "zz_a_name_of_forty_four_characters_in_all.tx";
    ASSERT_EQ(longname.size(), 44u);
    file(longname);
    // 255 of the 256 entries fit in 13 cells: columns of 13, five of them, 85 a page.
    EXPECT_EQ(shown().size(), 85u);
    // 256 entries in rows of five are 51 full rows and one entry more, so End stops on the long
    // name at the left of the last row.
    mem::key(kit::KEY_END);
    EXPECT_THROW(wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, "*.*", opened), mem::script_end);
    // The last page ends with the long name alone in its row, cut to 12 cells and the mark.
    EXPECT_EQ(mem::row_text(19, 1, 78).substr(0, 32), "  n1248.txt      n1249.txt      ");
    EXPECT_EQ(mem::row_text(20, 1, 78), "  zz_a_name_of\xAF" + std::string(63, ' '));
    mem::reset({.mouse = false});
    const char* r = pick({kit::KEY_END, kit::KEY_ENTER});
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r), root + "/" + longname);
}

// ------------------------------------------------------------------ file specifications and failures

TEST_F(PickFile, RelativeDirectoryBeforeThePattern) {
    dir("d1");
    file("d1/in.txt");
    file("out.txt");
    // "in.txt" is entry 0, since "*.txt" does not take the dot entries. The path returned is
    // absolute although the specification is relative.
    const char* r = pick(choose(0), "d1/*.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r), root + "/d1/in.txt");
}

TEST_F(PickFile, FailuresLeaveTheStartDirectoryCurrent) {
    dir("empty");
    // No keys are queued in this test: each failure must be found before a window opens, which
    // passes == 0 confirms at the end.
    EXPECT_EQ(pick({}, "no-such-dir/*.*"), nullptr);
    EXPECT_EQ(kit::_winfo.error, kit::W_BADDIR);
    EXPECT_EQ(pick({}, "empty/*.zzz"), nullptr);
    // The directory can be read but holds no match; the code differs from the one for a directory
    // that cannot be listed.
    EXPECT_EQ(kit::_winfo.error, kit::W_NOMATCH);
    EXPECT_EQ(pick({}, "*.zzz"), nullptr);
    EXPECT_EQ(kit::_winfo.error, kit::W_NOMATCH);
    EXPECT_EQ(kit::_winfo.total, 0);
    EXPECT_EQ(passes, 0);
}

TEST_F(PickFile, BadWindowIsReportedAfterTheDirectoryPutBack) {
    file("x");
    mem::key(kit::KEY_ENTER);
    // The listing succeeds and only then is border style 7 refused, so the failure comes after the
    // picker could have changed directory.
    EXPECT_EQ(wpickfile(3, 0, 21, 79, 7, 7, 3, 112, 1, "*.*", nullptr), nullptr);
    EXPECT_EQ(kit::_winfo.error, kit::W_INVBTYPE);
    EXPECT_EQ(here(), start);
}

TEST_F(PickFile, RemovedStartDirectoryCannotBeListed) {
    dir("doomed");
    ASSERT_EQ(::chdir("doomed"), 0);
    // The process stays in the directory after its entry is gone, which leaves the current
    // directory without a path to list.
    ASSERT_EQ(::rmdir((root + "/doomed").c_str()), 0);
    EXPECT_EQ(wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, "*.*", nullptr), nullptr);
    EXPECT_EQ(kit::_winfo.error, kit::W_BADDIR);
    EXPECT_STREQ(wpickfile_reason(), "Cannot read the directory: No such file or directory");
    ASSERT_EQ(::chdir(root.c_str()), 0);
}

struct reason_case {
    const char* start;   // given to wpickfile_start
    const char* spec;
    std::vector<uint16_t> keys;
    const char* want;
};

TEST_F(PickFile, FirstDirectoryNotListedGivesTheReason) {
    file("plain");
    const std::string enoent = "Cannot read the directory: No such file or directory";
    // The first three rows leave a reason behind, so the empty strings expected after them also
    // show that a later call clears an old one.
    const std::vector<reason_case> cases = {
        {nullptr, "no-such-dir/*.*", {}, enoent.c_str()},
        {"no-such-dir", "*.*", {}, enoent.c_str()},
        {"plain", "*.*", {}, "Cannot read the directory: Not a directory"},
        {nullptr, "*.zzz", {}, ""},                  // nothing matches: no reason to tell
        {nullptr, "*.*", {kit::KEY_ESC}, ""},
    };
    for (const reason_case& c : cases) {
        // Set anew for each case, since a start given here serves one call.
        wpickfile_start(c.start, nullptr);
        EXPECT_EQ(pick(c.keys, c.spec), nullptr);
        EXPECT_STREQ(wpickfile_reason(), c.want) << c.spec;
    }
}

// Listing needs read permission, which root has everywhere: the call runs in a child that
// has given up root.
TEST_F(PickFile, UnreadableStartDirectoryGivesPermissionDenied) {
    dir("locked");
    ASSERT_EQ(::chmod("locked", 0311), 0);
    // Mode 0311 allows entering but not reading, so the failure comes from the listing and not
    // from the chdir.
    ASSERT_EQ(::chdir("locked"), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const bool ok = !wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, "*.*", nullptr) &&
                        kit::_winfo.error == kit::W_BADDIR &&
                        std::string(wpickfile_reason()) ==
                            "Cannot read the directory: Permission denied";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PickFile, SecondCallReplacesTheFirstResult) {
    file("one");
    file("two");
    // Copied at once, because the second call replaces the path that the returned pointer leads
    // to.
    const std::string first = pick(choose(2));
    const std::string second = pick(choose(3));
    EXPECT_EQ(first, root + "/one");
    EXPECT_EQ(second, root + "/two");
}

// ------------------------------------------------------------------ where the first listing starts

struct start_case {
    const char* dir;    // given to wpickfile_start, relative to the tree or absolute ("/" + ...)
    const char* name;
    std::vector<uint16_t> keys;
    const char* want;   // the path chosen, relative to the tree; null: nothing chosen
};

TEST_F(PickFile, StartDirectoryAndNameSetTheFirstListingOnly) {
    dir("d1");
    dir("d1/sub");
    // f1000 to f1299 take the entries from 2 on, so f1007 is entry 9 and f1290 lies well beyond a
    // page.
    for (int i = 0; i < 300; ++i) file("d1/f" + std::to_string(1000 + i));
    file("d1/sub/inner");
    file("top.txt");
    // d1 lists "../", "./", "f1000" ... "f1299", "sub/".
    const std::vector<start_case> cases = {
        {"d1", "f1007", {kit::KEY_ENTER}, "d1/f1007"},
        {"/d1", "f1007", {kit::KEY_RIGHT, kit::KEY_ENTER}, "d1/f1008"},
        {"d1", "f1290", {kit::KEY_ENTER}, "d1/f1290"},              // beyond the first page
        {"d1", "sub", {kit::KEY_ENTER, kit::KEY_RIGHT, kit::KEY_RIGHT, kit::KEY_ENTER},
         "d1/sub/inner"},                                           // the next listing starts at its top
        {"d1", nullptr, choose(3), "d1/f1001"},
        {"d1", "", choose(3), "d1/f1001"},
        {"d1", "no-such-name", choose(3), "d1/f1001"},
        {"d1/sub", nullptr, then(choose(0), choose(4)), "d1/f1002"},   // ".." goes up from it
        {nullptr, nullptr, choose(3), "top.txt"},
        {"", "top.txt", {kit::KEY_ENTER}, "top.txt"},
        {"no-such-dir", nullptr, {}, nullptr},
    };
    for (const start_case& c : cases) {
        // A directory beginning with a slash is put under root to make an absolute path. For a
        // null directory d is empty, and the next line passes null in its place.
        const std::string d = c.dir && c.dir[0] == '/' ? root + c.dir : c.dir ? c.dir : "";
        wpickfile_start(c.dir ? d.c_str() : nullptr, c.name);
        const char* r = pick(c.keys);
        const std::string what = std::string(c.dir ? c.dir : "null") + " " + (c.name ? c.name : "null");
        // Only the directory that does not exist expects null; its failed call must use up the
        // start as well, which the pick after this block checks.
        if (!c.want) {
            EXPECT_EQ(r, nullptr) << what;
            EXPECT_EQ(kit::_winfo.error, kit::W_BADDIR) << what;
        } else {
            ASSERT_TRUE(r) << what;
            EXPECT_EQ(std::string(r), root + "/" + c.want) << what;
        }
        // The next call lists the current directory again, from its first entry.
        EXPECT_EQ(std::string(pick(choose(3))), root + "/top.txt") << what;
        mem::reset({.mouse = false});
    }
}

TEST_F(PickFile, StartNameBeyondTheFirstPageShowsItsPageWithTheBar) {
    for (int i = 0; i < 300; ++i) file("f" + std::to_string(1000 + i));
    // f1250 is entry 252 after the two dot entries: row 25 of the list. The last page starts at
    // row 14, so the name is 11 rows below screen row 4, in row 15.
    wpickfile_start(nullptr, "f1250");
    EXPECT_THROW(wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, "*.*", opened), mem::script_end);
    // 302 entries in ten columns of 7 cells, 170 a page: from f1250's row (entry 250) on,
    // fewer than a page remain, so the last page shows, from entry 140 (f1138) to f1299.
    EXPECT_EQ(mem::row_text(4, 1, 78).substr(0, 12), "     f1138  ");
    EXPECT_EQ(mem::row_text(20, 1, 78).substr(0, 19), "     f1298  f1299  ");
    const size_t col = mem::row_text(15).find("f1250");
    ASSERT_NE(col, std::string::npos);
    // 112 is the bar's attribute and 3 the entries', as given in the call.
    EXPECT_EQ(kit::cell_attr(kit::screen_cell(15, static_cast<int>(col))), 112);
    EXPECT_EQ(kit::cell_attr(kit::screen_cell(4, 6)), 3) << "the bar has left the first entry";
}

}  // namespace
