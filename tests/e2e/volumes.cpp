// Making, mounting and unmounting the tests' scratch volumes, each by the tools a user has.
#include "tests/e2e/volumes.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

// Prepares a mounted file system for a test and takes it down again. The volume constructor looks
// up the kind's recipe and kernel module, checks rights, kernel and tools, makes an image where
// the kind needs one, and hands over to mount_it, which mounts it and writes the test's files.
// Failure is reported as text in why_not rather than thrown, so a test can skip with the reason.
// What was set up is recorded in layers, fuse and loop, which the destructor reads to undo it.
// bind_mount follows the same pattern for a single bind mount.
bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Keeps spaces and shell characters in a path literal; the path itself must hold no single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The first line a command prints, or "" when it fails.
std::string first_line(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    char buf[512] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    const int status = pclose(p);
    // pclose gives the exit status, so a line printed by a command that then failed is dropped.
    std::string line = got && status == 0 ? buf : "";
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

void put_files(const std::string& at, const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) std::ofstream(at + "/" + name, std::ios::binary) << content;
}

struct recipe {
    const char* tools[2];   // what making and mounting it take, beyond mount itself
    const char* package;    // where they come from
    const char* mkfs;       // "" for none; the image's path follows it
    // 0 leaves the caller's size as it is.
    int min_mib;            // the smallest image its mkfs accepts
};

// An empty mkfs means no image is made: tmpfs and the overlay live in memory and take their size
// as a mount option.
recipe recipe_of(fs_kind k) {
    switch (k) {
        case fs_kind::EXT4: return {{"mkfs.ext4", nullptr}, "e2fsprogs", "mkfs.ext4 -q -F", 0};
        case fs_kind::XFS: return {{"mkfs.xfs", nullptr}, "xfsprogs", "mkfs.xfs -q -f", 300};
        case fs_kind::BTRFS: return {{"mkfs.btrfs", nullptr}, "btrfs-progs", "mkfs.btrfs -q -M -f", 0};
        case fs_kind::TMPFS: case fs_kind::OVERLAY: return {{nullptr, nullptr}, "", "", 0};
        case fs_kind::VFAT: return {{"mkfs.fat", nullptr}, "dosfstools", "mkfs.fat", 0};
        case fs_kind::FUSEFAT: return {{"mkfs.fat", "fusefat"}, "dosfstools, fusefat", "mkfs.fat", 0};
        case fs_kind::EXFAT: return {{"mkfs.exfat", "mount.exfat-fuse"}, "exfatprogs, exfat-fuse", "mkfs.exfat", 0};
        case fs_kind::NTFS: return {{"mkntfs", "ntfs-3g"}, "ntfs-3g", "mkntfs -Q -F -q", 0};
    }
    return {};
}

// The kernel module the kind needs, or nullptr.
const char* module_of(fs_kind k) {
    switch (k) {
        case fs_kind::EXT4: return "ext4";
        case fs_kind::XFS: return "xfs";
        case fs_kind::BTRFS: return "btrfs";
        case fs_kind::TMPFS: return "tmpfs";
        case fs_kind::OVERLAY: return "overlay";
        case fs_kind::VFAT: return "vfat";
        default: return "fuse";
    }
}

// Mounts what the recipe made; returns why not, or "".
std::string mount_it(volume& v, const std::string& img, const std::string& mib,
                     const std::map<std::string, std::string>& files, std::string* loop) {
    const std::string m = quoted(v.root);
    switch (v.kind) {
        case fs_kind::TMPFS:
            if (mount("sealix-test", v.root.c_str(), "tmpfs", 0, ("size=" + mib + "m").c_str()) != 0)
                return std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
            break;
        case fs_kind::OVERLAY: {
            // Its layers on a tmpfs of their own: the upper layer needs what the scratch
            // directory's file system may lack (extended attributes, d_type).
            v.layers = v.dir + "/layers";
            mkdir(v.layers.c_str(), 0755);
            if (mount("sealix-test", v.layers.c_str(), "tmpfs", 0, ("size=" + mib + "m").c_str()) != 0) {
                // Cleared so that the destructor does not unmount a tmpfs that was not mounted.
                v.layers.clear();
                return std::string("tmpfs for the overlay's layers cannot be mounted: ") + std::strerror(errno);
            }
            for (const char* d : {"/lower", "/upper", "/work"}) mkdir((v.layers + d).c_str(), 0755);
            // The files go into the lower layer before the overlay is mounted, so a test first
            // meets them as lower files, copied up when changed. Hence the return below, which
            // skips the put_files at the end.
            put_files(v.layers + "/lower", files);
            const std::string opts = "lowerdir=" + v.layers + "/lower,upperdir=" + v.layers + "/upper,workdir=" + v.layers + "/work";
            // On failure layers stays set, and the destructor still unmounts the tmpfs under it.
            if (mount("sealix-test", v.root.c_str(), "overlay", 0, opts.c_str()) != 0)
                return std::string("overlay cannot be mounted: ") + std::strerror(errno);
            return "";
        }
        case fs_kind::FUSEFAT:
            if (!sh("fusefat -o rw+ " + quoted(img) + " " + m)) return "fusefat cannot mount its volume";
            v.fuse = true;
            break;
        case fs_kind::NTFS:
            if (!sh("ntfs-3g " + quoted(img) + " " + m)) return "ntfs-3g cannot mount its volume";
            v.fuse = true;
            break;
        case fs_kind::EXFAT:
            // The kernel's own driver comes first; mount then handles the loop device itself, and
            // *loop stays empty.
            if (kernel_has("exfat")) {
                if (!sh("mount -t exfat -o loop " + quoted(img) + " " + m)) return "exfat cannot be mounted";
                break;
            }
            // exfat-fuse takes a block device only.
            *loop = first_line("losetup --find --show " + quoted(img));
            if (loop->empty()) return "no loop device for exfat-fuse";
            if (!sh("mount.exfat-fuse " + quoted(*loop) + " " + m)) return "exfat-fuse cannot mount its volume";
            v.fuse = true;
            break;
        default:
            if (!sh(std::string("mount -t ") + module_of(v.kind) + " -o loop " + quoted(img) + " " + m))
                return std::string(fs_name(v.kind)) + " cannot be mounted from a loop image here";
    }
    // Written only once mounted: files put in the directory earlier would be hidden by the mount.
    put_files(v.root, files);
    return "";
}

}  // namespace

const char* fs_name(fs_kind k) {
    switch (k) {
        case fs_kind::EXT4: return "ext4";
        case fs_kind::XFS: return "xfs";
        case fs_kind::BTRFS: return "btrfs";
        case fs_kind::TMPFS: return "tmpfs";
        case fs_kind::OVERLAY: return "overlayfs";
        case fs_kind::VFAT: return "vfat";
        case fs_kind::FUSEFAT: return "fusefat";
        case fs_kind::EXFAT: return "exfat";
        case fs_kind::NTFS: return "ntfs-3g";
    }
    return "?";
}

namespace {

bool listed(const std::string& fs) {
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.rfind('\t');
        if ((tab == std::string::npos ? line : line.substr(tab + 1)) == fs) return true;
    }
    return false;
}

}  // namespace

// /proc/filesystems lists what the kernel holds now, not a module it can load: one is loaded
// first where it can be (root, modprobe).
bool kernel_has(const std::string& fs) {
    if (listed(fs)) return true;
    if (geteuid() == 0 && sh("command -v modprobe") && sh("modprobe -q " + quoted(fs))) return listed(fs);
    return false;
}

// A module of that name among the kernel's, whether or not it could be loaded.
bool module_exists(const std::string& fs) {
    utsname u {};
    if (uname(&u) != 0) return false;
    std::ifstream dep(std::string("/lib/modules/") + u.release + "/modules.dep");
    const std::string name = "/" + fs + ".ko";
    for (std::string line; std::getline(dep, line);) {
        const std::string mod = line.substr(0, line.find(':'));
        if (mod.find(name) != std::string::npos) return true;
    }
    return false;
}

bool have_tool(const std::string& tool) { return sh("command -v " + quoted(tool)); }

volume::volume(fs_kind k, const std::string& d, int megabytes, const std::map<std::string, std::string>& files)
    : kind(k), dir(d) {
    root = dir + "/mnt";
    const recipe r = recipe_of(k);
    const char* module = module_of(k);
    // FUSE file systems on an image file mount as any user who may use /dev/fuse.
    const bool user_may = k == fs_kind::FUSEFAT || k == fs_kind::NTFS;
    if (geteuid() != 0 && !user_may) {
        why_not = "mounting needs root";
    } else if (!kernel_has(module)) {
        // A module that is there but could not be loaded is the machine's set-up, not its kernel.
        kernel_lacks = !module_exists(module);
        why_not = kernel_lacks ? std::string("the kernel has no ") + module
                               : std::string("the kernel's ") + module + " module could not be loaded";
    } else if (std::string(module) == "fuse" && access("/dev/fuse", R_OK | W_OK) != 0) {
        why_not = "no /dev/fuse";
    } else {
        for (const char* tool : r.tools)
            if (tool && !have_tool(tool)) why_not = std::string(tool) + " is missing (" + r.package + ")";
    }
    if (!why_not.empty()) return;
    mkdir(root.c_str(), 0755);
    const std::string img = dir + "/volume.img", mib = std::to_string(megabytes > r.min_mib ? megabytes : r.min_mib);
    if (*r.mkfs && !(sh("truncate -s " + mib + "M " + quoted(img)) && sh(std::string(r.mkfs) + " " + quoted(img)))) {
        why_not = std::string(r.mkfs) + " cannot make a volume";
        return;
    }
    why_not = mount_it(*this, img, mib, files, &loop);
    if (!why_not.empty() && !loop.empty()) {
        sh("losetup -d " + quoted(loop));
        loop.clear();
    }
}

// Undone in reverse order: the overlay before the tmpfs holding its layers, and the mount before
// its loop device.
volume::~volume() {
    // Unmounted even while a stopped or dying child still holds a file on it: lazily then,
    // so that the image and its loop device go once the last user is gone.
    if (mounted() && umount2(root.c_str(), 0) != 0 && umount2(root.c_str(), MNT_DETACH) != 0 && fuse)
        sh("fusermount -u -z " + quoted(root));   // a user's own FUSE mount
    if (!layers.empty() && umount2(layers.c_str(), 0) != 0) umount2(layers.c_str(), MNT_DETACH);
    if (!loop.empty()) sh("losetup -d " + quoted(loop));
}

// The target must already exist, since a bind mount does not create it.
bind_mount::bind_mount(const std::string& from, const std::string& t) : to(t) {
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        why_not = std::string("cannot bind-mount here: ") + std::strerror(errno);
}

bind_mount::~bind_mount() {
    // An empty why_not means the mount succeeded; otherwise nothing is unmounted, as whatever is
    // at the target is not this object's.
    if (why_not.empty() && umount2(to.c_str(), 0) != 0) umount2(to.c_str(), MNT_DETACH);
}

}  // namespace e2e
