// Whether a backing is in use by a mounted file system, and whether a host folder lies on it
// (Linux mount tables of every namespace, loop devices, FUSE servers), told by device and inode.
#pragma once

#include "platform/Drives.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// What the mount tables say of one backing (a block device or an image file).
struct BackingUse {
    // A file system in some mount namespace lives on the backing: on the block device or one of
    // its partitions, on a loop device over the same bytes (reached through any path, hard link,
    // bind mount or chain of loops), or a FUSE file system whose server reads one of those.
    bool mounted = false;
    // Why the program cannot tell whether it is mounted (a FUSE server it may not inspect, a
    // mount that does not answer); empty when it can.
    std::string cannotTell;
    std::vector<std::string> mountPoints; // this process's view, in mount-table order
};

// Looks at every mount table, loop device and FUSE server visible in /proc and /sys. Never
// hangs: a probe that does not answer within a short wait counts as "cannot tell".
BackingUse FindBackingUse(const std::string& backingPath);

// True when a file system is mounted from the backing (FindBackingUse).
bool IsBackingMounted(const std::string& backingPath);

// Mount points of the file systems FindBackingUse sees, in this process's mount table.
std::vector<std::string> MountPointsOf(const std::string& backingPath);

// Where `folder` lies. Links are followed; for a folder that does not exist yet its nearest
// existing ancestor answers. Its device is compared, not its path, so bind mounts, links and
// /proc/PID/root paths into other namespaces count.
FolderPlace WhereFolderLies(const std::filesystem::path& folder, const std::string& backingPath,
                            std::string& reason);

// Block devices that carry a volume, in device-name order, with their removable flag.
struct BlockVolume {
    std::string devicePath; // /dev/sda1
    bool removable = false;
    bool floppy = false;
};
std::vector<BlockVolume> ListBlockVolumes();

} // namespace platform
