// Linux backend for mount checks and block-device listing (/proc/self/mountinfo, /sys/block).
#include "platform/posix/MountInfo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved.string();
}

// Kernel names ("sda", "sda1", "loop0p1") whose device is the backing or lives on it.
std::vector<std::string> KernelNamesOver(const std::string& backingPath) {
    std::vector<std::string> names;
    const std::string real = Canonical(backingPath);
    struct stat info {};
    std::error_code ec;
    if (::stat(real.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
        names.push_back(fs::path(real).filename().string());
    } else {
        // Image file: every loop device that has it as backing file.
        for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("loop", 0) != 0)
                continue;
            const std::string backing = ReadFirstLine(entry.path() / "loop" / "backing_file");
            if (!backing.empty() && Canonical(backing) == real)
                names.push_back(name);
        }
    }
    // Partitions of those devices.
    const std::size_t direct = names.size();
    for (std::size_t i = 0; i < direct; ++i) {
        for (const auto& entry : fs::directory_iterator("/sys/class/block/" + names[i], ec)) {
            if (fs::exists(entry.path() / "partition"))
                names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

struct MountEntry {
    std::string source;
    std::string mountPoint;
};

std::vector<MountEntry> ReadMounts() {
    std::vector<MountEntry> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string token, mountPoint;
        std::vector<std::string> parts;
        while (fields >> token)
            parts.push_back(token);
        const auto dash = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || dash == parts.end() || dash + 2 >= parts.end())
            continue;
        mounts.push_back({*(dash + 2), parts[4]});
    }
    return mounts;
}

std::string FindMount(const std::string& backingPath) {
    const auto names = KernelNamesOver(backingPath);
    if (names.empty())
        return {};
    for (const auto& mount : ReadMounts()) {
        const std::string source = Canonical(mount.source);
        const std::string name = fs::path(source).filename().string();
        if (source.rfind("/dev/", 0) == 0 &&
            std::find(names.begin(), names.end(), name) != names.end())
            return mount.mountPoint;
    }
    return {};
}

bool IsRemovable(const std::string& diskName) {
    if (ReadFirstLine("/sys/block/" + diskName + "/removable") == "1")
        return true;
    std::error_code ec;
    const fs::path device = fs::read_symlink("/sys/block/" + diskName, ec);
    return !ec && device.string().find("/usb") != std::string::npos;
}

bool IsListedDisk(const std::string& name) {
    // CD/DVD drives, RAM disks and compressed RAM are not listed, like the system's
    // CD-ROM and RAM drives.
    for (const char* prefix : {"sr", "ram", "zram", "dm-", "md"}) {
        if (name.rfind(prefix, 0) == 0)
            return false;
    }
    if (name.rfind("loop", 0) == 0)
        return !ReadFirstLine("/sys/block/" + name + "/loop/backing_file").empty();
    return true;
}

} // namespace

bool IsBackingMounted(const std::string& backingPath) { return !FindMount(backingPath).empty(); }

std::string MountPointOf(const std::string& backingPath) { return FindMount(backingPath); }

std::vector<BlockVolume> ListBlockVolumes() {
    std::vector<BlockVolume> volumes;
    std::error_code ec;
    std::vector<std::string> disks;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec))
        disks.push_back(entry.path().filename().string());
    std::sort(disks.begin(), disks.end());
    for (const auto& disk : disks) {
        if (!IsListedDisk(disk))
            continue;
        if (ReadFirstLine("/sys/block/" + disk + "/size") == "0")
            continue; // no medium
        const bool removable = IsRemovable(disk);
        const bool floppy = disk.rfind("fd", 0) == 0;
        std::vector<std::string> partitions;
        for (const auto& entry : fs::directory_iterator("/sys/block/" + disk, ec)) {
            if (fs::exists(entry.path() / "partition"))
                partitions.push_back(entry.path().filename().string());
        }
        std::sort(partitions.begin(), partitions.end());
        if (partitions.empty())
            volumes.push_back({"/dev/" + disk, removable, floppy});
        for (const auto& part : partitions)
            volumes.push_back({"/dev/" + part, removable, false});
    }
    return volumes;
}

} // namespace platform
