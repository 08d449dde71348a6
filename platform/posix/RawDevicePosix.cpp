// POSIX backend of raw device access: pread/pwrite on image files and block devices.
#include "platform/RawDevice.h"
#include "platform/posix/MountInfo.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// One system call moves at most this much; larger transfers are continued.
constexpr std::size_t kMaxTransferBytes = std::size_t{1} << 30;

// How long a lock on a backing is waited for before the drive counts as busy: wipes and the
// reads around them take a moment, a restore may take long.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// The system's text of the last failed open on this thread.
thread_local std::string t_lastOpenErrorText;

// Records why an open failed and gives the class the windows pick their message from.
AccessError Failed(AccessError error, std::string text) {
    t_lastOpenErrorText = std::move(text);
    return error;
}

AccessError ErrorFromErrno(int code) {
    switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return AccessError::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return AccessError::AccessDenied;
    case EBUSY:
        return AccessError::Busy;
    default:
        return AccessError::Io;
    }
}

// An advisory lock on the open backing (`operation` LOCK_SH or LOCK_EX), retried for kLockWait.
// On a block device the lock sits on the device node, which every opener of it shares.
bool LockWithin(int fd, int operation) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLockRetry);
    }
}

class PosixRawDevice final : public RawDevice {
public:
    PosixRawDevice(int fd, std::uint64_t offsetBytes, std::uint64_t sizeBytes,
                   std::uint32_t unitBytes)
        : m_fd(fd), m_offsetBytes(offsetBytes), m_sizeBytes(sizeBytes), m_unitBytes(unitBytes) {}
    ~PosixRawDevice() override { ::close(m_fd); }

    bool ReadAt(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) override {
        if (!InsideWindow(byteOffset, lengthBytes))
            return false;
        auto* out = static_cast<unsigned char*>(buffer);
        std::uint64_t position = m_offsetBytes + byteOffset;
        while (lengthBytes > 0) {
            const std::size_t step =
                lengthBytes < kMaxTransferBytes ? lengthBytes : kMaxTransferBytes;
            const ssize_t moved = ::pread(m_fd, out, step, static_cast<off_t>(position));
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved <= 0)
                return false; // error or end of the backing
            out += moved;
            position += static_cast<std::uint64_t>(moved);
            lengthBytes -= static_cast<std::size_t>(moved);
        }
        return true;
    }

    bool WriteAt(std::uint64_t byteOffset, const void* buffer, std::size_t lengthBytes) override {
        if (!InsideWindow(byteOffset, lengthBytes))
            return false;
        const auto* in = static_cast<const unsigned char*>(buffer);
        std::uint64_t position = m_offsetBytes + byteOffset;
        while (lengthBytes > 0) {
            const std::size_t step =
                lengthBytes < kMaxTransferBytes ? lengthBytes : kMaxTransferBytes;
            const ssize_t moved = ::pwrite(m_fd, in, step, static_cast<off_t>(position));
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved <= 0)
                return false;
            in += moved;
            position += static_cast<std::uint64_t>(moved);
            lengthBytes -= static_cast<std::size_t>(moved);
        }
        return ::fsync(m_fd) == 0 || errno == EINVAL;
    }

    std::uint64_t SizeBytes() const override { return m_sizeBytes; }
    std::uint32_t TransferUnitBytes() const override { return m_unitBytes; }
    bool LockShared() override { return LockWithin(m_fd, LOCK_SH); }

private:
    // Whole transfer units at unit-aligned positions, inside the volume window: what a raw
    // device accepts, so images behave like devices.
    bool InsideWindow(std::uint64_t byteOffset, std::size_t lengthBytes) const {
        if (lengthBytes == 0 || byteOffset % m_unitBytes != 0 || lengthBytes % m_unitBytes != 0)
            return false;
        return byteOffset <= m_sizeBytes && lengthBytes <= m_sizeBytes - byteOffset;
    }

    int m_fd;
    std::uint64_t m_offsetBytes;
    std::uint64_t m_sizeBytes;
    std::uint32_t m_unitBytes;
};

std::uint64_t SizeOfOpenBacking(int fd, const struct stat& info) {
    if (S_ISBLK(info.st_mode)) {
        std::uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0)
            return bytes;
        return 0;
    }
    return info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::uint32_t TransferUnitOf(int fd, const struct stat& info) {
    if (S_ISBLK(info.st_mode)) {
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= 65536)
            return static_cast<std::uint32_t>(logical);
    }
    return 512;
}

// What a refused open lacks, in the terms of the device's rights, so the user knows which to
// ask for: "read access needed (owner root, group disk, mode 0660)".
std::string RightsNeeded(const struct stat& info, bool forWriting) {
    const struct passwd* owner = ::getpwuid(info.st_uid);
    const struct group* group = ::getgrgid(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string(forWriting ? "read and write access" : "read access") + " needed (owner " +
           (owner ? owner->pw_name : std::to_string(info.st_uid)) + ", group " +
           (group ? group->gr_name : std::to_string(info.st_gid)) + ", mode " + mode + ")";
}

} // namespace

std::unique_ptr<RawDevice> OpenSystemRawDevice(const std::string& backingPath,
                                               std::uint64_t offsetBytes, std::uint64_t sizeBytes,
                                               bool forWriting, AccessError& error) {
    error = AccessError::None;
    if (forWriting) {
        const BackingUse use = FindBackingUse(backingPath);
        if (use.mounted || !use.cannotTell.empty()) {
            error = Failed(AccessError::Mounted,
                           use.mounted
                               ? "the volume is mounted"
                               : "whether the volume is mounted cannot be told: " + use.cannotTell);
            return nullptr;
        }
    }
    int flags = O_CLOEXEC | (forWriting ? O_RDWR : O_RDONLY);
    struct stat info {};
    if (::stat(backingPath.c_str(), &info) != 0) {
        error = Failed(ErrorFromErrno(errno), std::strerror(errno));
        return nullptr;
    }
    if (forWriting && S_ISBLK(info.st_mode))
        flags |= O_EXCL; // refused while any other user (a mount) holds the device
    const int fd = ::open(backingPath.c_str(), flags);
    if (fd < 0) {
        const int openErrno = errno;
        std::string text = std::strerror(openErrno);
        if (openErrno == EACCES || openErrno == EPERM)
            text += "; " + RightsNeeded(info, forWriting);
        error = Failed(ErrorFromErrno(openErrno), text);
        return nullptr;
    }
    if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = Failed(AccessError::NotFound, "not a block device or disk image file");
        return nullptr;
    }
    // One writer at a time, and none while a restore reads (it holds the lock shared).
    if (forWriting && !LockWithin(fd, LOCK_EX)) {
        ::close(fd);
        error = Failed(AccessError::Busy, "the drive is busy");
        return nullptr;
    }
    const std::uint64_t backingBytes = SizeOfOpenBacking(fd, info);
    if (offsetBytes > backingBytes) {
        ::close(fd);
        error = Failed(AccessError::Io, "the volume starts past the end of its device");
        return nullptr;
    }
    t_lastOpenErrorText.clear();
    std::uint64_t windowBytes = backingBytes - offsetBytes;
    if (sizeBytes != 0 && sizeBytes < windowBytes)
        windowBytes = sizeBytes;
    return std::make_unique<PosixRawDevice>(fd, offsetBytes, windowBytes, TransferUnitOf(fd, info));
}

const std::string& LastSystemOpenErrorText() {
    return t_lastOpenErrorText;
}

std::uint64_t SystemBackingSizeBytes(const std::string& backingPath) {
    struct stat info {};
    if (::stat(backingPath.c_str(), &info) != 0)
        return 0;
    if (S_ISREG(info.st_mode))
        return info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (!S_ISBLK(info.st_mode))
        return 0;
    const int fd = ::open(backingPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::uint64_t bytes = SizeOfOpenBacking(fd, info);
    ::close(fd);
    return bytes;
}

} // namespace platform
