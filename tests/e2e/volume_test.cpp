// The pass on file systems made for one test: tmpfs too small for the copy or filled by
// another program while it is written, file systems that take no direct writes or reserve no room in advance (ramfs,
// tmpfs, FAT through FUSE), the old file freed after the run, and a large copy's bytes,
// written past the page cache, across its blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fcrypt_internal.h"
#include "cipher/fileio.h"
#include "tests/e2e/harness.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;
using fcrypt_detail::DIRECT_BLOCK;
using fcrypt_detail::DIRECT_MIN;

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
bool have(const char* tool) { return sh(std::string("command -v ") + tool); }

// A file system mounted on dir/mnt for one test, and gone after it.
struct Volume : scratch {
    std::string mnt;
    std::string unmount;   // the command that takes it away again; empty while not mounted

    void SetUp() override {
        scratch::SetUp();
        mnt = path("mnt");
        ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (!unmount.empty()) sh(unmount + " '" + mnt + "'");
        scratch::TearDown();
    }
    // Mounted by the command given (with the mount point appended), or a reason to skip.
    std::string mount(const std::string& how, const std::string& undo) {
        if (!sh(how + " '" + mnt + "'")) return "could not mount: " + how;
        unmount = undo;
        return "";
    }
};

// `sealix --crypt file` under the password "pw"; its exit status.
int crypt(const std::string& file, const std::string& errors) {
    const std::string cmd = "printf 'pw\\n' | '" + e2e::binary() + "' --crypt '" + file + "' 2>'" + errors + "'";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// `sealix --crypt file` with the password piped in, its errors into a file: its pid.
pid_t start_crypt(const std::string& file, const std::string& errors = "/dev/null") {
    int in[2];
    if (pipe(in) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        close(in[1]);
        execl(e2e::binary().c_str(), "sealix", "--crypt", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    [[maybe_unused]] ssize_t w = write(in[1], "pw\n", 3);
    close(in[1]);
    return pid;
}

// ---------------------------------------------------------------- the copy's room

long long used_bytes(const std::string& dir) {
    struct statvfs vfs {};
    return statvfs(dir.c_str(), &vfs) == 0 ? (long long)((vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize) : -1;
}

// A disk too small for the copy: told as full, the file as it was, nothing left behind.
TEST_F(Volume, DiskTooSmallForTheCopyIsRefused) {
    REQUIRE_OR_SKIP(geteuid() == 0, "root, to mount a tmpfs");
    const std::string why = mount("mount -t tmpfs -o size=24m tmpfs", "umount");
    REQUIRE_OR_SKIP(why.empty(), "a tmpfs mounted: " + why);
    const std::string f = mnt + "/data", plain = pattern(size_t{16} << 20, 3);
    write_all(f, plain);
    EXPECT_EQ(crypt(f, path("errors")), 1);
    EXPECT_EQ(read_all(path("errors")).rfind("sealix: " + f + ": " + fcrypt_reason(FC_NOSPACE) + " (code 7)", 0), 0u)
        << read_all(path("errors"));
    EXPECT_TRUE(read_all(f) == plain);
    EXPECT_EQ(e2e::names_in(mnt), std::vector<std::string>{"data"});
    EXPECT_LE(used_bytes(mnt), (long long)plain.size() + (1 << 20));
}

// The whole room is taken before the first byte of the copy: another program that fills the
// disk while the pass is under way takes none of it, and the pass ends as it began.
TEST_F(Volume, RoomTakenAtTheStartIsKeptAgainstAnotherProgramFillingTheDisk) {
    REQUIRE_OR_SKIP(geteuid() == 0, "root, to mount a tmpfs and to follow a pass's writes");
    const std::string why = mount("mount -t tmpfs -o size=256m tmpfs", "umount");
    REQUIRE_OR_SKIP(why.empty(), "a tmpfs mounted: " + why);
    const std::string f = mnt + "/data", plain = pattern(size_t{96} << 20, 6);
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 20) << "never caught the pass under way";
        write_all(f, plain);
        const pid_t run = start_crypt(f, path("errors"));
        // Its first bytes written, or over; bounded all the same.
        for (const long end = e2e::now_ms() + 60000; e2e::bytes_written(run) == 0 && e2e::now_ms() < end;) usleep(50);
        kill(run, SIGSTOP);
        const long long written = e2e::bytes_written(run);
        if (written <= 0 || written >= (long long)plain.size()) {   // ended before it was stopped
            kill(run, SIGCONT);
            waitpid(run, nullptr, 0);
            continue;
        }
        // Another program writes until the disk is full.
        const int fd = open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string chunk(1 << 20, 'x');
        while (write(fd, chunk.data(), chunk.size()) > 0) {
        }
        close(fd);
        kill(run, SIGCONT);
        int st = -1;
        ASSERT_EQ(waitpid(run, &st, 0), run);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_all(path("errors"));
        EXPECT_TRUE(read_all(f) == model_cipher(plain, "pw"));
        EXPECT_EQ(e2e::names_in(mnt), (std::vector<std::string>{"data", "filler"}));
        break;
    }
}

// ---------------------------------------------------------------- file systems of every kind

struct mount_case {
    const char* what;
    const char* tool;     // what must be installed
    const char* name;     // the file's name there
    std::string (*mount)(Volume&);
};

std::string on_tmpfs(Volume& v) { return v.mount("mount -t tmpfs -o size=256m tmpfs", "umount"); }
std::string on_ramfs(Volume& v) { return v.mount("mount -t ramfs ramfs", "umount"); }
std::string on_fat(Volume& v) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse: FUSE is missing here";
    const std::string img = v.path("fat.img");
    if (!sh("truncate -s 200M '" + img + "' && mkfs.fat '" + img + "'")) return "mkfs.fat failed";
    return v.mount("fusefat -o rw+ '" + img + "'", "fusermount -u");
}

// tmpfs takes direct writes on recent kernels only, ramfs takes none, FAT through FUSE takes
// them but reserves no room, so that blocks written out of order would leave holes in a FAT
// chain: whichever it is, the copy comes out whole.
const mount_case MOUNTS[] = {
    {"tmpfs", "mount", "data.bin", on_tmpfs},
    {"ramfs", "mount", "data.bin", on_ramfs},
    {"FAT through FUSE", "fusefat", "DATA.BIN", on_fat},
};

TEST_F(Volume, LargeFileOnFileSystemsWithoutDirectWritesOrRoomTaken) {
    const std::string plain = pattern(DIRECT_MIN + 2 * DIRECT_BLOCK + 4097, 11);
    const std::string ciphered = model_cipher(plain, "pw");
    // A file system this machine cannot mount leaves its row out, not the rows after it; the
    // test tells which at the end.
    std::string missing;
    for (const mount_case& c : MOUNTS) {
        SCOPED_TRACE(c.what);
        const std::string why = geteuid() != 0 ? std::string("root, to mount ") + c.what
                                : !have(c.tool) ? std::string(c.tool) + ", to mount " + c.what
                                                : c.mount(*this);
        if (!why.empty()) {
            missing += (missing.empty() ? "" : "; ") + std::string(c.what) + ": " + why;
            continue;
        }
        const std::string f = mnt + "/" + c.name;
        write_all(f, plain);
        keybuf kb("pw");
        fio::arm({.dirty = 0});   // a file this size is written past the cache where it can be
        const int code = fcrypt(f.c_str(), kb.b);
        fio::disarm();
        fcrypt_release();
        fcrypt_release_wait();
        EXPECT_EQ(code, FC_OK) << fcrypt_reason(code);
        EXPECT_TRUE(read_all(f) == ciphered);
        EXPECT_EQ(e2e::names_in(mnt), std::vector<std::string>{c.name});
        sh(unmount + " '" + mnt + "'");
        unmount.clear();
    }
    REQUIRE_OR_SKIP(missing.empty(), missing);
}

// ---------------------------------------------------------------- the old file, freed after the run

// This process's children, by their entries in /proc, with their names.
std::vector<std::pair<pid_t, std::string>> children() {
    std::vector<std::pair<pid_t, std::string>> out;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::string stat = read_all(std::string("/proc/") + e->d_name + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == getpid())
            out.emplace_back(atoi(e->d_name), stat.substr(open + 1, close - open - 1));
    }
    if (d) closedir(d);
    return out;
}

// The run ends as soon as the new file is safe: the old one's blocks are given back by a process
// that outlives it (here, with this process as the subreaper, reparented to it). Killed at once,
// it leaves the freeing to the kernel, and no trace of the old file either way.
TEST_F(Volume, TheOldFileIsFreedAfterTheRunEndsEvenWhenKilled) {
    REQUIRE_OR_SKIP(geteuid() == 0, "root, to mount a tmpfs");
    const std::string why = mount("mount -t tmpfs -o size=64m tmpfs", "umount");
    REQUIRE_OR_SKIP(why.empty(), "a tmpfs mounted: " + why);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string f = mnt + "/data", plain = pattern(size_t{16} << 20, 5);
    const auto before = children();   // a pass made in this process may have left its own
    std::string content = plain;
    for (bool kill_it : {false, true}) {
        SCOPED_TRACE(kill_it ? "the freeing process killed" : "left alone");
        write_all(f, content);
        content = model_cipher(content, "pw");
        const pid_t run = start_crypt(f);
        int st = -1;
        ASSERT_EQ(waitpid(run, &st, 0), run);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        EXPECT_TRUE(read_all(f) == content);
        // What the run left behind is this process's now: the process freeing the old file,
        // running or ended, and the one that would have cleared up after a killed pass.
        int freers = 0;
        for (const auto& [pid, name] : children()) {
            if (std::find(before.begin(), before.end(), std::make_pair(pid, name)) != before.end()) continue;
            if (kill_it) kill(pid, SIGKILL);
            freers += name == FREER_NAME;
            waitpid(pid, nullptr, 0);
        }
        EXPECT_EQ(freers, 1) << "processes left by the run to free the old file";
        EXPECT_LE(used_bytes(mnt), (long long)plain.size() + (1 << 20)) << "the old file's room is not back";
        EXPECT_EQ(e2e::names_in(mnt), std::vector<std::string>{"data"});
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A volume on a device that may go away (here an image on a loop device, as a USB stick is
// unplugged) is unmounted right after the run: nothing of the run holds it any more, the old
// file freed before the run ended. Twice, since the second pass also replaces the first one's
// file.
TEST_F(Volume, AVolumeOnALoopDeviceUnmountsRightAfterTheRun) {
    REQUIRE_OR_SKIP(geteuid() == 0 && have("mkfs.ext4"), "root and mkfs.ext4, to mount an image on a loop device");
    const std::string img = path("img");
    ASSERT_TRUE(sh("truncate -s 700M '" + img + "' && mkfs.ext4 -q -F '" + img + "'"));
    const std::string why = mount("mount -o loop '" + img + "'", "umount");
    REQUIRE_OR_SKIP(why.empty(), "ext4 on a loop device: " + why);
    const std::string f = mnt + "/big", plain = pattern(size_t{300} << 20, 7);
    write_all(f, plain);
    std::string content = plain;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        content = model_cipher(content, "pw");
        const pid_t run = start_crypt(f, path("errors"));
        int st = -1;
        ASSERT_EQ(waitpid(run, &st, 0), run);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_all(path("errors"));
        const int unmounted = umount2(mnt.c_str(), 0);
        const int err = errno;
        ASSERT_EQ(unmounted, 0) << "umount right after the run: " << std::strerror(err);
        unmount.clear();
        ASSERT_EQ(why, mount("mount -o loop '" + img + "'", "umount"));
        EXPECT_TRUE(read_all(f) == content);
        EXPECT_EQ(e2e::names_in(mnt), (std::vector<std::string>{"big", "lost+found"}));
    }
}

// ---------------------------------------------------------------- the direct copy's bytes

// Whether the file system under dir writes O_DIRECT past the page cache (and not, as tmpfs,
// into it).
bool writes_past_the_cache(const std::string& dir) {
    struct statfs fs {};
    if (statfs(dir.c_str(), &fs) != 0) return false;
    switch (fs.f_type) {
        case 0xEF53:       // ext4
        case 0x58465342:   // xfs
        case 0x9123683E:   // btrfs
            return true;
        default: return false;
    }
}

// Which of the file's pages are in the page cache.
std::vector<bool> cached_pages(const std::string& file) {
    std::vector<bool> out;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return out;
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return out;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size_t(st.st_size) + page - 1) / page);
    if (mincore(map, size_t(st.st_size), in.data()) == 0)
        for (unsigned char c : in) out.push_back(c & 1);
    munmap(map, size_t(st.st_size));
    return out;
}

struct size_case {
    const char* what;
    size_t size;
    const char* key;
    long long dirty;   // the page cache's dirty limit the pass is told
};

const std::string LONG_KEY(76, 'Z');

const size_case SIZES[] = {
    {"a byte short of the direct copy's least size", DIRECT_MIN - 1, "pw", 0},
    {"the least size, whole blocks only", DIRECT_MIN, "k", 0},
    {"a byte past the least size", DIRECT_MIN + 1, "", 0},
    {"a byte short of another block", DIRECT_MIN + DIRECT_BLOCK - 1, "abc", 0},
    {"several blocks and an odd tail", DIRECT_MIN + 3 * DIRECT_BLOCK + (64 << 10) + 4095, LONG_KEY.c_str(), 0},
    {"half what the cache takes", DIRECT_MIN + 1, "pw", 2 * ((long long)DIRECT_MIN + 1)},
    {"a byte more than half what the cache takes", DIRECT_MIN + 2, "pw", 2 * ((long long)DIRECT_MIN + 1)},
};

struct DirectCopy : scratch {};

// Each byte and the key's final state as the format gives them; the whole blocks of a file
// larger than half what the page cache takes dirty have not gone through it. (That its last
// piece, and a smaller file, went through it is not checked: another program's I/O may push
// those pages out again before they are looked at.)
TEST_F(DirectCopy, ExactAcrossBlocksAndTails) {
    const bool past = writes_past_the_cache(dir);
    for (const size_case& c : SIZES) {
        SCOPED_TRACE(c.what);
        const std::string f = path("data"), plain = pattern(c.size, uint32_t(c.size));
        std::string state;
        const std::string ciphered = model_cipher(plain, c.key, &state);
        write_all(f, plain);
        keybuf kb(c.key);
        fio::arm({.dirty = c.dirty});
        ASSERT_EQ(fcrypt(f.c_str(), kb.b), FC_OK);
        fio::disarm();
        fcrypt_release();
        fcrypt_release_wait();
        const std::vector<bool> cached = cached_pages(f);
        ASSERT_EQ(cached.size(), (c.size + 4095) / 4096);
        if (past) {
            const bool direct = c.size >= DIRECT_MIN && (long long)c.size > c.dirty / 2;
            const size_t whole = direct ? c.size / DIRECT_BLOCK * DIRECT_BLOCK / 4096 : 0;
            size_t cached_whole = 0;
            for (size_t i = 0; i < whole; ++i) cached_whole += cached[i];
            EXPECT_EQ(cached_whole, 0u) << "pages of whole blocks in the cache";
        }
        EXPECT_TRUE(read_all(f) == ciphered);
        EXPECT_EQ(kb.state(std::string(c.key).size()), state);
        EXPECT_TRUE(temps_in(dir).empty());
    }
    REQUIRE_OR_SKIP(past, "a scratch directory that takes direct writes, to see the blocks pass the cache: " + dir);
}

}  // namespace
