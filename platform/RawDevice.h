// Raw byte access to the backing of a drive (a block device or a disk image file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Why a backing could not be opened; the windows pick a message from it. Unsupported: an image
// container of a format that cannot be read. ReadOnly: a write open of an image container.
enum class AccessError { None, NotFound, AccessDenied, Busy, Mounted, Io, Unsupported, ReadOnly };

// One open backing, limited to the byte window of one volume (a partition or the whole file).
// Transfers succeed only when every byte moved; a transfer that reaches past the window fails.
class RawDevice {
public:
    virtual ~RawDevice() = default;

    // Reads `lengthBytes` at `byteOffset` inside the volume window. False on any shortfall.
    virtual bool ReadAt(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) = 0;
    // Writes `lengthBytes` at `byteOffset`; only possible on a device opened for writing.
    virtual bool WriteAt(std::uint64_t byteOffset, const void* buffer, std::size_t lengthBytes) = 0;
    // Size of the volume window in bytes.
    virtual std::uint64_t SizeBytes() const = 0;
    // Smallest transfer unit the backing accepts (the device's logical sector size, 512 for
    // images).
    virtual std::uint32_t TransferUnitBytes() const = 0;
    // Takes a shared lock on the backing for long reads (a restore), so that a wipe, which
    // needs the lock exclusively, waits for them; waits briefly for a wipe in progress. False
    // when the lock could not be had (the reads are still possible).
    virtual bool LockShared() { return true; }
};

// Opens the byte window [offsetBytes, offsetBytes + sizeBytes) of `backingPath`.
// sizeBytes 0 means "to the end of the backing". Read-only unless `forWriting`; a write open is
// refused while the volume is mounted anywhere on the host (or the program cannot tell:
// Mounted, with the reason in LastOpenErrorText), and holds the backing exclusively: a block
// device is opened exclusively, and every write open takes an exclusive lock on the backing,
// waiting briefly for another writer or a restore to finish (Busy, "the drive is busy").
// An image container (E01, VMDK, ...) is told by its content and read as the disk it holds; it is
// never opened for writing.
std::unique_ptr<RawDevice> OpenRawDevice(const std::string& backingPath, std::uint64_t offsetBytes,
                                         std::uint64_t sizeBytes, bool forWriting,
                                         AccessError& error);

// The system backend behind OpenRawDevice (one per operating system).
std::unique_ptr<RawDevice> OpenSystemRawDevice(const std::string& backingPath,
                                               std::uint64_t offsetBytes, std::uint64_t sizeBytes,
                                               bool forWriting, AccessError& error);

// The text of why the last open on this thread failed ("Permission denied", "No such file or
// directory", "this image format is not supported (Ex01)"); empty after one that succeeded.
const std::string& LastOpenErrorText();
// The same for the last system-backend open alone.
const std::string& LastSystemOpenErrorText();

// Stands in for the system backend while set (tests: a device that fails chosen sectors); an
// empty function brings the system backend back. Set only while no drive is open.
using RawDeviceOpener = std::function<std::unique_ptr<RawDevice>(
    const std::string& backingPath, std::uint64_t offsetBytes, std::uint64_t sizeBytes,
    bool forWriting, AccessError& error)>;
void SetRawDeviceOpener(RawDeviceOpener opener);

// Size in bytes of a file or block device (of the disk inside an image container), 0 when it
// cannot be determined.
std::uint64_t BackingSizeBytes(const std::string& backingPath);
// The system backend's size of a file or block device as it lies on the host.
std::uint64_t SystemBackingSizeBytes(const std::string& backingPath);

} // namespace platform
