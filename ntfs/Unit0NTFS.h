// NTFS geometry, the MFT's location, the data-run decoder and the facts of one MFT record
// (`CurrentMftFile`) that restore, preview and wipe share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ntfs/MftRecord.h"

// One extent of a file: absolute first cluster and length in clusters. A sparse run is a hole
// (no clusters on disk) that reads as zeros.
struct DataRun {
    std::int64_t startCluster = 0;
    std::int64_t clusterCount = 0;
    bool sparse = false;
};

// Decodes the run list that starts at `position` of `bytes` and appends each run, with its
// start cluster made absolute, to `runs`. A run without an offset field is a hole; decoding goes
// on after it. True when the list ends at its terminating zero byte; false when it is damaged
// (a field wider than 8 bytes, a zero length, a negative start cluster, or the list running past
// `bytes`), with the runs before the damage kept.
bool DecodeDataRuns(std::span<const std::uint8_t> bytes, std::size_t position,
                    std::vector<DataRun>& runs);

// The boot-sector fields of an NTFS volume, decoded and checked.
struct NtfsBootFields {
    std::uint32_t bytesPerSector = 0;    // power of two, 512 to 4096
    std::uint32_t sectorsPerCluster = 0; // power of two, never 0
    std::uint64_t mftCluster = 0;        // non-zero
    std::uint32_t recordBytes = 0;       // power of two, 512 to 4096
    std::uint64_t totalSectors = 0;      // the volume's size as the file system records it
};

// Decodes a boot sector. Empty when a field is out of its limits.
std::optional<NtfsBootFields> DecodeNtfsBoot(std::span<const std::uint8_t> sector);

// Reads the boot sector of `Geometry.CurrentDrive` and sets `BytesPerSector`, `SectorPerCluster`,
// `MftCluster` and the record size the boot sector gives (`BytesPerRecordMFT`). False: the caller
// shows "Error reading boot sector (NTFS) !".
bool ReadNtfsGeometry();

// Reads MFT record 0 and sets `MftRunList`; checks the record size against the record, and
// every run and the MFT's size against the volume the boot sector declares (or the device, when
// larger). Runs
// that lie past the end of a device shorter than its volume (a cut image, a failing disk) are
// kept: the scan reads what is there and says what it could not. Requires ReadNtfsGeometry.
// False: the caller shows "MFT list reading error !".
bool ReadMftRunList();

// Bytes in one cluster of the current volume.
std::uint64_t NtfsClusterBytes();
// First sector of a cluster.
std::uint64_t NtfsClusterToSector(std::uint64_t cluster);
// How many of `count` clusters from `startCluster` lie inside a volume of `volumeClusters`.
inline std::uint64_t ClustersWithin(std::int64_t startCluster, std::uint64_t count,
                                    std::uint64_t volumeClusters) {
    if (startCluster < 0 || static_cast<std::uint64_t>(startCluster) >= volumeClusters)
        return 0;
    return std::min(count, volumeClusters - static_cast<std::uint64_t>(startCluster));
}
// True when `clusterCount` clusters from `startCluster` lie inside a volume of `volumeBytes`.
bool ClustersInsideVolume(std::int64_t startCluster, std::int64_t clusterCount,
                          std::uint64_t volumeBytes);

// The facts of one MFT record, shared by the scan and the results window.
struct TMFTFile {
    std::int64_t RecordNumber = 0;
    std::int64_t ParentRecord = 0;
    std::string Name;                  // UTF-8
    std::string Path;                  // "C:\a\b\"
    std::int64_t Size = 0;             // data size in bytes
    std::optional<std::uint64_t> Date; // creation time as a FILETIME (UTC)
    bool Resident = false;
    std::int32_t ResidentLength = 0;
    std::vector<std::uint8_t> ResidentData;
    std::vector<DataRun> Runs;
    // What it takes to copy the data exactly.
    bool RunsComplete = true; // false: the run list is damaged and ends early
    bool Compressed = false;
    bool Encrypted = false;
    unsigned CompressionUnitLog2 = 0;
    std::int64_t InitializedSize = 0; // bytes past this read as zeros
};

extern TMFTFile CurrentMftFile;

// Where a file's attributes lie once its $ATTRIBUTE_LIST is followed into its extension records.
struct FileAttributes {
    std::span<const std::uint8_t> baseRecord;
    RecordAttributes base;                    // the walk of the base record
    std::span<const std::uint8_t> nameRecord; // the record holding `fileName`
    std::size_t fileName = 0;
    std::span<const std::uint8_t> dataRecord; // the record holding `data`
    std::size_t data = 0;                     // the unnamed $DATA extent from cluster 0
    bool hasIndex = false;
    // With an attribute list: every extent of the unnamed $DATA (record, attribute offset), in
    // the order of the clusters of the file they map. Without one, `data` is the only extent.
    std::vector<std::pair<std::span<const std::uint8_t>, std::size_t>> dataExtents;
};

// Supplies extension record `number` as it is on the volume, kept as long as the caller uses the
// attributes found in it; an empty span passes the record over.
using ExtensionRecordReader = std::function<std::span<std::uint8_t>(std::uint64_t number)>;

// The attributes of base record `recordNumber` (`record`, fixed up, whose walk gave
// `attributes`), with those its $ATTRIBUTE_LIST places in extension records (fixed up in place):
// only records that name this one as their base count. Reads the volume only for a list kept
// outside the record.
FileAttributes LocateFileAttributes(std::uint64_t recordNumber, std::span<std::uint8_t> record,
                                    const RecordAttributes& attributes,
                                    const ExtensionRecordReader& extensionRecord);

// True when `record` (as read, before its fixup) is still a deleted file's record: the
// signature, no flags set, and, when given, the sequence number the scan saw. A record reused
// since carries another sequence number, even when deleted in turn.
bool IsSameDeletedRecord(std::span<const std::uint8_t> record,
                         std::optional<std::uint16_t> sequence);

enum class MftFileLoad {
    Loaded,
    Unreadable, // the record cannot be read, or lies past the MFT
    Reused,     // the record belongs to another file since the scan (or is in use again)
    Damaged,    // not a record's start, or the record is damaged
};

// Fills the data part of `file` (Resident, ResidentLength, ResidentData, Size, Runs and the copy
// facts) from MFT record `recordNumber` (`record`, fixed up here), its extension records supplied
// by `extensionRecord`. False, with Size 0, when the record is damaged. A record without unnamed
// $DATA gives Size 0.
bool LoadMftFile(std::span<std::uint8_t> record, std::uint64_t recordNumber, TMFTFile& file,
                 const ExtensionRecordReader& extensionRecord);
// The same for the record at `recordOffset` of the MFT, read again from the current drive, first
// checked to be the deleted file the scan saw (`sequence`, when known). Safe on several threads
// while a KeepDriveOpen holds the drive.
MftFileLoad LoadMftFile(std::uint64_t recordOffset, std::optional<std::uint16_t> sequence,
                        TMFTFile& file);
// LoadMftFile into `CurrentMftFile`, the record the windows work on, checking only that the record
// is still a deleted file's.
bool LoadMftFile(std::uint64_t recordOffset);
