// Scratch volumes for the end-to-end tests: a loop image, a tmpfs, an overlay or a FUSE file
// system made and mounted in a directory of the test's, unmounted on every way out.
#pragma once

#include <map>
#include <string>

namespace e2e {

enum class fs_kind { EXT4, XFS, BTRFS, TMPFS, OVERLAY, VFAT, FUSEFAT, EXFAT, NTFS };

// The kind's name as a test and its summary show it ("ext4", "fusefat").
const char* fs_name(fs_kind kind);

struct volume {
    std::string root;      // where it is mounted
    std::string why_not;   // empty once mounted; otherwise why it cannot be here
    bool kernel_lacks = false;   // why_not is that the kernel has no such file system, not even as a module

    // A fresh volume of about megabytes MiB under dir (its image, mount point and layers),
    // holding the files of `files` (name, content) at its root: on an overlay they lie in the
    // lower layer, so that a change to one copies it up.
    volume(fs_kind kind, const std::string& dir, int megabytes, const std::map<std::string, std::string>& files = {});
    ~volume();   // unmounts it (lazily when still busy); a loop device goes with it
    volume(const volume&) = delete;
    volume& operator=(const volume&) = delete;
    bool mounted() const { return why_not.empty(); }

    fs_kind kind;
    std::string dir;
    bool fuse = false;
    std::string layers;   // an overlay's tmpfs of layers
    std::string loop;     // a loop device set up apart from mount (exfat-fuse), detached at the end
};

// `mount --bind from to`, undone when it goes.
struct bind_mount {
    std::string to;
    std::string why_not;   // empty once mounted
    bind_mount(const std::string& from, const std::string& to);
    ~bind_mount();
    bind_mount(const bind_mount&) = delete;
    bind_mount& operator=(const bind_mount&) = delete;
};

// Whether the running kernel knows a file system of that name (/proc/filesystems), its module
// loaded first where it can be.
bool kernel_has(const std::string& fs);
// Whether a program of that name is on the PATH.
bool have_tool(const std::string& tool);

}  // namespace e2e
