// Linux backend for mount checks and block-device listing (/proc/*/mountinfo, loop devices, the
// open files of FUSE servers in /proc, /sys/block).
#include "platform/posix/MountInfo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/loop.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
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

// How long a probe of a path (a stat that may reach a FUSE server) may take before its file
// system counts as not answering.
constexpr auto kProbeWait = std::chrono::milliseconds(1500);

const char* const kOtherUsersServer = "the folder lies on a file system served by another "
                                      "user's process; choose a folder on another drive";
const char* const kNoAnswer = "a mounted file system does not answer, so whether it holds the "
                              "volume cannot be told";

using FileKey = std::pair<dev_t, ino_t>;

enum class Probe { Answered, Failed, NoAnswer };

// stat of `path` that gives up after kProbeWait: a FUSE server that has stopped would otherwise
// block the caller for ever. The probing thread is left to finish on its own. `failure` gets
// errno of a stat that failed.
Probe StatWithin(const std::string& path, struct stat& info, int* failure = nullptr) {
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        int error = 0;
        struct stat info {};
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, path] {
        struct stat found {};
        const int error = ::stat(path.c_str(), &found) == 0 ? 0 : errno;
        const std::lock_guard guard(shared->lock);
        shared->info = found;
        shared->error = error;
        shared->finished = true;
        shared->done.notify_one();
    }).detach();
    std::unique_lock guard(shared->lock);
    if (!shared->done.wait_for(guard, kProbeWait, [&] { return shared->finished; }))
        return Probe::NoAnswer;
    info = shared->info;
    if (failure)
        *failure = shared->error;
    return shared->error == 0 ? Probe::Answered : Probe::Failed;
}

// True when a FUSE mount has lost its server for good: the kernel answers "not connected" at
// once, and nothing can be written through it any more.
bool IsDeadFuseMount(const std::string& mountPoint) {
    struct stat info {};
    int failure = 0;
    return StatWithin(mountPoint, info, &failure) == Probe::Failed && failure == ENOTCONN;
}

struct MountEntry {
    std::string id;
    dev_t device = 0; // what stat reports as st_dev for files on this file system
    std::string mountPoint;
    std::string type;
    std::string source;
    std::string rootPrefix; // "/proc/PID/root" of a process in the mount's namespace
    bool ownNamespace = false;

    bool IsFuse() const {
        // "fuse", "fuseblk", "fuse.fusefat"; "fusectl" is no such mount.
        return type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0;
    }
};

void ReadMountTable(const fs::path& table, const std::string& rootPrefix, bool ownNamespace,
                    std::set<std::string>& seenIds, std::vector<MountEntry>& mounts) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string token; fields >> token;)
            parts.push_back(token);
        const auto dash = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || dash == parts.end() || dash + 2 >= parts.end())
            continue;
        if (!seenIds.insert(parts[0]).second)
            continue; // mount ids are unique across namespaces
        mounts.push_back({parts[0], ParseDeviceNumber(parts[2]), UnescapeMountField(parts[4]),
                          *(dash + 1), UnescapeMountField(*(dash + 2)), rootPrefix, ownNamespace});
    }
}

bool IsPid(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where a /proc link points; empty when it cannot be read. Plain readlink: the filesystem call
// first asks for the link's status, which doubles the cost over every open file of every process.
std::string LinkTarget(const fs::path& link) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The mounts of this process's namespace first, then those only other namespaces see (one
// process read per namespace).
std::vector<MountEntry> ReadAllMounts() {
    std::vector<MountEntry> mounts;
    std::set<std::string> seenIds;
    ReadMountTable("/proc/self/mountinfo", "", true, seenIds, mounts);
    std::set<std::string> namespaces{LinkTarget("/proc/self/ns/mnt")};
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (!IsPid(pid))
            continue;
        const std::string space = LinkTarget(process.path() / "ns" / "mnt");
        if (space.empty() || !namespaces.insert(space).second)
            continue;
        ReadMountTable(process.path() / "mountinfo", "/proc/" + pid + "/root", false, seenIds,
                       mounts);
    }
    return mounts;
}

// The kernel's own device number (20 minor bits), as fdinfo names a FUSE connection: 0:N for a
// plain FUSE mount, the block device's number for fuseblk.
dev_t FromKernelInternalDevice(unsigned long value) {
    return makedev(static_cast<unsigned>(value >> 20), static_cast<unsigned>(value & 0xfffffu));
}

// The kernel's 64-bit device encoding in loop_info64, as a dev_t.
dev_t FromKernelDevice(std::uint64_t encoded) {
    const auto major = static_cast<unsigned>((encoded & 0xfff00u) >> 8);
    const auto minor = static_cast<unsigned>((encoded & 0xffu) | ((encoded >> 12) & 0xfff00u));
    return makedev(major, minor);
}

// One loop device and what it reads.
struct LoopDevice {
    dev_t device = 0;
    std::vector<dev_t> partitions;
    bool known = false; // its backing could be told
    FileKey backingFile{0, 0};
    dev_t backingDevice = 0; // a loop over a block device
};

std::vector<dev_t> PartitionsOf(dev_t device) {
    std::vector<dev_t> partitions;
    const fs::path sys = fs::path("/sys/dev/block") /
                         (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sys, ec)) {
        std::error_code partitionError;
        if (fs::exists(entry.path() / "partition", partitionError))
            partitions.push_back(ParseDeviceNumber(ReadFirstLine(entry.path() / "dev")));
    }
    return partitions;
}

// Devices built on top of `device` (device-mapper, RAID): they write the same bytes.
std::vector<dev_t> HoldersOf(dev_t device) {
    std::vector<dev_t> holders;
    const fs::path sys = fs::path("/sys/dev/block") /
                         (std::to_string(major(device)) + ":" + std::to_string(minor(device))) /
                         "holders";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sys, ec))
        holders.push_back(ParseDeviceNumber(
            ReadFirstLine("/sys/class/block/" + entry.path().filename().string() + "/dev")));
    return holders;
}

// The backing of a loop device by identity (LOOP_GET_STATUS64); where the device may not be
// opened (an ordinary user), by a stat of the path sysfs names.
LoopDevice ReadLoop(const fs::path& sysDir) {
    LoopDevice loop;
    loop.device = ParseDeviceNumber(ReadFirstLine(sysDir / "dev"));
    loop.partitions = PartitionsOf(loop.device);
    const int fd =
        ::open(("/dev/" + sysDir.filename().string()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat node {};
    loop_info64 info{};
    if (fd >= 0) {
        if (::fstat(fd, &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == loop.device &&
            ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
            loop.known = true;
            loop.backingFile = {FromKernelDevice(info.lo_device),
                                static_cast<ino_t>(info.lo_inode)};
            loop.backingDevice = info.lo_rdevice ? FromKernelDevice(info.lo_rdevice) : 0;
        }
        ::close(fd);
    }
    if (loop.known)
        return loop;
    const std::string backing = ReadFirstLine(sysDir / "loop" / "backing_file");
    struct stat found {};
    if (!backing.empty() && StatWithin(backing, found) == Probe::Answered) {
        loop.known = true;
        loop.backingFile = {found.st_dev, found.st_ino};
        loop.backingDevice = S_ISBLK(found.st_mode) ? found.st_rdev : 0;
    }
    return loop;
}

std::vector<LoopDevice> ReadLoops() {
    std::vector<LoopDevice> loops;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
        if (entry.path().filename().string().rfind("loop", 0) == 0 &&
            !ReadFirstLine(entry.path() / "loop" / "backing_file").empty())
            loops.push_back(ReadLoop(entry.path()));
    }
    return loops;
}

// Everything on this host that holds the bytes of one backing, found by identity.
class VolumeCarriers {
public:
    explicit VolumeCarriers(const std::string& backingPath) {
        m_mounts = ReadAllMounts();
        struct stat info {};
        const Probe probe = StatWithin(backingPath, info);
        if (probe == Probe::NoAnswer)
            m_cannotTell = kNoAnswer;
        if (probe != Probe::Answered)
            return;
        if (S_ISBLK(info.st_mode))
            AddDevice(info.st_rdev);
        else if (S_ISREG(info.st_mode))
            m_files.insert({info.st_dev, info.st_ino});
        FollowLoops();
        FindFileSystems();
    }

    bool Carries(dev_t fileSystem) const {
        return fileSystem != 0 && (m_devices.count(fileSystem) || m_fileSystems.count(fileSystem));
    }
    // Why a file system on `fileSystem` cannot be told apart; empty when it can.
    std::string Unknown(dev_t fileSystem) const {
        const auto found = m_unknown.find(fileSystem);
        return found == m_unknown.end() ? std::string() : found->second;
    }
    const std::vector<MountEntry>& Mounts() const { return m_mounts; }
    // Why some mounted file system could not be told apart, empty when every one could.
    std::string AnyUnknown() const {
        if (!m_cannotTell.empty())
            return m_cannotTell;
        for (const MountEntry& mount : m_mounts) {
            if (std::string why = Unknown(mount.device); !why.empty())
                return why;
        }
        return {};
    }

private:
    bool AddDevice(dev_t device) {
        if (device == 0 || !m_devices.insert(device).second)
            return false;
        for (const dev_t partition : PartitionsOf(device))
            AddDevice(partition);
        for (const dev_t holder : HoldersOf(device))
            AddDevice(holder);
        return true;
    }

    bool HoldsBytes(const LoopDevice& loop) const {
        return m_files.count(loop.backingFile) ||
               (loop.backingDevice && m_devices.count(loop.backingDevice));
    }
    bool IsHeld(const LoopDevice& loop) const {
        return m_devices.count(loop.device) ||
               std::any_of(loop.partitions.begin(), loop.partitions.end(),
                           [&](dev_t p) { return m_devices.count(p) != 0; });
    }

    // Loops over the backing carry it (and loops over those); a loop device that is itself the
    // backing, or a partition of one, leads down to the file it reads, which other loops may
    // read too. Repeated until nothing is added, so chains of any length are followed.
    void FollowLoops() {
        const std::vector<LoopDevice> loops = ReadLoops();
        for (bool added = true; added;) {
            added = false;
            for (const LoopDevice& loop : loops) {
                if (!loop.known)
                    continue;
                if (HoldsBytes(loop))
                    added = AddDevice(loop.device) || added;
                if (IsHeld(loop)) {
                    if (loop.backingDevice)
                        added = AddDevice(loop.backingDevice) || added;
                    else
                        added = m_files.insert(loop.backingFile).second || added;
                }
            }
        }
        for (const LoopDevice& loop : loops) {
            if (!loop.known) {
                m_unknown[loop.device] = "a loop device whose backing cannot be read is in use";
                for (const dev_t partition : loop.partitions)
                    m_unknown[partition] = m_unknown[loop.device];
            }
        }
    }

    // A kernel mount of a carrying device, a mount whose source names the image file or such a
    // device (ntfs-3g names the image it serves), and FUSE file systems whose servers read any
    // of these.
    void FindFileSystems() {
        for (const MountEntry& mount : m_mounts) {
            if (m_devices.count(mount.device)) {
                m_fileSystems.insert(mount.device);
                continue;
            }
            if (mount.source.empty() || mount.source[0] != '/')
                continue;
            struct stat info {};
            const Probe probe = StatWithin(mount.rootPrefix + mount.source, info);
            if (probe == Probe::NoAnswer)
                m_unknown[mount.device] = kNoAnswer;
            else if (probe == Probe::Answered && IsCarrierFile(info))
                m_fileSystems.insert(mount.device);
        }
        if (std::any_of(m_mounts.begin(), m_mounts.end(),
                        [](const MountEntry& mount) { return mount.IsFuse(); }))
            FindFuseCarriers();
    }

    bool IsCarrierFile(const struct stat& info) const {
        if (S_ISBLK(info.st_mode))
            return m_devices.count(info.st_rdev) != 0;
        if (S_ISREG(info.st_mode))
            return m_files.count({info.st_dev, info.st_ino}) != 0;
        // A folder or file on a carrying file system: a pass-through FUSE file system.
        return Carries(info.st_dev);
    }

    struct FuseServer {
        std::vector<std::string> openPaths; // /proc/PID/fd/N, cwd and root
        std::vector<dev_t> connections;
        bool carries = false;
    };

    // A FUSE server holds /dev/fuse open, and its fdinfo names the connection: the device number
    // of the file system it serves. A FUSE mount no inspected server
    // claims cannot be told apart (another user's server, or one in a hidden process).
    void FindFuseCarriers() {
        std::vector<FuseServer> servers;
        std::set<dev_t> claimed;
        std::error_code ec;
        for (const auto& process : fs::directory_iterator("/proc", ec)) {
            const std::string pid = process.path().filename().string();
            if (!IsPid(pid))
                continue;
            FuseServer server;
            bool holdsFuse = false;
            std::error_code fdError;
            for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
                const std::string target = LinkTarget(fd.path());
                if (target == "/dev/fuse") {
                    holdsFuse = true;
                    const std::string connection = FdInfoField(
                        process.path() / "fdinfo" / fd.path().filename(), "fuse_connection");
                    if (!connection.empty())
                        server.connections.push_back(FromKernelInternalDevice(
                            std::strtoul(connection.c_str(), nullptr, 10)));
                } else if (!target.empty() && target[0] == '/') {
                    server.openPaths.push_back(fd.path().string());
                }
            }
            if (!holdsFuse)
                continue;
            server.openPaths.push_back((process.path() / "cwd").string());
            claimed.insert(server.connections.begin(), server.connections.end());
            servers.push_back(std::move(server));
        }
        // Pass-through file systems stack: repeat until no server is added.
        for (bool added = true; added;) {
            added = false;
            for (FuseServer& server : servers) {
                if (server.carries || !ServerReadsCarrier(server))
                    continue;
                server.carries = added = true;
                m_fileSystems.insert(server.connections.begin(), server.connections.end());
                if (server.connections.empty())
                    m_carrierWithoutConnection = true;
            }
        }
        std::vector<const MountEntry*> unclaimed;
        for (const MountEntry& mount : m_mounts) {
            if (!mount.IsFuse() || claimed.count(mount.device) || Carries(mount.device) ||
                IsDeadFuseMount(mount.rootPrefix + mount.mountPoint))
                continue;
            if (m_carrierWithoutConnection)
                m_fileSystems.insert(mount.device); // served by the carrier we cannot place
            else
                unclaimed.push_back(&mount);
        }
        if (unclaimed.empty())
            return;
        // A server that ended after the mounts were read (its file system being unmounted) is
        // claimed by nobody: only a mount still there is one that cannot be told apart.
        std::set<std::string> stillMounted;
        for (const MountEntry& mount : ReadAllMounts())
            stillMounted.insert(mount.id);
        for (const MountEntry* mount : unclaimed) {
            if (stillMounted.count(mount->id))
                m_unknown.try_emplace(mount->device, kOtherUsersServer);
        }
    }

    bool ServerReadsCarrier(const FuseServer& server) {
        for (const std::string& path : server.openPaths) {
            struct stat info {};
            const Probe probe = StatWithin(path, info);
            if (probe == Probe::NoAnswer) {
                for (const dev_t connection : server.connections)
                    m_unknown.try_emplace(connection, kNoAnswer);
                return false;
            }
            if (probe == Probe::Answered && IsCarrierFile(info))
                return true;
        }
        return false;
    }

    // "key:\tvalue" lines of /proc/PID/fdinfo/FD.
    static std::string FdInfoField(const fs::path& fdInfo, const std::string& key) {
        std::ifstream in(fdInfo);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key + ":", 0) == 0) {
                const auto value = line.find_first_not_of(" \t", key.size() + 1);
                return value == std::string::npos ? std::string() : line.substr(value);
            }
        }
        return {};
    }

    std::vector<MountEntry> m_mounts;
    std::set<FileKey> m_files;              // the image file and the files loops over it read
    std::set<dev_t> m_devices;              // block devices over those bytes, with their partitions
    std::set<dev_t> m_fileSystems;          // st_dev of mounted file systems that carry the volume
    std::map<dev_t, std::string> m_unknown; // file systems that cannot be told apart, and why
    std::string m_cannotTell;
    bool m_carrierWithoutConnection = false;
};

// stat of `folder`, or of its nearest existing ancestor when it does not exist yet, with a
// bounded wait.
Probe StatNearestExisting(const fs::path& folder, struct stat& info) {
    std::error_code ec;
    fs::path path = fs::absolute(folder, ec);
    if (ec)
        return Probe::Failed;
    for (;;) {
        const Probe probe = StatWithin(path.string(), info);
        if (probe != Probe::Failed)
            return probe;
        if (!path.has_relative_path())
            return Probe::Failed;
        path = path.parent_path();
    }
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

BackingUse FindBackingUse(const std::string& backingPath) {
    const VolumeCarriers carriers(backingPath);
    BackingUse use;
    for (const MountEntry& mount : carriers.Mounts()) {
        if (!carriers.Carries(mount.device))
            continue;
        use.mounted = true;
        if (mount.ownNamespace)
            use.mountPoints.push_back(mount.mountPoint);
    }
    if (!use.mounted)
        use.cannotTell = carriers.AnyUnknown();
    return use;
}

bool IsBackingMounted(const std::string& backingPath) {
    return FindBackingUse(backingPath).mounted;
}

std::vector<std::string> MountPointsOf(const std::string& backingPath) {
    return FindBackingUse(backingPath).mountPoints;
}

FolderPlace WhereFolderLies(const std::filesystem::path& folder, const std::string& backingPath,
                            std::string& reason) {
    reason.clear();
    struct stat info {};
    const Probe probe = StatNearestExisting(folder, info);
    if (probe == Probe::NoAnswer) {
        reason = "the folder does not answer (its file system has stopped responding)";
        return FolderPlace::CannotTell;
    }
    if (probe == Probe::Failed)
        return FolderPlace::Elsewhere;
    const VolumeCarriers carriers(backingPath);
    if (carriers.Carries(info.st_dev))
        return FolderPlace::OnBacking;
    reason = carriers.Unknown(info.st_dev);
    return reason.empty() ? FolderPlace::Elsewhere : FolderPlace::CannotTell;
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
