// Linux backend for mount checks and block-device listing (/proc/self/mountinfo, the open files
// of FUSE servers in /proc, /sys/block).
#include "platform/posix/MountInfo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// 0 stands for a device number that could not be read, and matches nothing.
bool Contains(const std::vector<dev_t>& devices, dev_t device) {
    return device != 0 && std::find(devices.begin(), devices.end(), device) != devices.end();
}

// "7:1", as sysfs and the mount table write device numbers; 0 when malformed.
dev_t ParseDeviceNumber(const std::string& text) {
    unsigned major = 0;
    unsigned minor = 0;
    char colon = 0;
    std::istringstream in(text);
    if (!(in >> major >> colon >> minor) || colon != ':')
        return 0;
    return makedev(major, minor);
}

// The mount table writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(i + 1) && isOctal(i + 2) &&
            isOctal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct MountEntry {
    std::string id;
    dev_t device = 0; // what stat reports as st_dev for files on this file system
    std::string mountPoint;
    std::string type;
    std::string source;
};

std::vector<MountEntry> ReadMounts() {
    std::vector<MountEntry> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string token; fields >> token;)
            parts.push_back(token);
        const auto dash = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || dash == parts.end() || dash + 2 >= parts.end())
            continue;
        mounts.push_back({parts[0], ParseDeviceNumber(parts[2]), UnescapeMountField(parts[4]),
                          *(dash + 1), UnescapeMountField(*(dash + 2))});
    }
    return mounts;
}

// Device numbers of a block device and of its partitions.
void AddWithPartitions(dev_t device, std::vector<dev_t>& devices) {
    devices.push_back(device);
    const fs::path sys = fs::path("/sys/dev/block") /
                         (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sys, ec)) {
        std::error_code partitionError;
        if (fs::exists(entry.path() / "partition", partitionError))
            devices.push_back(ParseDeviceNumber(ReadFirstLine(entry.path() / "dev")));
    }
}

// What carries the backing on this host: the image file itself, the block devices over it, and
// the FUSE file systems served from either.
struct Carriers {
    std::string realPath;
    bool isFile = false;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::vector<dev_t> blockDevices; // the device, or the loop devices over the image; partitions
    std::vector<dev_t> fuseDevices;  // FUSE file systems whose server holds one of the above open
    bool fuseServed = false; // such a server exists (even where the kernel does not name its
                             // connection)
};

// "key:\tvalue" lines of /proc/PID/fdinfo/FD.
std::string FdInfoField(const fs::path& fdInfo, const std::string& key) {
    std::ifstream in(fdInfo);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

// Whether an open file of a process (its /proc link target and fdinfo) is one of the carriers.
// Only /dev nodes are stat'ed: a stat of a file on a FUSE file system could wait on its server.
bool OpensCarrier(const std::string& target, const fs::path& fdInfo, const Carriers& carriers,
                  const std::vector<MountEntry>& mounts) {
    if (target.rfind("/dev/", 0) == 0) {
        struct stat info {};
        return ::stat(target.c_str(), &info) == 0 && S_ISBLK(info.st_mode) &&
               Contains(carriers.blockDevices, info.st_rdev);
    }
    if (!carriers.isFile)
        return false;
    if (target == carriers.realPath)
        return true;
    // The same file reached through another path (a bind mount): same inode on the same device.
    const std::string inode = FdInfoField(fdInfo, "ino");
    const std::string mountId = FdInfoField(fdInfo, "mnt_id");
    if (inode != std::to_string(carriers.fileInode))
        return false;
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& mount) {
        return mount.id == mountId && mount.device == carriers.fileDevice;
    });
}

// Where a /proc link points; empty when it cannot be read. Plain readlink: the filesystem call
// first asks for the link's status, which doubles the cost over every open file of every process.
std::string LinkTarget(const fs::path& link) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// A FUSE server holds /dev/fuse open, and its fdinfo names the connection: the minor number of
// the device (major 0) of the file system it serves. fusefat, for one, gives no source in the
// mount table that names the image, so the server's open files are what tie them together.
void FindFuseServers(Carriers& carriers, const std::vector<MountEntry>& mounts) {
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::vector<std::pair<std::string, fs::path>> openFiles; // link target, fdinfo
        std::vector<dev_t> connections;
        bool holdsFuse = false;
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            const std::string target = LinkTarget(fd.path());
            const fs::path fdInfo = process.path() / "fdinfo" / fd.path().filename();
            if (target.empty())
                continue;
            if (target == "/dev/fuse") {
                holdsFuse = true;
                const std::string connection = FdInfoField(fdInfo, "fuse_connection");
                if (!connection.empty())
                    connections.push_back(
                        makedev(0, std::strtoul(connection.c_str(), nullptr, 10)));
            } else {
                openFiles.emplace_back(target, fdInfo);
            }
        }
        if (!holdsFuse)
            continue;
        const bool servesCarrier =
            std::any_of(openFiles.begin(), openFiles.end(), [&](const auto& file) {
                return OpensCarrier(file.first, file.second, carriers, mounts);
            });
        if (servesCarrier) {
            carriers.fuseServed = true;
            carriers.fuseDevices.insert(carriers.fuseDevices.end(), connections.begin(),
                                        connections.end());
        }
    }
}

Carriers FindCarriers(const std::string& backingPath, const std::vector<MountEntry>& mounts) {
    Carriers carriers;
    carriers.realPath = Canonical(backingPath);
    struct stat info {};
    if (::stat(carriers.realPath.c_str(), &info) != 0)
        return carriers;
    if (S_ISBLK(info.st_mode)) {
        AddWithPartitions(info.st_rdev, carriers.blockDevices);
    } else if (S_ISREG(info.st_mode)) {
        carriers.isFile = true;
        carriers.fileDevice = info.st_dev;
        carriers.fileInode = info.st_ino;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("loop", 0) != 0)
                continue;
            const std::string backing = ReadFirstLine(entry.path() / "loop" / "backing_file");
            if (!backing.empty() && Canonical(backing) == carriers.realPath)
                AddWithPartitions(ParseDeviceNumber(ReadFirstLine(entry.path() / "dev")),
                                  carriers.blockDevices);
        }
    }
    // Looking through every process's open files costs milliseconds: only done when something
    // is mounted by FUSE at all ("fuse", "fuseblk", "fuse.fusefat"; "fusectl" is no such mount).
    const auto isFuse = [](const MountEntry& mount) {
        return mount.type == "fuse" || mount.type == "fuseblk" || mount.type.rfind("fuse.", 0) == 0;
    };
    if (std::any_of(mounts.begin(), mounts.end(), isFuse))
        FindFuseServers(carriers, mounts);
    return carriers;
}

// Whether a mounted file system lives on the carriers: by its device, or by the source the mount
// table names (ntfs-3g names the image file it serves; a kernel mount names its device).
bool OnCarrier(const MountEntry& mount, const Carriers& carriers) {
    if (Contains(carriers.blockDevices, mount.device) ||
        Contains(carriers.fuseDevices, mount.device))
        return true;
    if (mount.source.empty() || mount.source[0] != '/')
        return false;
    struct stat info {};
    if (::stat(mount.source.c_str(), &info) != 0)
        return false;
    if (S_ISBLK(info.st_mode))
        return Contains(carriers.blockDevices, info.st_rdev);
    return carriers.isFile && S_ISREG(info.st_mode) && info.st_dev == carriers.fileDevice &&
           info.st_ino == carriers.fileInode;
}

// stat of `folder`, or of its nearest existing ancestor when it does not exist yet.
bool StatNearestExisting(const fs::path& folder, struct stat& info) {
    std::error_code ec;
    fs::path path = fs::absolute(folder, ec);
    if (ec)
        return false;
    while (::stat(path.c_str(), &info) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || !path.has_relative_path())
            return false;
        path = path.parent_path();
    }
    return true;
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

bool IsBackingMounted(const std::string& backingPath) {
    const auto mounts = ReadMounts();
    const Carriers carriers = FindCarriers(backingPath, mounts);
    return carriers.fuseServed ||
           std::any_of(mounts.begin(), mounts.end(),
                       [&](const MountEntry& mount) { return OnCarrier(mount, carriers); });
}

std::vector<std::string> MountPointsOf(const std::string& backingPath) {
    const auto mounts = ReadMounts();
    const Carriers carriers = FindCarriers(backingPath, mounts);
    std::vector<std::string> points;
    for (const auto& mount : mounts) {
        if (OnCarrier(mount, carriers))
            points.push_back(mount.mountPoint);
    }
    return points;
}

bool FolderLiesOnBacking(const std::filesystem::path& folder, const std::string& backingPath) {
    struct stat info {};
    if (!StatNearestExisting(folder, info))
        return false;
    const auto mounts = ReadMounts();
    const Carriers carriers = FindCarriers(backingPath, mounts);
    if (Contains(carriers.blockDevices, info.st_dev))
        return true;
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& mount) {
        return mount.device == info.st_dev && OnCarrier(mount, carriers);
    });
}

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
