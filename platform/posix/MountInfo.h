// Whether a backing is in use by a mounted file system, and whether a host folder lies on it
// (Linux mount table, loop devices and FUSE servers).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// True when a file system is mounted from the backing: the block device or one of its
// partitions, a loop device over the image file (or one of its partitions), or a FUSE file
// system whose server reads the image file or one of those devices.
bool IsBackingMounted(const std::string& backingPath);

// Mount points of the file systems IsBackingMounted sees, in mount-table order.
std::vector<std::string> MountPointsOf(const std::string& backingPath);

// True when `folder` lies on a file system mounted from the backing. Links are followed; for a
// folder that does not exist yet its nearest existing ancestor answers. Bind mounts count, as
// the folder's device is compared, not its path.
bool FolderLiesOnBacking(const std::filesystem::path& folder, const std::string& backingPath);

// Block devices that carry a volume, in device-name order, with their removable flag.
struct BlockVolume {
    std::string devicePath; // /dev/sda1
    bool removable = false;
    bool floppy = false;
};
std::vector<BlockVolume> ListBlockVolumes();

} // namespace platform
