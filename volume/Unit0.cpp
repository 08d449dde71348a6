// Sector access and file-system detection for the current drive.
#include "volume/Unit0.h"
#include "platform/Drives.h"
#include "volume/BootSector.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

VolumeGeometry Geometry;

// The backing a KeepDriveOpen scope holds open, and for which drive.
struct KeepDriveOpen::HeldDrive {
    std::string drive;
    bool writable = false;
    std::unique_ptr<platform::RawDevice> device;
    std::uint64_t sizeBytes = 0;
};

namespace {

// Set and cleared only by KeepDriveOpen on the thread that owns the scope, while no reads run.
KeepDriveOpen::HeldDrive* g_heldDrive = nullptr;

// The held backing when it is the current drive's (and writable, when `forWriting`).
platform::RawDevice* HeldDevice(bool forWriting = false) {
    // Returns null when no scope holds a drive, when the held drive is no longer the current one,
    // or when writing is asked of a read-only hold.
    if (!g_heldDrive || g_heldDrive->drive != Geometry.CurrentDrive ||
        (forWriting && !g_heldDrive->writable))
        return nullptr;
    return g_heldDrive->device.get();
}

// Set only by OpenCurrentDrive, so calls served by a held backing leave it as it was.
platform::AccessError g_lastAccessError = platform::AccessError::None;
// ReadSectors calls that failed since the last one that succeeded.
std::atomic<std::uint64_t> g_readsFailedInARow{0};
// Eight steps of 512 bytes give the probed sizes 512, 1024, and so on up to 4096.
constexpr int kProbeSteps = 8;
constexpr std::int32_t kProbeUnitBytes = 512;

std::unique_ptr<platform::RawDevice> OpenCurrentDrive(bool forWriting) {
    const auto drive = platform::DriveTable::Find(Geometry.CurrentDrive);
    if (!drive) {
        g_lastAccessError = platform::AccessError::NotFound;
        return nullptr;
    }
    auto device = platform::OpenRawDevice(drive->backingPath, drive->offsetBytes, drive->sizeBytes,
                                          forWriting, g_lastAccessError);
    return device;
}

// Byte position of a sector; false when it does not fit in 64 bits.
bool SectorToByte(std::uint64_t sector, std::uint64_t& byteOffset) {
    // Guards the multiplication. With 512-byte sectors, any sector above UINT64_MAX / 512 is
    // refused instead of wrapping round.
    if (Geometry.BytesPerSector <= 0)
        return false;
    const auto bytesPerSector = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    if (sector > UINT64_MAX / bytesPerSector)
        return false;
    byteOffset = sector * bytesPerSector;
    return true;
}

} // namespace

void ResetVolumeGeometry() {
    Geometry = VolumeGeometry{};
}

bool ReadSectors(std::uint64_t sector, void* buffer, std::uint32_t count) {
    std::uint64_t byteOffset = 0;
    std::unique_ptr<platform::RawDevice> opened;
    platform::RawDevice* device = nullptr;
    // A zero count, or a sector past the 64-bit byte range, opens nothing and takes the failure
    // path below, which counts as a failed read.
    if (count > 0 && SectorToByte(sector, byteOffset)) {
        device = HeldDevice();
        if (!device) {
            opened = OpenCurrentDrive(false);
            device = opened.get();
        }
    }
    // A backing opened just for this call is closed when `opened` goes out of scope.
    if (device && device->ReadAt(byteOffset, buffer, count)) {
        g_readsFailedInARow.store(0, std::memory_order_relaxed);
        return true;
    }
    g_readsFailedInARow.fetch_add(1, std::memory_order_relaxed);
    // A read that fails leaves zeros, whatever part of the data arrived. (Zeroing only here
    // spares large reads a second pass over their buffer.)
    std::memset(buffer, 0, count);
    return false;
}

std::uint64_t ReadSectorsEach(std::uint64_t sector, std::uint8_t* buffer, std::uint64_t count,
                              std::uint64_t usefulBytes, std::vector<bool>* sectorReadable) {
    if (sectorReadable)
        sectorReadable->clear();
    if (count == 0)
        return 0;
    // Without a sector size nothing is read: the buffer is zeroed and every useful byte counts as
    // unreadable.
    if (Geometry.BytesPerSector <= 0) {
        std::memset(buffer, 0, count);
        return std::min(usefulBytes, count);
    }
    const auto bytesPerSector = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    const bool whole = ReadSectors(sector, buffer, static_cast<std::uint32_t>(count));
    // Each sector's flag starts as the result of the whole read, and the loop below overwrites
    // each flag when that read failed.
    if (sectorReadable)
        sectorReadable->assign((count + bytesPerSector - 1) / bytesPerSector, whole);
    if (whole)
        return 0;
    std::uint64_t unreadable = 0;
    // Only the bytes inside `usefulBytes` are counted. For example, with count 1536, 512-byte
    // sectors and usefulBytes 1000, a failed sector 1 (offset 512) adds min(512, 488) = 488.
    for (std::uint64_t i = 0, offset = 0; offset < count; ++i, offset += bytesPerSector) {
        const bool read =
            ReadSectors(sector + i, buffer + offset,
                        static_cast<std::uint32_t>(std::min(bytesPerSector, count - offset)));
        if (sectorReadable)
            (*sectorReadable)[i] = read;
        if (!read && offset < usefulBytes)
            unreadable += std::min(bytesPerSector, usefulBytes - offset);
    }
    return unreadable;
}

bool WriteSectors(std::uint64_t sector, const void* buffer, std::uint32_t count) {
    std::uint64_t byteOffset = 0;
    if (count == 0 || !SectorToByte(sector, byteOffset))
        return false;
    // A held backing takes writes only in a Write scope. Otherwise each write opens its own
    // writable handle.
    if (platform::RawDevice* held = HeldDevice(true))
        return held->WriteAt(byteOffset, buffer, count);
    auto device = OpenCurrentDrive(true);
    return device && device->WriteAt(byteOffset, buffer, count);
}

bool DriveStoppedResponding() {
    // Below the threshold no disk read is made, so isolated bad sectors cost nothing here.
    if (g_readsFailedInARow.load(std::memory_order_relaxed) < kReadsFailedBeforeProbe)
        return false;
    // At least 512 bytes, even when BytesPerSector is smaller.
    std::vector<std::uint8_t> first(
        static_cast<std::size_t>(std::max(Geometry.BytesPerSector, kProbeUnitBytes)));
    // A success resets the run: the next probe waits for another run as long.
    return !ReadSectors(0, first.data(), static_cast<std::uint32_t>(first.size()));
}

platform::AccessError LastAccessError() {
    return g_lastAccessError;
}

std::uint64_t CurrentVolumeBytes() {
    // The size stored when the scope opened; no reopen is made.
    if (HeldDevice())
        return g_heldDrive->sizeBytes;
    auto device = OpenCurrentDrive(false);
    return device ? device->SizeBytes() : 0;
}

KeepDriveOpen::KeepDriveOpen(DriveUse use) {
    const bool forWriting = use == DriveUse::Write;
    // When an outer scope already holds the drive, this scope takes nothing on. m_held stays
    // empty, so the destructor restores nothing.
    if (HeldDevice(forWriting)) {
        m_isOpen = true;
        return;
    }
    auto device = OpenCurrentDrive(forWriting);
    if (!device)
        return;
    if (use == DriveUse::Restore)
        device->LockShared(); // best effort: the reads are harmless without it
    m_held = std::make_unique<HeldDrive>();
    m_held->drive = Geometry.CurrentDrive;
    m_held->writable = forWriting;
    m_held->sizeBytes = device->SizeBytes();
    m_held->device = std::move(device);
    // The outer hold is saved and restored by the destructor. This relies on scopes ending in the
    // reverse order they began.
    m_outer = g_heldDrive;
    g_heldDrive = m_held.get();
    m_isOpen = true;
}

KeepDriveOpen::~KeepDriveOpen() {
    if (m_held)
        g_heldDrive = m_outer;
}

bool ProbeSectorSize(std::vector<std::uint8_t>& buffer) {
    for (int step = 1; step <= kProbeSteps; ++step) {
        // Each step sets the shared sector size before reading, so a probe that fails throughout
        // leaves BytesPerSector at 4096.
        Geometry.BytesPerSector = kProbeUnitBytes * step;
        buffer.assign(static_cast<std::size_t>(Geometry.BytesPerSector), 0);
        if (ReadSectors(0, buffer.data(), static_cast<std::uint32_t>(buffer.size())))
            return true;
    }
    return false;
}

std::uint8_t DetectFileSystem(const std::string& drive) {
    if (drive.empty())
        return 0;
    Geometry.CurrentDrive = platform::NormaliseDriveLetter(drive);
    // A name the drive table cannot normalise is kept as given.
    if (Geometry.CurrentDrive.empty())
        Geometry.CurrentDrive = drive;
    std::vector<std::uint8_t> bootSector;
    if (!ProbeSectorSize(bootSector))
        return 0;
    return ClassifyBootSector(bootSector);
}
