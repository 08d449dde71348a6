// On-disk layout of exFAT volumes: the boot region, directory entries, the FAT and the bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exfat_layout {

// Main boot sector.
constexpr std::size_t kFileSystemNameOffset = 3; // "EXFAT   "
constexpr std::size_t kFileSystemNameBytes = 8;
constexpr std::size_t kMustBeZeroOffset = 11; // the FAT BPB area, all zero on exFAT
constexpr std::size_t kMustBeZeroBytes = 53;
constexpr std::size_t kVolumeLengthOffset = 72;      // 8 bytes, in sectors
constexpr std::size_t kFatOffsetOffset = 80;         // 4 bytes, sector of the first FAT
constexpr std::size_t kFatLengthOffset = 84;         // 4 bytes, sectors per FAT
constexpr std::size_t kClusterHeapOffsetOffset = 88; // 4 bytes, sector of cluster 2
constexpr std::size_t kClusterCountOffset = 92;      // 4 bytes
constexpr std::size_t kRootClusterOffset = 96;       // 4 bytes
constexpr std::size_t kVolumeFlagsOffset = 106;      // 2 bytes, left out of the boot checksum
constexpr std::size_t kBytesPerSectorShiftOffset = 108;
constexpr std::size_t kSectorsPerClusterShiftOffset = 109;
constexpr std::size_t kNumberOfFatsOffset = 110;
constexpr std::size_t kPercentInUseOffset = 112; // left out of the boot checksum
constexpr std::size_t kBootSignatureOffset = 510;
constexpr std::uint16_t kBootSignature = 0xAA55;
constexpr unsigned kMinBytesPerSectorShift = 9;  // 512 bytes
constexpr unsigned kMaxBytesPerSectorShift = 12; // 4096 bytes
constexpr unsigned kMaxClusterShift = 25;        // clusters of at most 32 MiB
constexpr std::uint32_t kMaxClusterCount = 0xFFFFFFF5;

// Boot region: sectors 0 … 10 are covered by the checksum that fills sector 11.
constexpr std::uint64_t kChecksummedSectors = 11;
constexpr std::uint64_t kChecksumSector = 11;
constexpr std::uint64_t kBackupBootRegionSector = 12;

// Directory entries (32 bytes). Type byte: code in bits 0-4, importance bit 5, category bit 6
// (secondary), in-use bit 7.
constexpr std::size_t kEntryBytes = 32;
constexpr std::uint8_t kInUseBit = 0x80;
constexpr std::uint8_t kEndOfDirectory = 0x00;
constexpr std::uint8_t kTypeBitmap = 0x81;
constexpr std::uint8_t kTypeUpcase = 0x82;
constexpr std::uint8_t kTypeFile = 0x85;
constexpr std::uint8_t kTypeStream = 0xC0;
constexpr std::uint8_t kTypeFileName = 0xC1;
// A deleted file-name entry with nothing in it: what a wipe leaves in place of each entry of a
// set, since no reader takes a lone unused secondary entry for a file and a zero type byte would
// end the directory early.
constexpr std::uint8_t kTypeWipedEntry = kTypeFileName & ~kInUseBit;

// Allocation bitmap and up-case table entries.
constexpr std::size_t kBitmapFlagsOffset = 1; // bit 0: which FAT the bitmap belongs to
constexpr std::size_t kUpcaseChecksumOffset = 4;
constexpr std::size_t kSystemFirstClusterOffset = 20;
constexpr std::size_t kSystemDataLengthOffset = 24;

// File entry.
constexpr std::size_t kSecondaryCountOffset = 1;
constexpr std::size_t kSetChecksumOffset = 2; // 2 bytes, left out of the set checksum
constexpr std::size_t kAttributesOffset = 4;
constexpr std::size_t kCreateTimestampOffset = 8;
constexpr std::size_t kModifiedTimestampOffset = 12;
constexpr std::size_t kModified10msOffset = 21;
constexpr std::size_t kModifiedUtcOffsetOffset = 23;
constexpr std::uint8_t kMinSecondaryCount = 2;  // a stream entry and one name entry
constexpr std::uint8_t kMaxSecondaryCount = 18; // a stream entry and 17 name entries

// Attribute bits.
constexpr std::uint16_t kAttrReadOnly = 0x01;
constexpr std::uint16_t kAttrHidden = 0x02;
constexpr std::uint16_t kAttrSystem = 0x04;
constexpr std::uint16_t kAttrDirectory = 0x10;
constexpr std::uint16_t kAttrArchive = 0x20;

// Stream extension entry.
constexpr std::size_t kStreamFlagsOffset = 1;
constexpr std::uint8_t kFlagAllocationPossible = 0x01;
constexpr std::uint8_t kFlagNoFatChain = 0x02; // the data lies in consecutive clusters
constexpr std::size_t kNameLengthOffset = 3;
constexpr std::size_t kNameHashOffset = 4;
constexpr std::size_t kValidDataLengthOffset = 8;
constexpr std::size_t kFirstClusterOffset = 20;
constexpr std::size_t kDataLengthOffset = 24;

// File name entry: 15 UTF-16 units.
constexpr std::size_t kFileNameOffset = 2;
constexpr std::size_t kNameUnitsPerEntry = 15;
constexpr std::size_t kMaxNameUnits = 255;

// Timestamps: DOS date in the high word, DOS time in the low word.
constexpr int kYearBase = 1980;
// The 10 ms field adds 0 … 199 steps to the two-second DOS time.
constexpr std::uint8_t kMax10msSteps = 199;
// UTC offset byte: bit 7 says the offset is recorded, bits 0-6 are signed 15-minute steps.
constexpr std::uint8_t kUtcOffsetValid = 0x80;
constexpr int kUtcOffsetStepMinutes = 15;

// FAT entries (32 bits).
constexpr std::uint64_t kFirstDataCluster = 2;
constexpr std::uint32_t kBadCluster = 0xFFFFFFF7;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr std::size_t kFatEntryBytes = 4;

// Up-case table: 0xFFFF then a count of code points that map to themselves.
constexpr char16_t kUpcaseRunMark = 0xFFFF;
constexpr std::size_t kMaxUpcaseTableBytes = 2 * 65536 * 2;

// A directory holds at most 256 MiB; we read at most this much of one.
constexpr std::uint64_t kMaxDirectoryBytes = 32ull * 1024 * 1024;

} // namespace exfat_layout
