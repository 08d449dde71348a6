// Shared state of the volume being worked on and the only routines that touch its sectors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RawDevice.h"

// One extent of the MFT: first cluster (absolute) and length in clusters.
struct MftExtent {
    std::int64_t firstCluster = 0;
    std::int64_t clusterCount = 0;
};

// The geometry of the current volume, set before every action on a drive.
struct VolumeGeometry {
    std::string CurrentDrive;        // "C:", no trailing backslash
    std::uint8_t FileSystemCode = 0; // 12, 16, 32 FAT; 64 NTFS; 128 exFAT; 0 not recognised
    std::int32_t BytesPerSector = 512;
    std::int32_t SectorPerCluster = 0;
    std::uint64_t SectorCount = 0; // of the volume, as its boot sector declares it

    // FAT
    std::int32_t BytesPerCluster = 0;
    std::int64_t ClusterCount = 0; // data clusters
    std::uint32_t SectorBeforeFat = 0;
    std::uint32_t NFATCopy = 0;
    std::uint32_t FatSectors = 0;
    std::uint32_t StartDataSector = 0; // first sector after the FAT copies
    std::uint32_t RootDirSectors = 0;
    std::uint32_t FirstDataSector = 0; // sector of cluster 2
    std::uint32_t RootCluster = 0;     // FAT32 root directory cluster

    // NTFS
    std::int64_t MftCluster = 0;
    std::int32_t BytesPerRecordMFT = 0;
    std::vector<MftExtent> MftRunList;
    // Bytes of the MFT's recorded size that its run list does not reach (0 for a whole list):
    // the scan counts the records there as unreadable and warns.
    std::uint64_t MftRunListShortBytes = 0;
};

extern VolumeGeometry Geometry;

// Resets `Geometry` to its start values (tests call this in their set-up).
void ResetVolumeGeometry();

// Reads `count` bytes from sector `sector` of `Geometry.CurrentDrive` into `buffer`; the buffer is
// zero-filled first. True only when all bytes were read. Opens and closes the backing per call,
// unless a KeepDriveOpen scope holds that drive open.
bool ReadSectors(std::uint64_t sector, void* buffer, std::uint32_t count);

// ReadSectors of `count` bytes that, when it fails, reads them again one sector at a time in
// order, so a bad sector costs only its own bytes (left zero). Returns how many of the first
// `usefulBytes` could not be read; `sectorReadable`, when given, gets one flag per sector.
std::uint64_t ReadSectorsEach(std::uint64_t sector, std::uint8_t* buffer, std::uint64_t count,
                              std::uint64_t usefulBytes,
                              std::vector<bool>* sectorReadable = nullptr);

// Writes `count` bytes at sector `sector`. True only when every byte was written. The only write
// path to a volume; refused while the volume is mounted or another writer holds it (Busy).
bool WriteSectors(std::uint64_t sector, const void* buffer, std::uint32_t count);

// True when the drive no longer answers: at least kReadsFailedBeforeProbe reads in a row have
// failed (since the last that succeeded) and a read of the volume's first sector fails now too.
// A run of bad sectors on a drive that still answers is no such end. Reads the disk only when
// the run is that long; safe from several threads.
inline constexpr std::uint64_t kReadsFailedBeforeProbe = 64;
bool DriveStoppedResponding();

// Why the last ReadSectors / WriteSectors failed to open the drive (None when it opened).
platform::AccessError LastAccessError();

// Size in bytes of the current drive's volume, 0 when it cannot be opened.
std::uint64_t CurrentVolumeBytes();

// What a KeepDriveOpen scope holds the drive open for.
enum class DriveUse {
    Read,    // long work of many reads
    Restore, // reads a wipe must not change under it: a shared lock makes wipes wait
    Write,   // a wipe: the only writer, holding the drive exclusively from its first read of what
             // it changes to its last write, so two wipes never work from the same stale bytes
};

// Keeps the current drive open while it lives, for long work of many reads (a restore of
// thousands of files) or for a wipe: ReadSectors and CurrentVolumeBytes on that drive then use
// the open backing (one positioned read per call, the volume size read once) instead of opening
// it per call, and WriteSectors uses it in a Write scope. Reads from several threads at once are
// safe while the scope lives; the scope itself is made and ended on one thread, with no reads
// running. Outside a Write scope WriteSectors opens its own handle. Scopes nest; an inner one
// for the drive already held adds nothing (a Write scope inside a Read scope opens its own).
class KeepDriveOpen {
public:
    explicit KeepDriveOpen(DriveUse use = DriveUse::Read);
    ~KeepDriveOpen();
    KeepDriveOpen(const KeepDriveOpen&) = delete;
    KeepDriveOpen& operator=(const KeepDriveOpen&) = delete;

    // True when reads (and for a Write scope, writes) on the current drive go through a held
    // backing; false when the drive could not be opened (LastAccessError says why; reads then
    // open per call, as outside).
    bool IsOpen() const { return m_isOpen; }

    struct HeldDrive; // the open backing, known only to the sector routines

private:
    std::unique_ptr<HeldDrive> m_held; // empty when an outer scope already holds the drive
    HeldDrive* m_outer = nullptr;      // the scope held before this one, restored at the end
    bool m_isOpen = false;
};

// Reads sector 0 at 512, 1024, … 4096 bytes and keeps the first size that reads as
// `BytesPerSector`. False when no size reads.
bool ProbeSectorSize(std::vector<std::uint8_t>& buffer);

// Classifies the drive's boot sector: 16 FAT12/FAT16, 32 FAT32, 64 NTFS, 128 exFAT
// (kExfatFileSystemCode), 0 anything else.
// Sets `CurrentDrive` and `BytesPerSector` (the probed size).
std::uint8_t DetectFileSystem(const std::string& drive);
