// Whether a backing is in use by a mounted file system (Linux mount table and loop devices).
#pragma once

#include <string>
#include <vector>

namespace platform {

// True when the device, one of its partitions, or a loop device over the image file is mounted.
bool IsBackingMounted(const std::string& backingPath);

// Mount point of the backing's file system, empty when it is not mounted.
std::string MountPointOf(const std::string& backingPath);

// Block devices that carry a volume, in device-name order, with their removable flag.
struct BlockVolume {
    std::string devicePath; // /dev/sda1
    bool removable = false;
    bool floppy = false;
};
std::vector<BlockVolume> ListBlockVolumes();

} // namespace platform
