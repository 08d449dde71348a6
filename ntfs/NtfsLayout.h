// On-disk layout of NTFS as this program reads it: boot sector, MFT record header, attribute
// headers, the attribute values it decodes, and the data-run and LZNT1 encodings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntfs_layout {

// Boot sector (offsets from the start of sector 0).
constexpr std::size_t kBootBytesPerSector = 0x0B;    // 2 bytes
constexpr std::size_t kBootSectorsPerCluster = 0x0D; // 1 byte; above 0x80: 2^(256 - value)
constexpr std::size_t kBootTotalSectors = 0x28;      // 8 bytes
constexpr std::size_t kBootMftCluster = 0x30;        // 8 bytes
constexpr std::size_t kBootClustersPerRecord = 0x40; // 1 signed byte; negative: 2^-value bytes
constexpr std::size_t kBootSectorMinBytes = 0x41;    // bytes needed to read the fields above
constexpr std::uint32_t kMinSectorBytes = 512;
constexpr std::uint32_t kMaxSectorBytes = 4096;
constexpr std::uint32_t kMinRecordBytes = 512;
constexpr std::uint32_t kMaxRecordBytes = 4096;
constexpr std::uint32_t kMaxClusterBytes = 2u << 20; // largest cluster NTFS defines (2 MiB)

// MFT record header (offsets from the start of the record).
constexpr std::size_t kRecordSignature = 0x00;         // "FILE"
constexpr std::size_t kRecordUsaOffset = 0x04;         // 2 bytes: update sequence array offset
constexpr std::size_t kRecordUsaCount = 0x06;          // 2 bytes: entries, check value included
constexpr std::size_t kRecordLogSequence = 0x08;       // 8 bytes: $LogFile sequence number
constexpr std::size_t kRecordSequence = 0x10;          // 2 bytes: sequence number
constexpr std::size_t kRecordFirstAttribute = 0x14;    // 2 bytes
constexpr std::size_t kRecordFlags = 0x16;             // low byte: 0x01 in use, 0x02 folder
constexpr std::size_t kRecordUsedBytes = 0x18;         // 4 bytes: up to the end marker
constexpr std::size_t kRecordAllocatedBytes = 0x1C;    // 4 bytes: the record size
constexpr std::size_t kRecordBaseReference = 0x20;     // 8 bytes: base record of an extension
constexpr std::size_t kRecordNumber = 0x2C;            // 4 bytes
constexpr std::size_t kRecordMinFirstAttribute = 0x18; // attributes start after the header fields
constexpr std::uint8_t kRecordInUse = 0x01;
constexpr std::uint8_t kRecordIsFolder = 0x02;
constexpr std::uint32_t kUsaStrideBytes = 512; // one update sequence entry per 512 bytes

// Attribute types.
constexpr std::uint32_t kAttrStandardInformation = 0x10;
constexpr std::uint32_t kAttrAttributeList = 0x20;
constexpr std::uint32_t kAttrFileName = 0x30;
constexpr std::uint32_t kAttrData = 0x80;
constexpr std::uint32_t kAttrIndexRoot = 0x90;
constexpr std::uint32_t kAttrIndexAllocation = 0xA0;
constexpr std::uint32_t kAttrEndMarker = 0xFFFFFFFF;

// Attribute header (offsets from the start of the attribute).
constexpr std::size_t kAttrType = 0x00;        // 4 bytes
constexpr std::size_t kAttrLength = 0x04;      // 4 bytes
constexpr std::size_t kAttrNonResident = 0x08; // 1 byte: 0 resident
constexpr std::size_t kAttrNameLength = 0x09;  // 1 byte, UTF-16 units; 0 unnamed
constexpr std::size_t kAttrFlags = 0x0C;       // 2 bytes
constexpr std::size_t kAttrHeaderBytes = 0x10; // common part
constexpr std::uint16_t kAttrFlagCompressed = 0x0001;
constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;
// Resident attributes.
constexpr std::size_t kResidentValueLength = 0x10; // 4 bytes
constexpr std::size_t kResidentValueOffset = 0x14; // 2 bytes
constexpr std::size_t kResidentHeaderBytes = 0x18;
// Non-resident attributes.
constexpr std::size_t kNonResidentLowestVcn = 0x10;       // 8 bytes: first cluster it maps
constexpr std::size_t kNonResidentRunListOffset = 0x20;   // 2 bytes
constexpr std::size_t kNonResidentCompressionUnit = 0x22; // 1 byte: log2 of clusters per unit
constexpr std::size_t kNonResidentDataSize = 0x30;        // 8 bytes
constexpr std::size_t kNonResidentInitializedSize = 0x38; // 8 bytes
constexpr std::size_t kNonResidentHeaderBytes = 0x40;

// $STANDARD_INFORMATION value.
constexpr std::size_t kStdInfoCreationTime = 0x00; // 8 bytes FILETIME, UTC
constexpr std::size_t kStdInfoWriteTime = 0x08;    // 8 bytes: data last written
constexpr std::size_t kStdInfoChangeTime = 0x10;   // 8 bytes: record last changed
constexpr std::size_t kStdInfoTimesBytes = 0x18;
constexpr std::size_t kStdInfoValueMinBytes = 0x08;

// $FILE_NAME value.
constexpr std::size_t kFileNameParent = 0x00;       // 6 bytes record number, 2 bytes sequence
constexpr std::size_t kFileNameCreationTime = 0x08; // 8 bytes FILETIME, UTC
constexpr std::size_t kFileNameLength = 0x40;       // 1 byte, UTF-16 units
constexpr std::size_t kFileNameNamespace = 0x41;    // 1 byte
constexpr std::size_t kFileNameChars = 0x42;        // UTF-16LE name
constexpr std::uint8_t kNamespaceDos = 2;           // the 8.3 alias

// $ATTRIBUTE_LIST entries: where each attribute of a file lies when they fill several records.
constexpr std::size_t kListEntryType = 0x00;       // 4 bytes
constexpr std::size_t kListEntryLength = 0x04;     // 2 bytes
constexpr std::size_t kListEntryNameLength = 0x06; // 1 byte
constexpr std::size_t kListEntryStartVcn = 0x08;   // 8 bytes
constexpr std::size_t kListEntryRecord = 0x10;     // 6 bytes record number, 2 bytes sequence
constexpr std::size_t kListEntryMinBytes = 0x1A;
constexpr std::uint32_t kMaxAttributeListBytes = 256u << 10; // far above what a file needs

// Record numbers.
constexpr std::uint64_t kRootFolderRecord = 5;
constexpr std::uint64_t kFirstUserRecord = 28; // records below hold the file system's own files

// Data runs: header byte, low nibble length-field width, high nibble offset-field width.
constexpr unsigned kRunFieldMaxBytes = 8;

// LZNT1: a compression unit is split into chunks of 4096 bytes, each with a 2-byte header.
constexpr std::size_t kLznt1ChunkBytes = 4096;
constexpr std::uint16_t kLznt1ChunkSizeMask = 0x0FFF; // stored size minus 3 (header included)
constexpr std::uint16_t kLznt1ChunkCompressed = 0x8000;
constexpr unsigned kMaxCompressionUnitLog2 = 4; // 16 clusters, what the file system writes

// FILETIME: 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t kFileTimeTicksPerMs = 10000;
constexpr std::int64_t kFileTimeUnixEpochMs = 11644473600000LL;

} // namespace ntfs_layout
