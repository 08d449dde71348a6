// On-disk layout of FAT volumes: directory entries, long-name entries and FAT entry values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fat_layout {

// Directory entry (32 bytes).
constexpr std::size_t kEntryBytes = 32;
constexpr std::size_t kNameOffset = 0; // 8 bytes base name, blank padded
constexpr std::size_t kBaseNameBytes = 8;
constexpr std::size_t kExtensionOffset = 8; // 3 bytes extension, blank padded
constexpr std::size_t kExtensionBytes = 3;
constexpr std::size_t kAttributeOffset = 11;
constexpr std::size_t kCaseFlagsOffset = 12; // names stored in capitals but shown in lower case
constexpr std::uint8_t kLowerCaseBase = 0x08;
constexpr std::uint8_t kLowerCaseExtension = 0x10;
constexpr std::size_t kClusterHighOffset = 20; // high word of the first cluster (FAT32)
constexpr std::size_t kTimeOffset = 22;        // time of last write
constexpr std::size_t kDateOffset = 24;        // date of last write
constexpr std::size_t kClusterLowOffset = 26;  // low word of the first cluster
constexpr std::size_t kSizeOffset = 28;        // file size in bytes

// First byte of an entry.
constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr std::uint8_t kEndOfDirectory = 0x00;

// Attribute bits.
constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrVolume = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrLongName = 0x0F; // exactly this value marks a long-name entry
// A free cluster whose entries all carry attributes up to this value may be a directory piece.
constexpr std::uint8_t kMaxDirectoryLikeAttribute = 0x28;

// Long-name entry: 13 UTF-16 units in three runs.
constexpr std::size_t kLongNameRun1Offset = 1; // 5 units
constexpr std::size_t kLongNameRun1Units = 5;
constexpr std::size_t kLongNameRun2Offset = 14; // 6 units
constexpr std::size_t kLongNameRun2Units = 6;
constexpr std::size_t kLongNameRun3Offset = 28; // 2 units
constexpr std::size_t kLongNameRun3Units = 2;
constexpr std::size_t kLongNameUnitsPerEntry = 13;
constexpr char16_t kLongNamePadding = 0xFFFF;
constexpr char16_t kLongNameTerminator = 0x0000;

// Date and time words.
constexpr int kYearBase = 1980;

// FAT entries.
constexpr std::uint64_t kFirstDataCluster = 2;
constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFF;
constexpr std::uint32_t kFat12BadCluster = 0xFF7;
constexpr std::uint32_t kFat16BadCluster = 0xFFF7;
constexpr std::uint32_t kFat32BadCluster = 0x0FFFFFF7;

// A directory holds at most 65 536 entries.
constexpr std::size_t kMaxDirectoryBytes = 65536 * kEntryBytes;

// The fixed geometry of a 1.44 MB floppy whose boot sector carries no usable BPB.
constexpr std::uint64_t kFloppyBytes = 1474560;
constexpr std::int32_t kFloppySectorsPerCluster = 1;
constexpr std::uint32_t kFloppyReservedSectors = 1;
constexpr std::uint32_t kFloppyFatCount = 2;
constexpr std::uint32_t kFloppyFatSectors = 9;
constexpr std::uint64_t kFloppySectorCount = 2880;
constexpr std::uint32_t kFloppyRootDirSectors = 14;

} // namespace fat_layout
