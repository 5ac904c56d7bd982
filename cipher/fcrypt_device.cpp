// Whether a file lies on a volume that may go away soon after a run (a USB stick, a card, an
// image on a loop device, a FUSE file system): there the run lets go of everything it held on
// the volume before it ends, so that it can be unmounted at once.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cipher/fcrypt_internal.h"

namespace fcrypt_detail {

namespace {

constexpr long FUSE_MAGIC = 0x65735546;   // FUSE_SUPER_MAGIC

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string sys_of(dev_t dev) {
    return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

bool removable(const std::string& sys) { return first_line(sys + "/removable") == "1"; }

// A block device that can be pulled out or detached: one the kernel calls removable (or the
// disk of such a partition), one on a USB or memory-card bus, a loop device; or one whose
// every layer (device-mapper, md) stands on such a device somewhere.
bool device_may_go_away(dev_t dev, int depth) {
    const std::string sys = sys_of(dev);
    char* real = realpath(sys.c_str(), nullptr);
    if (!real) return false;
    const std::string path = real;
    std::free(real);
    if (path.find("/usb") != std::string::npos || path.find("/mmc") != std::string::npos) return true;
    if (exists(sys + "/loop") || removable(sys) || (exists(sys + "/partition") && removable(sys + "/.."))) return true;
    if (depth == 0) return false;
    DIR* below = opendir((sys + "/slaves").c_str());
    if (!below) return false;
    bool any = false;
    while (const dirent* e = readdir(below)) {
        if (e->d_name[0] == '.') continue;
        unsigned maj = 0, min = 0;
        const std::string numbers = first_line(sys + "/slaves/" + e->d_name + "/dev");
        if (std::sscanf(numbers.c_str(), "%u:%u", &maj, &min) == 2 && device_may_go_away(makedev(maj, min), depth - 1))
            any = true;
    }
    closedir(below);
    return any;
}

// The device a file system was mounted from, where its files' device number is not one
// (btrfs numbers its volumes apart): the source of fd's mount, when that is a block device.
bool mount_source(int fd, dev_t* dev) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key, id;
    while (info >> key && key != "mnt_id:") info.ignore(LONG_MAX, '\n');
    if (!(info >> id)) return false;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        if (line.compare(0, id.size() + 1, id + " ") != 0) continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) return false;
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source;
        struct stat st {};
        if (!(rest >> type >> source) || stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
        *dev = st.st_rdev;
        return true;
    }
    return false;
}

}  // namespace

bool on_passing_volume(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0 && fs.f_type == FUSE_MAGIC) return true;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    dev_t dev = st.st_dev;
    if (major(dev) == 0 && !mount_source(fd, &dev)) return false;
    return device_may_go_away(dev, 4);
}

}  // namespace fcrypt_detail
